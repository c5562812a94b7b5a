// dbupgrade-check --salvage, the built program, on client folders whose
// main database is damaged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "testing/check_program.h"
#include "testing/damage.h"
#include "testing/damaged_client.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/sqlite_file.h"

namespace dbupgrade {
namespace {

using testing::Contains;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::TemporaryDirectory;
using Contents = std::map<std::string, std::string>;

Contents ContentsOf(const std::string& folder) {
  Contents contents;
  for (const std::string& name : testing::ListFolder(folder)) {
    contents[name] = ReadFileBytes(folder + "/" + name);
  }
  return contents;
}

// The one name of the folder that holds `part`; empty when none or more.
std::string NameWith(const std::string& folder, const std::string& part) {
  std::string found;
  for (const std::string& name : testing::ListFolder(folder)) {
    if (name.find(part) == std::string::npos) continue;
    if (!found.empty()) return "";
    found = name;
  }
  return found;
}

// A release-92 client folder with tens of thousands of rows whose main
// database another client's hot journal lies beside, and one whose main
// database has a leaf page zeroed.
class SalvageProgramTest : public ::testing::Test {
 protected:
  void Damage(void (*damage)(const std::string&)) {
    testing::CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, client.path(), false);
    damage(client.File("orvexdb.dat"));
    before = ContentsOf(client.path());
  }
  void LeaveForeignJournal() {
    Damage(testing::LeaveHotJournalOfAnotherState);
    ASSERT_EQ(before.count("orvexdb.dat-journal"), 1u);
  }
  void ZeroLeafPage() {
    Damage(testing::kDamageKinds[0].damage);
  }

