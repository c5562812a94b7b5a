// The Windows builds, 64-bit and 32-bit, under Wine: against the native
// build on the same sample (the same console bytes, the same databases),
// against a component built with Microsoft's C++ ABI (the same calls), and
// as users get them (from the release archive, in a folder whose name the
// ANSI code page cannot hold).  Skipped, with the reason, where a Windows
// build is not configured or the machine cannot execute 32-bit code; any
// other trouble with Wine fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "testing/case_name.h"
#include "testing/check_program.h"
#include "testing/damaged_run.h"
#include "testing/encoding.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"
#include "testing/wine.h"

namespace dbupgrade {
namespace {

using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::TemporaryDirectory;

const std::string kWine = DBUPGRADE_WINE;

struct WindowsBuild {
  const char* name;  // the release archive's flavour
  testing::WindowsArchitecture architecture;
  std::string bin;
  std::string standin;     // the Microsoft-ABI stand-in's folder
  std::string other_bin;   // the other architecture's build
};

void PrintTo(const WindowsBuild& build, std::ostream* out) { *out << build.name; }

const WindowsBuild kWin64{"win64", testing::WindowsArchitecture::kX86_64,
                          DBUPGRADE_WIN64_BIN_DIR,
                          DBUPGRADE_STANDIN_WIN64_DIR, DBUPGRADE_WIN32_BIN_DIR};
const WindowsBuild kWin32{"win32", testing::WindowsArchitecture::kI686,
                          DBUPGRADE_WIN32_BIN_DIR,
                          DBUPGRADE_STANDIN_WIN32_DIR, DBUPGRADE_WIN64_BIN_DIR};

void CopyInto(const std::string& folder, const std::string& from_folder,
              const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::filesystem::copy_file(from_folder + "/" + file, folder + "/" + file);
  }
}

// Skips the test where the build is not configured or the machine cannot
// execute it; fails it where Wine is in trouble.  For a fixture's SetUp.
void SkipUnlessWineRuns(const WindowsBuild& build) {
  if (build.bin.empty()) {
    GTEST_SKIP() << "the " << build.name << " build is not configured; "
                 << "scripts/test.sh builds it";
  }
  const testing::WineProbe probe =
      testing::ProbeWine(kWine, DBUPGRADE_WINEPREFIX, build.architecture,
                         testing::Loader32Beside(kWine));
  if (probe.verdict == testing::WineProbe::Verdict::kMachineCannotExecute) {
    GTEST_SKIP() << probe.reason;
  }
  ASSERT_EQ(probe.verdict, testing::WineProbe::Verdict::kRuns) << probe.reason;
}

// Runs a Windows command line under Wine in the given folder.
ProgramResult RunUnderWine(
    const std::vector<std::string>& command, const std::string& folder,
    std::vector<std::pair<std::string, std::string>> environment = {}) {
  testing::ProgramRun run;
  run.command = {kWine};
  run.command.insert(run.command.end(), command.begin(), command.end());
  run.working_directory = folder;
  run.environment = {{"WINEPREFIX", DBUPGRADE_WINEPREFIX},
                     {"WINEDEBUG", "-all"},
                     {"DISPLAY", ""}};
  run.environment.insert(run.environment.end(), environment.begin(),
                         environment.end());
  return testing::RunProgram(run);
}

class WineTest : public ::testing::TestWithParam<WindowsBuild> {
 protected:
  void SetUp() override { SkipUnlessWineRuns(build()); }

  const WindowsBuild& build() const { return GetParam(); }

  // Runs the program on the sample in the client folder; it must not bind
  // its component and must leave the main database as it was.
  void ExpectComponentNotBoundOnTheSample(const std::string& program) {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
    const std::string before = ReadFileBytes(client.File("orvexdb.dat"));
    testing::ExpectComponentNotBound(RunUnderWine({program}, client.path()));
    EXPECT_EQ(ReadFileBytes(client.File("orvexdb.dat")), before);
  }

  TemporaryDirectory client;
};

TEST_P(WineTest, UpgradesTheSampleLikeTheNativeBuild) {
  TemporaryDirectory native;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, native.path());
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  CopyInto(client.path(), build().bin, {"dbupgrade.exe", "orvexdb.dll"});

