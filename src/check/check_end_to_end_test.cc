// dbupgrade-check, the built program, on client folders: it reports and
// never writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testing/files.h"
#include "testing/process.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade {
namespace {

using testing::ProgramResult;
using testing::TemporaryDirectory;

ProgramResult Check(const std::string& folder, bool json = false) {
  testing::ProgramRun run;
  run.command = json ? std::vector<std::string>{DBUPGRADE_CHECK_PROGRAM,
                                                "--json", folder}
                     : std::vector<std::string>{DBUPGRADE_CHECK_PROGRAM, folder};
  run.working_directory = std::filesystem::temp_directory_path().string();
  return testing::RunProgram(run);
}

void Upgrade(const TemporaryDirectory& client,
             const std::vector<std::string>& arguments = {}) {
  ASSERT_EQ(testing::RunProgram(testing::DbUpgradeRun(DBUPGRADE_PROGRAM,
                                                      client.path(), arguments))
                .exit_status,
            0);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t LinesStartingWith(const std::string& text,
                              const std::string& start) {
  std::string needle = "\n";
  needle += start;
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos;
       ++at) {
    ++count;
  }
  return count;
}

// File bytes and the folder listing, to show that nothing was written.
std::vector<std::string> Snapshot(const TemporaryDirectory& folder) {
  std::vector<std::string> snapshot = testing::ListFolder(folder.path());
  for (const std::string& name : testing::ListFolder(folder.path())) {
    if (std::filesystem::is_regular_file(folder.File(name))) {
      snapshot.push_back(testing::ReadFileBytes(folder.File(name)));
    }
  }
  return snapshot;
}

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  }
  TemporaryDirectory client;
};

TEST_F(CheckTest, SampleBeforeTheUpgradeHasEveryStepPending) {
  const auto before = Snapshot(client);
  const ProgramResult result = Check(client.path());

  EXPECT_EQ(result.exit_status, 1) << result.errors;
  EXPECT_TRUE(Contains(result.output,
                       "orvexdb.dat: version 92, product version 6.3.12; "
                       "target 145\n"
                       "  steps a run of dbupgrade would take: 93-117, "
                       "120-144 (50 steps)\n"))
      << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  missing column INSTRUMENT.productclass (step 95)\n"));
  EXPECT_TRUE(Contains(result.output,
                       "  missing row listcolumns 109 'C/S' (step 135)\n"));
  EXPECT_TRUE(Contains(result.output,
                       "NewArbitrage.dat: no readable version (a run starts "
                       "at 0); target 19\n"));
  EXPECT_EQ(Snapshot(client), before);
}

TEST_F(CheckTest, UpgradedSampleHasEverything) {
  Upgrade(client);
  const ProgramResult result = Check(client.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_FALSE(Contains(result.output, "\n  missing "));
  EXPECT_TRUE(Contains(result.output, "summary: everything the target version "
                                      "expects is there"));
}

// An interrupted upgrade repeated from an earlier version inserts the layout
// rows a second time and renumbers lists 117 and 109 twice.
TEST_F(CheckTest, RepeatedUpgradeShowsTheDuplicatedRows) {
  Upgrade(client);
  Upgrade(client, {"93"});
  const ProgramResult result = Check(client.path());

  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(LinesStartingWith(result.output, "  row held 2 times: "), 71u)
      << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  row held 2 times: listcolumns 123 '最低价' (step 94)\n"));
  EXPECT_GT(LinesStartingWith(result.output, "  list 117: position "), 0u);
  const ProgramResult json = Check(client.path(), true);
  EXPECT_EQ(json.exit_status, 1);
  EXPECT_TRUE(Contains(json.output, "\"count\":2")) << json.output;
}

TEST_F(CheckTest, DroppedColumnIsNamedWithItsStep) {
  Upgrade(client);
  testing::ExecuteOnDatabase(client.File("orvexdb.dat"),
                             "ALTER TABLE INSTRUMENT DROP COLUMN undermul;");
  const ProgramResult result = Check(client.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(Contains(result.output,
                       "  missing column INSTRUMENT.undermul (step 105)\n"))
      << result.output;
}

// A database that another program holds is read all the same, and no
// journal is left behind.
TEST_F(CheckTest, ReadsADatabaseThatAnotherProgramHolds) {
  Upgrade(client);
  testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                             "exclusive", std::chrono::milliseconds(3000));
  const ProgramResult result = Check(client.path());
  holder.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(testing::ListFolder(client.path()),
            (std::vector<std::string>{"NewArbitrage.dat", "orvexdb.dat"}));
}

TEST(CheckBadInputTest, UnreadableFolderOrFileEndsWithStatusTwo) {
  struct Case {
    const char* name;
    void (*make)(const TemporaryDirectory& folder);
  };
  for (const Case& c : {
           Case{"text file", [](const TemporaryDirectory& folder) {
                  testing::WriteFileBytes(folder.File("orvexdb.dat"),
                                          "not a database\n");
                }},
           Case{"directory", [](const TemporaryDirectory& folder) {
                  std::filesystem::create_directory(folder.File("orvexdb.dat"));
                }},
           Case{"no main database", [](const TemporaryDirectory&) {}},
       }) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory folder;
    c.make(folder);
    const auto before = Snapshot(folder);
    const ProgramResult result = Check(folder.path());
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_TRUE(Contains(result.output, "a database cannot be read"))
        << result.output;
    EXPECT_EQ(Snapshot(folder), before);
  }
  const ProgramResult missing = Check("/no/such/client/folder");
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.errors,
            "dbupgrade-check: /no/such/client/folder: not a folder\n");
}

}  // namespace
}  // namespace dbupgrade
