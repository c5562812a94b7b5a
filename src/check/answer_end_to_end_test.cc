// The answer a support engineer acts on: for each state of a folder, its
// own advice in the JSON, a command only where one helps, given with the
// folder it is for and naming its program so that the line runs as
// printed, and a default text answer that fits one screen.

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
#include "testing/sqlite_file.h"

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
  // The next command's arguments, the program by its bare name and
  // "FOLDER" standing for the path given; empty: no command.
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
  // Neither program is on the check's PATH: each is named by its path.
  expected.front() = expected.front() == "dbupgrade"
                         ? testing::DbupgradeByPath()
                         : testing::CheckByPath();
  EXPECT_EQ(json["next_command"]["arguments"], expected);
  std::string line;
  for (const std::string& argument : expected) line += " " + argument;
  if (c.runs_in_folder) {
    EXPECT_EQ(json["next_command"]["working_directory"], folder);
    line = " cd " + folder + " &&" + line;
  } else {
    EXPECT_TRUE(json["next_command"]["working_directory"].is_null());
  }
  EXPECT_TRUE(Contains(text.output, "  next:" + line + "\n")) << text.output;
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
                  "not_a_folder", 2, nullptr, {}, false},
        StateCase{"WrittenByANewerRelease",
                  [](const TemporaryDirectory& client) {
                    Upgrade(client.path());
                    testing::ExecuteOnDatabase(
                        client.File("orvexdb.dat"),
                        "update verinfo set dbversion=150;");
                    return client.path();
                  },
                  "newer_release", 1, "newer_release", {}, false},
        StateCase{"VersionTableGone",
                  [](const TemporaryDirectory& client) {
                    testing::ExecuteOnDatabase(client.File("orvexdb.dat"),
                                               "drop table verinfo;");
                    return client.path();
                  },
                  "restore_version", 1, "no_version",
                  {"dbupgrade-check", "--repair", "FOLDER"}, false},
        StateCase{"VersionTableEmptyAfterARun",
                  [](const TemporaryDirectory& client) {
                    Upgrade(client.path());
                    testing::ExecuteOnDatabase(client.File("orvexdb.dat"),
                                               "delete from verinfo;");
                    return client.path();
                  },
                  "restore_version", 1, "no_version",
                  {"dbupgrade-check", "--repair", "FOLDER"}, false},
        // The row takes a version again from a run's own store: a run
        // that starts where the schema stands settles it.
        StateCase{"VersionWithoutANumberAfterARun",
                  [](const TemporaryDirectory& client) {
                    Upgrade(client.path());
                    testing::ExecuteOnDatabase(
                        client.File("orvexdb.dat"),
                        "update verinfo set dbversion=NULL;");
                    return client.path();
                  },
                  "dbupgrade_with_starting_version", 1, "no_version",
                  {"dbupgrade", "144"}, true},
        // Before any step a row without a number reads as 0, from which a
        // run sends what it sends from 92: it needs no help.
        StateCase{"VersionWithoutANumberBeforeARun",
                  [](const TemporaryDirectory& client) {
                    testing::ExecuteOnDatabase(
                        client.File("orvexdb.dat"),
                        "update verinfo set dbversion='none';");
                    return client.path();
                  },
                  "dbupgrade", 1, "not_yet_upgraded", {"dbupgrade"}, true}),
    [](const ::testing::TestParamInfo<StateCase>& c) { return c.param.name; });