  for (const auto& [arguments, expected_file] :
       {std::pair<std::vector<std::string>, std::string>{
            {}, "sample_client_run.out"},
        {{"93"}, "main_rerun_from_93.out"}}) {
    SCOPED_TRACE(expected_file);
    std::vector<std::string> command{client.File("dbupgrade.exe")};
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

// orvexdb.dll is taken from the program's folder only, not from the
// working directory.
TEST_P(WineTest, MissingDllBesideTheProgramEndsWithStatusOne) {
  TemporaryDirectory program_folder;
  CopyInto(program_folder.path(), build().bin, {"dbupgrade.exe"});
  CopyInto(client.path(), build().bin, {"orvexdb.dll"});
  ExpectComponentNotBoundOnTheSample(program_folder.File("dbupgrade.exe"));
}

// A 64-bit program cannot load a 32-bit component, nor the reverse: one
// line and status 1, not a crash, and the databases untouched.
TEST_P(WineTest, ComponentOfTheOtherArchitectureEndsWithStatusOne) {
  if (build().other_bin.empty()) GTEST_SKIP() << "only one build configured";
  CopyInto(client.path(), build().bin, {"dbupgrade.exe"});
  CopyInto(client.path(), build().other_bin, {"orvexdb.dll"});
  ExpectComponentNotBoundOnTheSample(client.File("dbupgrade.exe"));
}

// A client folder whose name the ANSI code page cannot hold: under the C
// locale Wine takes code page 1252, which has neither script.
TEST_P(WineTest, RunsFromAFolderNamedOutsideTheAnsiCodePage) {
  const std::string folder = client.File("交易客户端 клиент");
  std::filesystem::create_directory(folder);
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder);
  CopyInto(folder, build().bin, {"dbupgrade.exe", "orvexdb.dll"});

  const ProgramResult result =
      RunUnderWine({"dbupgrade.exe"}, folder,
                   {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});

  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(testing::QueryDatabase(folder + "/orvexdb.dat",
                                   "select dbversion from verinfo"),
            (testing::Rows{{testing::MainTarget()}}));
}

// The release archive, unpacked as a user would, upgrades the sample.
TEST_P(WineTest, ReleaseArchiveHoldsAWorkingProgram) {
  const std::string archive = build().bin + "/../dbupgrade-" +
                              DBUPGRADE_VERSION + "-" + build().name + ".zip";
  ASSERT_TRUE(testing::FileExists(archive)) << archive;
  TemporaryDirectory unpacked;
  testing::ProgramRun unzip;
  unzip.command = {DBUPGRADE_CMAKE, "-E", "tar", "xf", archive};
  unzip.working_directory = unpacked.path();
  ASSERT_EQ(testing::RunProgram(unzip).exit_status, 0);
  EXPECT_EQ(testing::ListFolder(unpacked.path()),
            (std::vector<std::string>{"README.txt", "dbupgrade-check.exe",
                                      "dbupgrade.exe", "orvexdb.dll"}));
  EXPECT_NE(ReadFileBytes(unpacked.File("README.txt")).find(build().name),
            std::string::npos);

  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  CopyInto(client.path(), unpacked.path(), {"dbupgrade.exe", "orvexdb.dll"});
  const ProgramResult result =
      RunUnderWine({client.File("dbupgrade.exe")}, client.path());
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(testing::QueryDatabase(client.File("orvexdb.dat"),
                                   "select dbversion from verinfo"),
            (testing::Rows{{testing::MainTarget()}}));
}

// A Linux path as Wine gives it to a Windows program: on its drive Z:, the
// root of the Linux file system, with backslashes.
std::string WindowsPathOf(const std::string& linux_path) {
  std::string path = "Z:" + linux_path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string EveryOneReplaced(std::string text, const std::string& from,
                             const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The native build's answer as the Windows build gives it: the same, but
// that its commands name the programs of the Windows build, which are on
// no PATH either, by their full paths (in the JSON, each backslash
// escaped).
std::string AsTheWindowsBuildNamesItsPrograms(std::string answer,
                                              const std::string& bin,
                                              bool json) {
  // The check's path first: it begins with the path of dbupgrade.
  for (const auto& [native, program] :
       {std::pair{testing::CheckByPath(), "/dbupgrade-check.exe"},
        std::pair{testing::DbupgradeByPath(), "/dbupgrade.exe"}}) {
    std::string windows = WindowsPathOf(bin + program);
    if (json) windows = EveryOneReplaced(windows, "\\", "\\\\");
    answer = EveryOneReplaced(answer, native, windows);
  }
  return answer;
}

void UpgradeNatively(const std::string& folder,
                     const std::vector<std::string>& arguments) {
  ASSERT_EQ(testing::RunProgram(
                testing::DbUpgradeRun(DBUPGRADE_PROGRAM, folder, arguments))
                .exit_status,
            0);
}

// dbupgrade-check.exe says the same as the native build, in text and in
// JSON, about the sample before and after the upgrade, a folder with
// captions and product texts outside the upgrade's own characters, the
// folders whose plan takes a search: a run killed as step 134 began, and a
// folder upgraded twice, and the folders no run settles: a damaged page, no
// version table, a newer release's; only its commands name its own
// programs.  It writes nothing.
TEST_P(WineTest, CheckReportsLikeTheNativeBuild) {
  struct Scenario {
    const char* name;
    void (*prepare)(const std::string& folder);
  };
  for (const Scenario& scenario : {
           Scenario{"before the upgrade", [](const std::string&) {}},
           Scenario{"after the upgrade",
                    [](const std::string& folder) { UpgradeNatively(folder, {}); }},
           Scenario{"names of the user's own",
                    [](const std::string& folder) {
                      UpgradeNatively(folder, {});
                      testing::ExecuteOnDatabase(
                          folder + "/orvexdb.dat",
                          "update verinfo set productver='期货版'; update "
                          "listcolumns set idx=0 where listid=117 and "
                          "name='组合合约';");
                    }},
           Scenario{"killed as step 134 began",
                    [](const std::string& folder) {
                      testing::RunDbUpgradeKilledBefore(
                          DBUPGRADE_PROGRAM, DBUPGRADE_STOPPING_COMPONENT,
                          folder,
                          testing::Utf8ToGbk("insert into listcolumns "
                                             "values(NULL,117,'触发类型'"));
                    }},
           Scenario{"upgraded twice",
                    [](const std::string& folder) {
                      UpgradeNatively(folder, {});
                      UpgradeNatively(folder, {"93"});
                    }},
           Scenario{"a damaged page",
                    [](const std::string& folder) {
                      testing::DamageRootPage(folder + "/orvexdb.dat",
                                              "listcolumns");
                    }},
           Scenario{"no version table",
                    [](const std::string& folder) {
                      testing::ExecuteOnDatabase(folder + "/orvexdb.dat",
                                                 "drop table verinfo;");
                    }},
           Scenario{"written by a newer release",
                    [](const std::string& folder) {
                      UpgradeNatively(folder, {});
                      testing::ExecuteOnDatabase(
                          folder + "/orvexdb.dat",
                          "update verinfo set dbversion=150;");
                    }},
       }) {
    SCOPED_TRACE(scenario.name);
    TemporaryDirectory folder;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
    scenario.prepare(folder.path());
    const std::string before = ReadFileBytes(folder.File("orvexdb.dat"));
    for (const bool json : {false, true}) {
      std::vector<std::string> command{build().bin + "/dbupgrade-check.exe"};
      if (json) command.push_back("--json");
      const ProgramResult windows = RunUnderWine(command, folder.path());
      testing::ProgramRun run =
          testing::CheckProgramRun(json ? std::vector<std::string>{"--json"}
                                        : std::vector<std::string>{});
      run.working_directory = folder.path();
      const ProgramResult expected = testing::RunProgram(run);

      EXPECT_EQ(windows.exit_status, expected.exit_status) << windows.errors;
      EXPECT_EQ(windows.output, AsTheWindowsBuildNamesItsPrograms(
                                    expected.output, build().bin, json));
    }
    EXPECT_EQ(ReadFileBytes(folder.File("orvexdb.dat")), before);
  }
}

// The repair of a folder upgraded twice: the Windows build leaves the same
// databases as the native one, and a backup equal to the file before.
TEST_P(WineTest, RepairLeavesTheSameFilesAsTheNativeBuild) {
  TemporaryDirectory native;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, native.path());
  UpgradeNatively(native.path(), {});
  UpgradeNatively(native.path(), {"93"});
  testing::CopyFolderFiles(native.path(), client.path());
  const std::string before = ReadFileBytes(client.File("orvexdb.dat"));

  const ProgramResult windows = RunUnderWine(
      {build().bin + "/dbupgrade-check.exe", "--repair"}, client.path());
  testing::ProgramRun run;
  run.command = {DBUPGRADE_CHECK_PROGRAM, "--repair"};
  run.working_directory = native.path();
  const ProgramResult expected = testing::RunProgram(run);

  EXPECT_EQ(windows.exit_status, 0) << windows.output << windows.errors;
  EXPECT_EQ(expected.exit_status, 0) << expected.output;
  for (const char* database : {"orvexdb.dat", "NewArbitrage.dat"}) {
    EXPECT_EQ(testing::DumpDatabase(client.File(database)),
              testing::DumpDatabase(native.File(database)))
        << database;
  }
  const std::vector<std::string> files = testing::ListFolder(client.path());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2].rfind("orvexdb.dat.backup-", 0), 0u) << files[2];
  EXPECT_EQ(ReadFileBytes(client.File(files[2])), before);
}