  TemporaryDirectory client;
  Contents before;
};

// --json names what it did and what comes next; the advice followed with
// the real dbupgrade leaves the folder clean, and the damaged file and the
// journal beside it are kept as found.
TEST_F(SalvageProgramTest, AnswersInJsonAndTheAdviceEndsClean) {
  LeaveForeignJournal();
  const ProgramResult salvage = testing::RunProgram(
      testing::CheckProgramRun({"--salvage", "--json"}, client.path()));
  ASSERT_EQ(salvage.exit_status, 1) << salvage.output << salvage.errors;
  const nlohmann::json answer = nlohmann::json::parse(salvage.output);
  const nlohmann::json& main = answer["salvage"][0];
  EXPECT_EQ(main["file"], "orvexdb.dat");
  EXPECT_EQ(main["outcome"], "salvaged");
  EXPECT_EQ(main["found"], "foreign_journal");
  const std::string copy = main["damaged_copy"];
  ASSERT_EQ(copy.rfind(client.File("orvexdb.dat.damaged-"), 0), 0u) << copy;
  EXPECT_EQ(ReadFileBytes(copy), before.at("orvexdb.dat"));
  ASSERT_EQ(main["moved_aside"].size(), 1u);
  EXPECT_EQ(ReadFileBytes(main["moved_aside"][0]),
            before.at("orvexdb.dat-journal"));
  std::int64_t rows = 0;
  for (const nlohmann::json& table : main["tables"]) {
    rows += table["rows_recovered"].get<std::int64_t>() +
            table["rows_put_back"].get<std::int64_t>();
  }
  EXPECT_GT(rows, 80000);
  EXPECT_EQ(answer["salvage"][1]["outcome"], "sound");
  EXPECT_EQ(answer["after"]["advice"], "dbupgrade");
  EXPECT_EQ(answer["status"], 1);

  const ProgramResult run = testing::RunProgram(
      testing::DbUpgradeRun(DBUPGRADE_PROGRAM, client.path()));
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  const ProgramResult check =
      testing::RunProgram(testing::CheckProgramRun({client.path()}));
  EXPECT_EQ(check.exit_status, 0) << check.output;
}

// The copy of the damaged file, its name, the journal moved aside and the
// new file reach the disk in the repair's order, and nothing ever writes
// to the damaged file: a power cut at any moment leaves the damaged file
// or the salvaged one at its name.
TEST_F(SalvageProgramTest, CopiesAndNamesReachTheDiskBeforeTheNewFileTakesItsPlace) {
  LeaveForeignJournal();
  TemporaryDirectory trace_folder;
  const std::string trace = trace_folder.File("trace");
  testing::ProgramRun run;
  run.command = {"/usr/bin/strace", "-f", "-y", "-o", trace, "-e",
                 "trace=fsync,fdatasync,rename,renameat,renameat2,write,"
                 "pwrite64",
                 DBUPGRADE_CHECK_PROGRAM, "--salvage", client.path()};
  run.working_directory = client.path();
  // A sanitizer build's leak check cannot work under a tracer.
  run.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  const ProgramResult result = testing::RunProgram(run);
  if (Contains(result.errors, "Operation not permitted")) {
    GTEST_SKIP() << "strace cannot trace here: " << result.errors;
  }
  ASSERT_EQ(result.exit_status, 1) << result.errors << result.output;
  const std::string copy = client.File(NameWith(client.path(), "orvexdb.dat.damaged-"));
  const std::string aside =
      client.File(NameWith(client.path(), "-journal.damaged-"));
  std::vector<std::string> lines;
  {
    std::istringstream in(ReadFileBytes(trace));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const auto first = [&](const std::vector<std::string>& calls,
                         const std::string& part, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (Contains(lines[i], "= -1")) continue;
      for (const std::string& call : calls) {
        if (Contains(lines[i], " " + call + "(") && Contains(lines[i], part)) {
          return i;
        }
      }
    }
    return lines.size();
  };
  const std::vector<std::string> sync = {"fsync", "fdatasync"};
  const std::vector<std::string> rename = {"rename", "renameat", "renameat2"};
  const std::string folder = client.path() + ">";
  const std::size_t copy_synced = first(sync, copy + ".partial>");
  const std::size_t copy_named = first(rename, "\"" + copy + "\"");
  const std::size_t copy_name_synced = first(sync, folder, copy_named);
  const std::size_t journal_moved = first(rename, "\"" + aside + "\"");
  const std::size_t move_synced = first(sync, folder, journal_moved);
  const std::size_t new_synced = first(sync, ".salvaged-");
  const std::size_t replaced =
      first(rename, "\"" + client.File("orvexdb.dat") + "\"");
  const std::size_t replace_synced = first(sync, folder, replaced);
  ASSERT_LT(replace_synced, lines.size()) << "the replacement not traced";
  EXPECT_LT(copy_synced, copy_named);
  EXPECT_LT(copy_named, copy_name_synced);
  EXPECT_LT(copy_name_synced, journal_moved);
  EXPECT_LT(journal_moved, move_synced);
  EXPECT_LT(move_synced, replaced);
  EXPECT_LT(new_synced, replaced);
  EXPECT_EQ(first({"write", "pwrite64"}, "/orvexdb.dat>"), lines.size())
      << "the damaged file was written";
}

// Runs the program on a folder that cannot be written: mounted read-only
// in a namespace of its own for root, who may write any file; read-only
// for the user otherwise.
ProgramResult SalvageReadOnly(const TemporaryDirectory& folder) {
  testing::ProgramRun run =
      testing::CheckProgramRun({"--salvage"}, folder.path());
  if (geteuid() == 0) {
    run.command.insert(
        run.command.begin(),
        {"/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
         "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" "
         "&& exec \"$@\"",
         folder.path()});
    return testing::RunProgram(run);
  }
  using std::filesystem::perms;
  std::filesystem::permissions(folder.path(),
                               perms::owner_read | perms::owner_exec);
  ProgramResult result = testing::RunProgram(run);
  std::filesystem::permissions(folder.path(), perms::owner_all);
  return result;
}

// What keeps the salvage from its work is said in the repair's words and
// changes nothing: a folder that cannot be written, and a database that
// another program holds past the wait, which is said on standard error as
// it begins and as it ends.
TEST_F(SalvageProgramTest, AFolderItCannotWriteIsLeftAsItIs) {
  ZeroLeafPage();
  const ProgramResult result = SalvageReadOnly(client);
  EXPECT_EQ(result.exit_status, 2) << result.output << result.errors;
  EXPECT_TRUE(Contains(result.output, "orvexdb.dat: not salvaged: " +
                                          client.path() + " and " +
                                          client.File("orvexdb.dat") +
                                          " cannot be written: "))
      << result.output;
  EXPECT_TRUE(Contains(result.output, "; the file is as it was\n"))
      << result.output;
  EXPECT_TRUE(Contains(result.output, "the salvage cannot do its work there"))
      << result.output;
  EXPECT_EQ(ContentsOf(client.path()), before);
}

TEST_F(SalvageProgramTest, ADatabaseHeldPastTheWaitIsLeftAsItIs) {
  ZeroLeafPage();
  testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                             "write", std::chrono::milliseconds(60000));
  testing::ProgramRun salvage;
  salvage.command = {DBUPGRADE_CHECK_WAITING, "300", "--salvage",
                     client.path()};
  salvage.working_directory = client.path();
  const ProgramResult result = testing::RunProgram(salvage);
  holder.Release();

  EXPECT_EQ(result.exit_status, 2) << result.output;
  EXPECT_EQ(result.errors,
            "dbupgrade-check: orvexdb.dat is held by another program; waiting "
            "up to 0.3 s for it to let go\n"
            "dbupgrade-check: orvexdb.dat: still held after 0.3 s; the "
            "salvage leaves the folder as it is\n");
  EXPECT_TRUE(Contains(result.output,
                       "orvexdb.dat: not salvaged: it cannot be taken for the "
                       "salvage: another program holds it"))
      << result.output;
  EXPECT_EQ(ContentsOf(client.path()), before);
}

// The command line: --salvage is in the usage, and goes with no --repair.
TEST(SalvageCommandLineTest, IsNamedInTheUsageAndTakesNoRepair) {
  const ProgramResult help =
      testing::RunProgram(testing::CheckProgramRun({"--help"}));
  EXPECT_TRUE(Contains(help.output, "\n       dbupgrade-check [--json] "
                                    "[--verbose] --salvage [--] [FOLDER]\n"))
      << help.output;
  TemporaryDirectory folder;
  const ProgramResult both = testing::RunProgram(
      testing::CheckProgramRun({"--repair", "--salvage"}, folder.path()));
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_TRUE(Contains(both.errors, "--repair and --salvage")) << both.errors;
  EXPECT_EQ(testing::ListFolder(folder.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace dbupgrade
