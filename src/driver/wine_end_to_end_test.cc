// The Windows build (dbupgrade.exe beside orvexdb.dll) under Wine, against
// the native build on the same sample: the same console bytes, the same
// resulting databases.  Skipped, with the reason, where the Windows build or
// Wine is not at hand.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/encoding.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade {
namespace {

using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::TemporaryDirectory;

const std::string kWindowsBin = DBUPGRADE_WINDOWS_BIN_DIR;
const std::string kWine = DBUPGRADE_WINE;

class WineEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kWindowsBin.empty()) {
      GTEST_SKIP() << "the Windows build is not configured "
                      "(DBUPGRADE_WINDOWS_BIN_DIR); scripts/test.sh builds it";
    }
    if (kWine.empty() || !testing::FileExists(kWine)) {
      GTEST_SKIP() << "Wine (wine64) is not installed on this machine";
    }
    const ProgramResult probe =
        RunUnderWine({"cmd", "/c", "exit", "0"}, client.path());
    if (probe.exit_status != 0) {
      GTEST_SKIP() << "Wine cannot run programs here (status "
                   << probe.exit_status << "): " << probe.errors;
    }
  }

  // Runs a Windows command line under Wine in the given folder.
  static ProgramResult RunUnderWine(const std::vector<std::string>& command,
                                    const std::string& folder) {
    testing::ProgramRun run;
    run.command = {kWine};
    run.command.insert(run.command.end(), command.begin(), command.end());
    run.working_directory = folder;
    run.environment = {{"WINEPREFIX", DBUPGRADE_WINEPREFIX},
                       {"WINEDEBUG", "-all"},
                       {"DISPLAY", ""}};
    return testing::RunProgram(run);
  }

  // A client folder as users have it: the program beside its component.
  void InstallWindowsProgram(const std::string& folder) {
    for (const char* file : {"dbupgrade.exe", "orvexdb.dll"}) {
      std::filesystem::copy_file(kWindowsBin + "/" + file,
                                 folder + "/" + file);
    }
  }

  TemporaryDirectory client;
};

TEST_F(WineEndToEndTest, UpgradesTheSampleLikeTheNativeBuild) {
  TemporaryDirectory native;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, native.path());
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  InstallWindowsProgram(client.path());
  const std::string program = client.File("dbupgrade.exe");

  for (const auto& [arguments, expected_file] :
       {std::pair<std::vector<std::string>, std::string>{
            {}, "sample_client_run.out"},
        {{"93"}, "main_rerun_from_93.out"}}) {
    SCOPED_TRACE(expected_file);
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProgramResult windows = RunUnderWine(command, client.path());
    const ProgramResult expected = testing::RunProgram(
        testing::DbUpgradeRun(DBUPGRADE_PROGRAM, native.path(), arguments));

    EXPECT_EQ(windows.exit_status, 0) << windows.errors;
    EXPECT_EQ(windows.output, expected.output) << "console bytes differ";
    EXPECT_EQ(testing::GbkToUtf8(windows.output),
              ReadFileBytes(std::string(DBUPGRADE_TESTDATA_DIR "/") +
                            expected_file));
    for (const char* database : {"orvexdb.dat", "NewArbitrage.dat"}) {
      EXPECT_EQ(testing::DumpDatabase(client.File(database)),
                testing::DumpDatabase(native.File(database)))
          << database;
    }
  }
}

// dbupgrade-check.exe reads the sample before and after the upgrade and
// says the same as the native build, and writes nothing.
TEST_F(WineEndToEndTest, CheckReportsLikeTheNativeBuild) {
  TemporaryDirectory native;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, native.path());
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  const std::string check = client.File("dbupgrade-check.exe");
  std::filesystem::copy_file(kWindowsBin + "/dbupgrade-check.exe", check);

  for (const char* stage : {"before the upgrade", "after the upgrade"}) {
    SCOPED_TRACE(stage);
    const std::string before = ReadFileBytes(client.File("orvexdb.dat"));
    const ProgramResult windows = RunUnderWine({check}, client.path());
    testing::ProgramRun run;
    run.command = {DBUPGRADE_CHECK_PROGRAM};
    run.working_directory = native.path();
    const ProgramResult expected = testing::RunProgram(run);

    EXPECT_EQ(windows.exit_status, expected.exit_status) << windows.errors;
    EXPECT_EQ(windows.output, expected.output);
    EXPECT_EQ(ReadFileBytes(client.File("orvexdb.dat")), before);

    InstallWindowsProgram(client.path());
    EXPECT_EQ(RunUnderWine({client.File("dbupgrade.exe")}, client.path())
                  .exit_status,
              0);
    EXPECT_EQ(testing::RunProgram(
                  testing::DbUpgradeRun(DBUPGRADE_PROGRAM, native.path()))
                  .exit_status,
              0);
    std::filesystem::remove(client.File("dbupgrade.exe"));
    std::filesystem::remove(client.File("orvexdb.dll"));
  }
}

// orvexdb.dll is taken from the program's folder only, not from the
// working directory.
TEST_F(WineEndToEndTest, MissingDllBesideTheProgramEndsWithStatusOne) {
  TemporaryDirectory program_folder;
  std::filesystem::copy_file(kWindowsBin + "/dbupgrade.exe",
                             program_folder.File("dbupgrade.exe"));
  std::filesystem::copy_file(kWindowsBin + "/orvexdb.dll",
                             client.File("orvexdb.dll"));
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  const std::string before = ReadFileBytes(client.File("orvexdb.dat"));

  const ProgramResult result =
      RunUnderWine({program_folder.File("dbupgrade.exe")}, client.path());

  testing::ExpectComponentNotBound(result);
  EXPECT_EQ(ReadFileBytes(client.File("orvexdb.dat")), before);
}

}  // namespace
}  // namespace dbupgrade