// The folder as a Windows user may give it: backslashes or slashes, a
// "\\?\" path, a name outside the ANSI code page.
// The check's "next:" line of an answer, and the answer without it.
std::string NextLineOf(const std::string& answer) {
  const std::size_t at = answer.find("\n  next: ");
  if (at == std::string::npos) return "";
  return answer.substr(at + 1, answer.find('\n', at + 1) - at);
}

std::string WithoutNextLine(std::string answer) {
  const std::string line = NextLineOf(answer);
  if (!line.empty()) answer.erase(answer.find(line), line.size());
  return answer;
}

// The next command is the system's own, for the folder as given, and names
// dbupgrade.exe where the archive's README.txt places it: in the client's
// folder beside the client's orvexdb.dll, where cmd finds it by its name
// after the cd; in a folder without a component (a copy of the databases),
// the one beside dbupgrade-check.exe, by its path.  A folder with an
// orvexdb.dll and no dbupgrade.exe is told to get one.
TEST_P(WineTest, CheckTakesAnySpellingOfTheFolder) {
  const std::string folder = client.File("交易 клиент");
  std::filesystem::create_directory(folder);
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder);
  testing::ProgramRun run = testing::CheckProgramRun({folder});
  run.working_directory = client.path();
  const ProgramResult expected = testing::RunProgram(run);
  ASSERT_EQ(expected.exit_status, 1) << expected.output;
  const auto check = [&](const std::string& spelling) {
    return RunUnderWine({build().bin + "/dbupgrade-check.exe", spelling},
                        client.path(),
                        {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});
  };

  const std::string windows_path = WindowsPathOf(folder);
  std::string slashes = "Z:" + folder + "//";
  for (const std::string& spelling :
       {windows_path, slashes, "\\\\?\\" + windows_path}) {
    SCOPED_TRACE(spelling);
    const ProgramResult windows = check(spelling);
    EXPECT_EQ(windows.exit_status, 1) << windows.errors;
    EXPECT_EQ(NextLineOf(windows.output),
              "  next: cd /d \"" + spelling + "\" && " +
                  WindowsPathOf(build().bin + "/dbupgrade.exe") + "\n");
    EXPECT_EQ(WithoutNextLine(windows.output), WithoutNextLine(expected.output));
  }

  CopyInto(folder, build().bin, {"orvexdb.dll"});
  EXPECT_EQ(NextLineOf(check(windows_path).output),
            "  next: none yet: " + windows_path +
                " holds orvexdb.dll but no dbupgrade.exe, which loads the "
                "component from its own folder: copy dbupgrade.exe into " +
                windows_path + ", then check again\n");
  CopyInto(folder, build().bin, {"dbupgrade.exe"});
  EXPECT_EQ(NextLineOf(check(windows_path).output),
            "  next: cd /d \"" + windows_path + "\" && dbupgrade.exe\n");
}

