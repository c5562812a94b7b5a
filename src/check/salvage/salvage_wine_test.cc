// dbupgrade-check --salvage of the Windows builds, 64-bit and 32-bit, under
// Wine, against the native build on the same damaged folders: the same
// answer, the same new database, the damaged files kept as found.  There
// Windows lets go of the damaged file before the new one takes its name,
// since it replaces no file held open.  Skipped, with the reason, where a
// Windows build is not configured or the machine cannot execute 32-bit
// code.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "testing/case_name.h"
#include "testing/damage.h"
#include "testing/damaged_client.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/sqlite_file.h"
#include "testing/wine.h"

namespace dbupgrade {
namespace {

using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::TemporaryDirectory;

struct WindowsBuild {
  const char* name;
  testing::WindowsArchitecture architecture;
  std::string bin;
};

const WindowsBuild kBuilds[] = {
    {"win64", testing::WindowsArchitecture::kX86_64, DBUPGRADE_WIN64_BIN_DIR},
    {"win32", testing::WindowsArchitecture::kI686, DBUPGRADE_WIN32_BIN_DIR},
};

// The copies' stamps, which two runs do not share.
std::string WithoutStamps(const std::string& text) {
  static const std::regex kStamp("[0-9]{8}-[0-9]{6}(-[0-9]+)?");
  return std::regex_replace(text, kStamp, "STAMP");
}

std::vector<std::string> NamesWithoutStamps(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : testing::ListFolder(folder)) {
    names.push_back(WithoutStamps(name));
  }
  return names;
}

class SalvageWineTest : public ::testing::TestWithParam<WindowsBuild> {
 protected:
  void SetUp() override {
    if (GetParam().bin.empty()) {
      GTEST_SKIP() << "the " << GetParam().name << " build is not configured; "
                   << "scripts/test.sh builds it";
    }
    const testing::WineProbe probe = testing::ProbeWine(
        DBUPGRADE_WINE, DBUPGRADE_WINEPREFIX, GetParam().architecture,
        testing::Loader32Beside(DBUPGRADE_WINE));
    if (probe.verdict == testing::WineProbe::Verdict::kMachineCannotExecute) {
      GTEST_SKIP() << probe.reason;
    }
    ASSERT_EQ(probe.verdict, testing::WineProbe::Verdict::kRuns)
        << probe.reason;
  }

  // The salvage of the folder it runs in, in JSON.
  ProgramResult SalvageUnderWine(const std::string& folder) const {
    testing::ProgramRun run;
    run.command = {DBUPGRADE_WINE, GetParam().bin + "/dbupgrade-check.exe",
                   "--salvage", "--json"};
    run.working_directory = folder;
    run.environment = {{"WINEPREFIX", DBUPGRADE_WINEPREFIX},
                       {"WINEDEBUG", "-all"},
                       {"DISPLAY", ""}};
    return testing::RunProgram(run);
  }
};

// Another client's journal beside the file, and a random file header: the
// Windows build moves the journal aside, rebuilds the header, and leaves
// the same database, the same copies and the same answer as the native
// build.
TEST_P(SalvageWineTest, SalvagesLikeTheNativeBuild) {
  struct Scenario {
    const char* name;
    void (*damage)(const std::string& database);
  };
  for (const Scenario& scenario :
       {Scenario{"a foreign journal", testing::LeaveHotJournalOfAnotherState},
        Scenario{"a random header",
                 [](const std::string& database) {
                   testing::OverwriteFileHeader(database, 11);
                 }}}) {
    SCOPED_TRACE(scenario.name);
    TemporaryDirectory native;
    testing::CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, native.path(), false);
    scenario.damage(native.File("orvexdb.dat"));
    TemporaryDirectory windows;
    testing::CopyFolderFiles(native.path(), windows.path());
    const std::string damaged = ReadFileBytes(native.File("orvexdb.dat"));

    const ProgramResult on_windows = SalvageUnderWine(windows.path());
    testing::ProgramRun run;
    run.command = {DBUPGRADE_CHECK_PROGRAM, "--salvage", "--json"};
    run.working_directory = native.path();
    const ProgramResult expected = testing::RunProgram(run);

    EXPECT_EQ(on_windows.exit_status, 1) << on_windows.output
                                         << on_windows.errors;
    EXPECT_EQ(on_windows.exit_status, expected.exit_status);
    const nlohmann::json answer = nlohmann::json::parse(on_windows.output);
    const nlohmann::json native_answer = nlohmann::json::parse(expected.output);
    EXPECT_EQ(WithoutStamps(answer["salvage"].dump()),
              WithoutStamps(native_answer["salvage"].dump()));
    EXPECT_EQ(answer["after"]["advice"], native_answer["after"]["advice"]);
    EXPECT_EQ(NamesWithoutStamps(windows.path()),
              NamesWithoutStamps(native.path()));
    EXPECT_EQ(testing::DumpDatabase(windows.File("orvexdb.dat")),
              testing::DumpDatabase(native.File("orvexdb.dat")));
    const std::string copy = answer["salvage"][0]["damaged_copy"];
    EXPECT_EQ(ReadFileBytes(windows.File(copy)), damaged);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, SalvageWineTest, ::testing::ValuesIn(kBuilds),
                         testing::CaseName());

}  // namespace
}  // namespace dbupgrade
