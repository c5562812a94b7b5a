// The answer a support engineer acts on: for each state of a folder, its
// own advice in the JSON, a command only where one helps, given with the
// folder it is for, and a default text answer that fits one screen.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/check_program.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/process.h"
#include "testing/sample_client.h"

namespace dbupgrade {
namespace {

using testing::Contains;
using testing::ProgramResult;
using testing::TemporaryDirectory;

constexpr std::size_t kOneScreen = 40;

ProgramResult CheckAnswer(const std::string& folder,
                          const std::vector<std::string>& options = {}) {
  return testing::RunProgram(testing::CheckProgramRun(options, folder));
}

std::size_t LinesOf(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void Upgrade(const std::string& folder,
             const std::vector<std::string>& arguments = {}) {
  ASSERT_EQ(testing::RunUpgradeIn(folder, arguments).outcome.exit_status, 0);
}

// A folder in one state, and what the check says of it.
struct StateCase {
  const char* name;
  // Makes the state in a client folder that holds the sample; returns the
  // path to give the check.
  std::string (*make)(const TemporaryDirectory& client);
  const char* advice;
  int status;
  const char* main_verdict;  // nullptr: no database objects in the JSON
  // The next command's arguments, "FOLDER" standing for the path given;
  // empty: no command.
  std::vector<std::string> command;
  bool runs_in_folder;  // the command is run in the folder
};

class FolderStateTest : public ::testing::TestWithParam<StateCase> {
 protected:
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  }
  TemporaryDirectory client;
};

TEST_P(FolderStateTest, HasItsOwnAdviceAndFitsOneScreen) {
  const StateCase& c = GetParam();
  const std::string folder = c.make(client);

  const ProgramResult text = CheckAnswer(folder);
  const ProgramResult json_answer = CheckAnswer(folder, {"--json"});
  const nlohmann::json json = nlohmann::json::parse(json_answer.output);

  EXPECT_EQ(json["advice"], c.advice) << json_answer.output;
  EXPECT_EQ(json["status"], c.status);
  EXPECT_EQ(text.exit_status, c.status) << text.output << text.errors;
  EXPECT_LE(LinesOf(text.output + text.errors), kOneScreen) << text.output;
  if (c.main_verdict != nullptr) {
    EXPECT_EQ(json["databases"][0]["verdict"], c.main_verdict);
  }
  if (c.command.empty()) {
    EXPECT_TRUE(json["next_command"].is_null()) << json_answer.output;
    return;
  }
  std::vector<std::string> expected = c.command;
  std::replace(expected.begin(), expected.end(), std::string("FOLDER"), folder);
  EXPECT_EQ(json["next_command"]["arguments"], expected);
  if (c.runs_in_folder) {
    EXPECT_EQ(json["next_command"]["working_directory"], folder);
    EXPECT_TRUE(Contains(text.output, "  next: cd " + folder + " && "))
        << text.output;
  } else {
    EXPECT_TRUE(json["next_command"]["working_directory"].is_null());
  }
}

std::string AsItIs(const TemporaryDirectory& client) { return client.path(); }

INSTANTIATE_TEST_SUITE_P(
    States, FolderStateTest,
    ::testing::Values(
        StateCase{"NeverUpgraded", AsItIs, "dbupgrade", 1, "not_yet_upgraded",
                  {"dbupgrade"}, true},
        StateCase{"UpgradedOnce",
                  [](const TemporaryDirectory& client) {
                    Upgrade(client.path());
                    return client.path();
                  },
                  "nothing", 0, "as_the_target_expects", {}, false},
        StateCase{"UpgradedTwice",
                  [](const TemporaryDirectory& client) {
                    Upgrade(client.path());
                    Upgrade(client.path(), {"93"});
                    return client.path();
                  },
                  "repair", 1, "not_as_one_run",
                  {"dbupgrade-check", "--repair", "FOLDER"}, false},
        StateCase{"EmptyMainDatabase",
                  [](const TemporaryDirectory& client) {
                    testing::WriteFileBytes(client.File("orvexdb.dat"), "");
                    return client.path();
                  },
                  "nothing_completes", 1, "empty_file", {}, false},
        StateCase{"TextForTheMainDatabase",
                  [](const TemporaryDirectory& client) {
                    testing::WriteFileBytes(client.File("orvexdb.dat"),
                                            std::string(4096, 'x'));
                    return client.path();
                  },
                  "cannot_be_read", 2, "cannot_be_read", {}, false},
        StateCase{"NoMainDatabase",
                  [](const TemporaryDirectory& client) {
                    std::filesystem::remove(client.File("orvexdb.dat"));
                    return client.path();
                  },
                  "not_a_client_folder", 2, "not_there", {}, false},
        StateCase{"NotAFolder",
                  [](const TemporaryDirectory& client) {
                    return client.File("orvexdb.dat");
                  },
                  "not_a_folder", 2, nullptr, {}, false}),
    [](const ::testing::TestParamInfo<StateCase>& c) { return c.param.name; });

// A folder whose databases no run has touched: no run stopped in it, and
// the repair would leave it to dbupgrade, so the JSON shows none.
TEST_F(FolderStateTest, NoStoppedRunWhereNoneBegan) {
  const nlohmann::json json =
      nlohmann::json::parse(CheckAnswer(client.path(), {"--json"}).output);
  for (const char* file : {"orvexdb.dat", "NewArbitrage.dat"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(json["finish"][file]["needed"], false);
    EXPECT_TRUE(json["finish"][file]["stop_point"].is_null());
    EXPECT_TRUE(json["finish"][file]["would"].empty());
  }
}

// The summary counts the main database's pending steps only when it could
// be read; otherwise it says what became of it.
TEST_F(FolderStateTest, SummarySaysWhatBecameOfTheMainDatabase) {
  std::filesystem::remove(client.File("orvexdb.dat"));
  const ProgramResult text = CheckAnswer(client.path());
  EXPECT_FALSE(Contains(text.output, "pending steps")) << text.output;
  EXPECT_TRUE(Contains(text.output, "; main database not there\n"))
      << text.output;
}

// A program holding the write lock: the advice is to wait, with no
// command.
TEST_F(FolderStateTest, InUseIsAdvisedAsSuch) {
  Upgrade(client.path());
  testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                             "write", std::chrono::milliseconds(60000));
  const ProgramResult json_answer = CheckAnswer(client.path(), {"--json"});
  holder.Release();
  const nlohmann::json json = nlohmann::json::parse(json_answer.output);
  EXPECT_EQ(json["advice"], "in_use");
  EXPECT_TRUE(json["next_command"].is_null());
  EXPECT_EQ(json["status"], 2);
}

}  // namespace
}  // namespace dbupgrade