// --- The component built with Microsoft's C++ ABI ----------------------------

std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

std::string G(const std::string& utf8) { return testing::Utf8ToGbk(utf8); }

std::string Query(const std::string& sql, int result, bool hands_out,
                  int error_row, const std::vector<std::vector<std::string>>& rows) {
  std::string lines = std::string("query ") + Hex(sql) + " " + std::to_string(result) +
                      " " + (hands_out ? "1" : "0") + " " +
                      std::to_string(error_row) + "\n";
  for (const auto& row : rows) {
    lines += "row";
    for (const std::string& cell : row) {
      lines += ' ';
      lines += Hex(cell);
    }
    lines += "\n";
  }
  return lines;
}

const std::string kVersionQuery = "select dbversion,productver from verinfo;";
const std::string kList117 = "select name,idx from listcolumns where listid=117;";
const std::string kList109 = "select name,idx from listcolumns where listid=109;";
const std::string kArbitrageVersion = "select ver from verInfo where idx=0;";

struct Scenario {
  const char* name;
  std::string script;
  int exit_status;
  // Calls that must be in the log, so that the comparison covers them.
  std::vector<std::string> calls;
};

// Every slot the program calls, every kind of argument and every way back.
const Scenario kScenarios[] = {
    {"StoredVersionListsAndAFailedQueryWithRecordSet",
     Query(kVersionQuery, 0, true, -1, {{"134", "6.3.12"}}) +
         Query(kList117, 0, true, -1,
               {{G("委托价格"), "5"}, {"b", "6"}, {G("触发类型"), "25"},
                {G("触发条件"), "26"}}) +
         Query(kList109, 0, true, -1, {{G("合约"), "0"}, {"X", "1"}}) +
         std::string("fail ") +
         Hex(G("update listcolumns set name = '一开仓均价' where listid=120 "
               "and name='一均价';")) +
         "\n" + Query(kArbitrageVersion, 1, true, -1, {{"7"}}),
     0,
     {std::string("db0 Open ") + Hex("orvexdb.dat") + " 1 2 -> 0",
      "rs GetInt 0 -> 134", std::string("rs GetString 1 -> ") + Hex("6.3.12"),
      "rs Release", std::string("db1 Open ") + Hex("NewArbitrage.dat") + " 1 2 -> 0",
      "db1 Close"}},
    {"ReadErrorAndATransactionThatCannotEnd",
     std::string("open 0\nopen 1\n") + Query(kVersionQuery, 1, false, -1, {}) +
         Query(kList117, 0, true, 0, {{"a", "1"}, {"b", "2"}}) +
         Query(kList109, 0, true, -1, {{"c", "0"}}) + std::string("fail ") +
         Hex("Commit Transaction;") + "\nfail " + Hex("Rollback Transaction;") +
         "\n",
     2,
     {"rs MoveNext -> 1",
      std::string("db0 Execute ") + Hex("Rollback Transaction;") + " -> 1",
      std::string("db1 Open ") + Hex("NewArbitrage.dat") + " 1 2 -> 1"}},
};

