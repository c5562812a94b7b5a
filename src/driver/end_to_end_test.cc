// The built program, run in temporary client folders on real database files.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/case_name.h"
#include "testing/damaged_run.h"
#include "testing/encoding.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"
#include "testing/texts.h"

namespace dbupgrade {
namespace {

using testing::FileExists;
using testing::ListFolder;
using testing::ProgramResult;
using testing::QueryDatabase;
using testing::ReadFileBytes;
using testing::Rows;
using testing::TemporaryDirectory;

const std::string kUnsavedAndFinished =
    "Save db version fail.Execute Finished!";

// The size check has to come first: for a text of 3 characters and an end of 5, the unsigned
// subtraction would wrap round and compare() would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Without arguments the run starts from the version stored in the main database; a single argument
// takes its place.
ProgramResult RunDbUpgrade(const std::string& client_folder,
                           const std::vector<std::string>& arguments = {}) {
  return testing::RunProgram(
      testing::DbUpgradeRun(DBUPGRADE_PROGRAM, client_folder, arguments));
}

TEST(EndToEndTest, UpgradesTheSampleClientAndLeavesNoOtherFiles) {
  TemporaryDirectory client;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());

  const ProgramResult result = RunDbUpgrade(client.path());

  EXPECT_EQ(result.exit_status, 0);
  // The program prints GBK while the expected text is kept as UTF-8, so the output is converted
  // before the comparison.
  EXPECT_EQ(testing::GbkToUtf8(result.output),
            ReadFileBytes(DBUPGRADE_TESTDATA_DIR "/sample_client_run.out"));
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(QueryDatabase(client.File("orvexdb.dat"),
                          "select dbversion from verinfo"),
            (Rows{{testing::MainTarget()}}));
  EXPECT_EQ(QueryDatabase(client.File("NewArbitrage.dat"),
                          "select ver from verInfo where idx=0"),
            (Rows{{testing::ArbitrageTarget()}}));
  // The exact list also rules out a leftover SQLite journal.
  EXPECT_EQ(ListFolder(client.path()),
            (std::vector<std::string>{"NewArbitrage.dat", "orvexdb.dat"}));
}

TEST(EndToEndTest, MissingMainDatabaseIsCreatedAndTheRunEndsNormally) {
  TemporaryDirectory client;

  const ProgramResult result = RunDbUpgrade(client.path());

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output.substr(0, testing::kOpeningMessage.size()),
            testing::kOpeningMessage)
      << "no version line without verinfo";
  EXPECT_TRUE(EndsWith(result.output, kUnsavedAndFinished)) << result.output;
  ASSERT_TRUE(FileExists(client.File("orvexdb.dat")));
  EXPECT_NO_THROW(QueryDatabase(client.File("orvexdb.dat"),
                                "select count(*) from sqlite_schema"));
  EXPECT_FALSE(FileExists(client.File("NewArbitrage.dat")))
      << "the arbitrage database is never created";
}

TEST(EndToEndTest, CorruptMainDatabaseStaysByteForByte) {
  TemporaryDirectory client;
  const std::string corrupt =
      "SQLite format 3 -- not really\n" + std::string(5000, 'x');
  testing::WriteFileBytes(client.File("orvexdb.dat"), corrupt);

  const ProgramResult result = RunDbUpgrade(client.path(), {"93"});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(EndsWith(result.output, kUnsavedAndFinished)) << result.output;
  EXPECT_EQ(ReadFileBytes(client.File("orvexdb.dat")), corrupt);
  EXPECT_EQ(ListFolder(client.path()), std::vector<std::string>{"orvexdb.dat"});
}