// The rest of the text's "next:" line.
std::string NextLine(const std::string& text) {
  const std::size_t at = text.find("\n  next: ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + std::string("\n  next: ").size();
  return text.substr(from, text.find('\n', from) - from);
}

std::string ProgramsFolder() {
  return std::filesystem::path(DBUPGRADE_PROGRAM).parent_path().string();
}

// The advised line, pasted into a shell where the check was run, runs the
// program it names: for a folder given from there or by its full path,
// with the build's programs on PATH (each named by its bare name) or not
// (by its full path).  The folder is then as one run leaves it.
struct PastedCase {
  const char* name;
  bool relative;        // the folder given from where the check runs
  bool on_path;         // the build's programs on PATH
  bool upgraded_twice;  // the advice is the repair, not a run of dbupgrade
};

class PastedLineTest : public ::testing::TestWithParam<PastedCase> {};

TEST_P(PastedLineTest, RunsTheProgramFromWhereTheCheckRan) {
  const PastedCase& c = GetParam();
  const TemporaryDirectory here;
  const std::string client = here.File("client");
  std::filesystem::create_directory(client);
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client);
  if (c.upgraded_twice) {
    Upgrade(client);
    Upgrade(client, {"93"});
  }
  const std::string folder = c.relative ? "client" : client;
  const std::string path = c.on_path
                               ? ProgramsFolder() + ":" + testing::kSystemPath
                               : std::string(testing::kSystemPath);
  const auto run_here = [&](std::vector<std::string> command) {
    testing::ProgramRun run;
    run.command = std::move(command);
    run.working_directory = here.path();
    run.environment = {{"PATH", path}};
    return testing::RunProgram(run);
  };

  const std::string line =
      NextLine(run_here({DBUPGRADE_CHECK_PROGRAM, folder}).output);
  const ProgramResult pasted = run_here({"/bin/bash", "-c", line});
  const ProgramResult after =
      run_here({DBUPGRADE_CHECK_PROGRAM, "--json", folder});

  const std::string dbupgrade =
      c.on_path ? "dbupgrade" : testing::DbupgradeByPath();
  const std::string check =
      c.on_path ? "dbupgrade-check" : testing::CheckByPath();
  EXPECT_EQ(line, c.upgraded_twice
                      ? check + " --repair " + folder
                      : "cd " + (c.relative ? "./client" : client) + " && " +
                            dbupgrade);
  EXPECT_NE(pasted.exit_status, 127) << pasted.errors;
  EXPECT_EQ(pasted.exit_status, 0) << pasted.output << pasted.errors;
  EXPECT_EQ(nlohmann::json::parse(after.output)["advice"], "nothing")
      << after.output;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PastedLineTest,
    ::testing::Values(PastedCase{"Relative", true, false, false},
                      PastedCase{"Absolute", false, false, false},
                      PastedCase{"OnPath", true, true, false},
                      PastedCase{"RepairRelative", true, false, true},
                      PastedCase{"RepairOnPath", false, true, true}),
    [](const ::testing::TestParamInfo<PastedCase>& c) { return c.param.name; });

// Where dbupgrade lies decides how the line names it: in the client's
// folder, it is that one (it loads the component beside it there); a
// folder with the component but no program, or a check with no dbupgrade
// beside it, gets no command that would fail, but words that say what is
// missing.
struct PlaceCase {
  const char* name;
  bool program_in_folder;
  bool component_in_folder;
  bool check_alone;  // dbupgrade-check copied to a folder of its own
};

class ProgramPlaceTest : public ::testing::TestWithParam<PlaceCase> {
 protected:
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  }
  TemporaryDirectory client;
  TemporaryDirectory alone;
};

TEST_P(ProgramPlaceTest, NamesTheProgramWhereItLies) {
  const PlaceCase& c = GetParam();
  const std::string program = client.File("dbupgrade");
  if (c.program_in_folder) {
    std::filesystem::copy_file(DBUPGRADE_PROGRAM, program);
  }
  if (c.component_in_folder) {
    std::filesystem::copy_file(DBUPGRADE_COMPONENT,
                               client.File("liborvexdb.so"));
  }
  std::string check_program = DBUPGRADE_CHECK_PROGRAM;
  if (c.check_alone) {
    check_program = alone.File("dbupgrade-check");
    std::filesystem::copy_file(DBUPGRADE_CHECK_PROGRAM, check_program);
  }
  const auto check = [&](std::vector<std::string> options) {
    testing::ProgramRun run = testing::CheckProgramRun(options, client.path());
    run.command.front() = check_program;
    return testing::RunProgram(run);
  };
  const std::string line = NextLine(check({}).output);
  const ProgramResult json_answer = check({"--json"});
  const nlohmann::json json = nlohmann::json::parse(json_answer.output);

  if (c.program_in_folder) {
    EXPECT_EQ(line, "cd " + client.path() + " && " + program);
    EXPECT_EQ(json["next_command"]["arguments"],
              std::vector<std::string>{program});
    testing::ProgramRun shell;
    shell.command = {"/bin/bash", "-c", line};
    shell.working_directory = "/";
    const ProgramResult pasted = testing::RunProgram(shell);
    EXPECT_EQ(pasted.exit_status, 0) << pasted.output << pasted.errors;
    return;
  }
  const std::string why =
      c.check_alone
          ? "dbupgrade is neither in " + client.path() +
                " nor beside dbupgrade-check in " + alone.path() +
                ": put it beside dbupgrade-check"
          : client.path() +
                " holds liborvexdb.so but no dbupgrade, which loads the "
                "component from its own folder: copy dbupgrade into " +
                client.path();
  EXPECT_EQ(line, "none yet: " + why + ", then check again");
  EXPECT_TRUE(json["next_command"].is_null()) << json_answer.output;
  EXPECT_EQ(json["next_command_problem"], why);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ProgramPlaceTest,
    ::testing::Values(PlaceCase{"InTheClientFolder", true, true, false},
                      PlaceCase{"ComponentWithoutProgram", false, true, false},
                      PlaceCase{"NoneBesideTheCheck", false, false, true}),
    [](const ::testing::TestParamInfo<PlaceCase>& c) { return c.param.name; });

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
  EXPECT_TRUE(Contains(text.output,
                       "summary: orvexdb.dat is not there: nothing was "
                       "planned\n"))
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