struct StandinRun {
  ProgramResult result;
  std::string calls;
};

// Runs a build of the program beside a stand-in component, in a client
// folder holding the scenario's script.
template <typename Run>
StandinRun RunWithStandin(const Scenario& scenario, Run run) {
  TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("standin-script.txt"), scenario.script);
  StandinRun standin_run{run(folder.path()), ""};
  if (testing::FileExists(folder.File("standin-calls.log"))) {
    standin_run.calls = ReadFileBytes(folder.File("standin-calls.log"));
  }
  return standin_run;
}

StandinRun RunNativeWithStandin(const Scenario& scenario) {
  TemporaryDirectory program_folder;
  std::filesystem::copy_file(DBUPGRADE_PROGRAM, program_folder.File("dbupgrade"));
  std::filesystem::copy_file(DBUPGRADE_STANDIN_NATIVE,
                             program_folder.File("liborvexdb.so"));
  return RunWithStandin(scenario, [&](const std::string& folder) {
    return testing::RunProgram(
        testing::DbUpgradeRun(program_folder.File("dbupgrade"), folder));
  });
}

TEST_P(WineTest, MicrosoftAbiComponentGetsTheSameCallsAsTheNativeOne) {
  if (build().standin.empty()) {
    GTEST_SKIP() << "clang, lld-link or MinGW's kernel32 library is missing";
  }
  TemporaryDirectory program_folder;
  CopyInto(program_folder.path(), build().bin, {"dbupgrade.exe"});
  CopyInto(program_folder.path(), build().standin, {"orvexdb.dll"});
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    const StandinRun native = RunNativeWithStandin(scenario);
    const StandinRun windows =
        RunWithStandin(scenario, [&](const std::string& folder) {
          return RunUnderWine({program_folder.File("dbupgrade.exe")}, folder);
        });

    EXPECT_EQ(native.result.exit_status, scenario.exit_status)
        << native.result.errors;
    for (const std::string& call : scenario.calls) {
      EXPECT_NE(native.calls.find(call), std::string::npos) << call;
    }
    EXPECT_EQ(windows.calls, native.calls);
    EXPECT_EQ(windows.result.output, native.result.output);
    EXPECT_EQ(windows.result.errors, native.result.errors);
    EXPECT_EQ(windows.result.exit_status, native.result.exit_status);
  }
}