// Asked for its usage or version in any folder, the program answers and
// opens nothing: taken for starting version 0, the argument would create
// orvexdb.dat there, or repeat every step in a client's folder.
TEST(EndToEndTest, HelpAndVersionLeaveTheFolderAsItIs) {
  for (const char* argument : {"--help", "-h", "/?", "--version"}) {
    SCOPED_TRACE(argument);
    TemporaryDirectory empty;
    TemporaryDirectory client;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
    const std::string main_before = ReadFileBytes(client.File("orvexdb.dat"));

    const ProgramResult in_empty = RunDbUpgrade(empty.path(), {argument});
    const ProgramResult in_client = RunDbUpgrade(client.path(), {argument});

    EXPECT_EQ(in_empty.exit_status, 0);
    EXPECT_EQ(in_client.exit_status, 0);
    EXPECT_EQ(in_empty.output, in_client.output);
    EXPECT_TRUE(in_empty.output.starts_with(std::string(argument) == "--version"
                                                ? "dbupgrade " DBUPGRADE_VERSION
                                                  "\n"
                                                : "usage: dbupgrade "))
        << in_empty.output;
    EXPECT_TRUE(ListFolder(empty.path()).empty());
    EXPECT_EQ(ReadFileBytes(client.File("orvexdb.dat")), main_before);
  }
}

// The component is taken from the program's own folder only: a copy in the
// working directory or on the loader's search path is never used.
TEST(EndToEndTest, ComponentMissingBesideTheProgramEndsWithStatusOne) {
  // The program is copied alone into its folder, while the component lies in both places that must
  // not be searched: the working directory and, through LD_LIBRARY_PATH, the loader's path.
  TemporaryDirectory program_folder;
  TemporaryDirectory client;
  const std::string program = program_folder.File("dbupgrade");
  std::filesystem::copy_file(DBUPGRADE_PROGRAM, program);
  const std::string component =
      std::filesystem::path(DBUPGRADE_COMPONENT).filename().string();
  std::filesystem::copy_file(DBUPGRADE_COMPONENT, client.File(component));
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  const std::string main_before = ReadFileBytes(client.File("orvexdb.dat"));

  // Built by hand because RunDbUpgrade always starts DBUPGRADE_PROGRAM, which is not the copy, and
  // takes no environment.
  testing::ProgramRun run;
  run.command = {program};
  run.working_directory = client.path();
  run.environment = {
      {"LD_LIBRARY_PATH",
       std::filesystem::path(DBUPGRADE_COMPONENT).parent_path().string()}};
  const ProgramResult result = testing::RunProgram(run);

  testing::ExpectComponentNotBound(result);
  // Binding fails before the first database is opened, so the file keeps its bytes.
  EXPECT_EQ(ReadFileBytes(client.File("orvexdb.dat")), main_before);
}

// The built program beside the recording stand-in of the component, in a
// client folder: the stand-in's log of every call the program made.
std::string CallsBesideTheStandin(const std::string& client_folder) {
  TemporaryDirectory program_folder;
  std::filesystem::copy_file(DBUPGRADE_PROGRAM,
                             program_folder.File("dbupgrade"));
  std::filesystem::copy_file(DBUPGRADE_STANDIN_NATIVE,
                             program_folder.File("liborvexdb.so"));
  EXPECT_EQ(
      testing::RunProgram(testing::DbUpgradeRun(
                              program_folder.File("dbupgrade"), client_folder))
          .exit_status,
      0);
  return ReadFileBytes(client_folder + "/standin-calls.log");
}

class DamagedClientTest : public ::testing::TestWithParam<testing::DamageCase> {
};

// A damaged database is never opened for writing: the component is not
// asked to open it (the stand-in's log shows), it and its journal keep
// their bytes, the other database is upgraded as on a sound folder, and
// one line on standard error names the file and the salvage.
TEST_P(DamagedClientTest, TheDamagedFileIsLeftAloneAndTheOtherUpgraded) {
  const testing::DamageCase& damage = GetParam();
  TemporaryDirectory client;
  const testing::FileBytes before =
      testing::DamageableSample::Get().MakeDamagedClient(damage, client.path());
  TemporaryDirectory beside_standin;
  testing::CopyFolderFiles(client.path(), beside_standin.path());

  testing::ExpectDamagedFileLeftAlone(damage, client.path(), before,
                                      RunDbUpgrade(client.path()));

  const std::string calls = CallsBesideTheStandin(beside_standin.path());
  EXPECT_FALSE(testing::StandinOpened(calls, damage.database.file)) << calls;
  EXPECT_TRUE(testing::StandinOpened(calls, damage.database.other)) << calls;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedClientTest,
                         ::testing::ValuesIn(testing::EveryDamageCase()),
                         testing::CaseName());

}  // namespace
}  // namespace dbupgrade