// The Microsoft-ABI component is never asked to open a damaged database,
// and is asked to open the other one.
TEST_P(WineTest, MicrosoftAbiComponentIsNotAskedToOpenADamagedDatabase) {
  if (build().standin.empty()) {
    GTEST_SKIP() << "clang, lld-link or MinGW's kernel32 library is missing";
  }
  TemporaryDirectory program_folder;
  CopyInto(program_folder.path(), build().bin, {"dbupgrade.exe"});
  CopyInto(program_folder.path(), build().standin, {"orvexdb.dll"});
  for (const testing::DamageCase& damage : testing::EveryDamageCase()) {
    // One kind for each database: the kinds differ in what the look reads,
    // which the test of each kind below shows.
    if (std::string(damage.kind.name) != testing::kDamageKinds.front().name) {
      continue;
    }
    SCOPED_TRACE(damage.name);
    TemporaryDirectory folder;
    testing::DamageableSample::Get().MakeDamagedClient(damage, folder.path());

    const ProgramResult windows =
        RunUnderWine({program_folder.File("dbupgrade.exe")}, folder.path());

    EXPECT_EQ(windows.exit_status, 0) << windows.errors;
    const std::string calls = ReadFileBytes(folder.File("standin-calls.log"));
    EXPECT_FALSE(testing::StandinOpened(calls, damage.database.file)) << calls;
    EXPECT_TRUE(testing::StandinOpened(calls, damage.database.other)) << calls;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, WineTest, ::testing::Values(kWin64, kWin32),
                         testing::CaseName());

// --- Damaged databases
// --------------------------------------------------------

using BuildAndDamage = std::tuple<WindowsBuild, testing::DamageCase>;

class WineDamagedClientTest : public ::testing::TestWithParam<BuildAndDamage> {
 protected:
  void SetUp() override { SkipUnlessWineRuns(build()); }

  const WindowsBuild& build() const { return std::get<0>(GetParam()); }
  const testing::DamageCase& damage() const { return std::get<1>(GetParam()); }
};

// Each Windows build leaves a damaged database as the native program does:
// it and its journal keep their bytes, the other database is upgraded as on
// a sound folder, and one line names the file and the salvage.
TEST_P(WineDamagedClientTest, TheDamagedFileIsLeftAloneAndTheOtherUpgraded) {
  TemporaryDirectory program_folder;
  CopyInto(program_folder.path(), build().bin,
           {"dbupgrade.exe", "orvexdb.dll"});
  TemporaryDirectory client;
  const testing::FileBytes before =
      testing::DamageableSample::Get().MakeDamagedClient(damage(),
                                                         client.path());

  const ProgramResult windows =
      RunUnderWine({program_folder.File("dbupgrade.exe")}, client.path());

  testing::ExpectDamagedFileLeftAlone(damage(), client.path(), before, windows);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, WineDamagedClientTest,
    ::testing::Combine(::testing::Values(kWin64, kWin32),
                       ::testing::ValuesIn(testing::EveryDamageCase())),
    [](const ::testing::TestParamInfo<BuildAndDamage>& each) {
      return std::string(std::get<0>(each.param).name) + "_" +
             std::get<1>(each.param).name;
    });


}  // namespace
}  // namespace dbupgrade
