// Folders where a command that writes cannot do its work: a database or
// the folder this user may not write, and a journal beside a database that
// belongs to another state of the file.  The check advises what makes the
// folder workable first, the repair stops before it copies or opens
// anything, in the same words, and neither changes a byte; once the user
// has done what the check advised, its advice is the one it gives any
// such folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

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

constexpr uid_t kNobody = 65534;

bool RunningAsRoot() { return geteuid() == 0; }

// Every file of the folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : testing::ListFolder(folder)) {
    contents[name] = testing::ReadFileBytes(folder + "/" + name);
  }
  return contents;
}

// A command run by the unprivileged user `nobody` when the tests run as
// root, who may write any file whatever its mode; by this user otherwise.
ProgramResult RunAsUser(std::vector<std::string> command) {
  testing::ProgramRun run;
  run.command = std::move(command);
  if (RunningAsRoot()) {
    run.command.insert(run.command.begin(),
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                        "--clear-groups", "--"});
  }
  run.working_directory = "/";
  run.time_limit = std::chrono::seconds(60);
  return testing::RunProgram(run);
}

ProgramResult Check(const std::string& folder,
                    const std::vector<std::string>& options = {}) {
  std::vector<std::string> command = {DBUPGRADE_CHECK_PROGRAM};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(folder);
  return RunAsUser(std::move(command));
}

std::string AdviceOf(const std::string& folder) {
  const ProgramResult json = Check(folder, {"--json"});
  return nlohmann::json::parse(json.output)["advice"].get<std::string>();
}

// The rest of the first line of the text that begins with `start`; empty
// when there is none.
std::string LineAfter(const std::string& text, const std::string& start) {
  const std::size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  const std::size_t from = at + 1 + start.size();
  return text.substr(from, text.find('\n', from) - from);
}

// Gives the folder and its files to the user who runs the programs.
void GiveToUser(const std::string& folder) {
  if (!RunningAsRoot()) return;
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  for (const std::string& name : testing::ListFolder(folder)) {
    ASSERT_EQ(chown((folder + "/" + name).c_str(), kNobody, kNobody), 0);
  }
}

void SetWritable(const std::string& path, bool writable) {
  using std::filesystem::perms;
  std::filesystem::permissions(
      path, perms::owner_write | perms::group_write | perms::others_write,
      writable ? std::filesystem::perm_options::add
               : std::filesystem::perm_options::remove);
}

class BlockedFolderTest : public testing::SampleClientTest {
 protected:
  // A folder where a run stopped and a later run started again from step
  // 93: its advice is a command that writes.
  void NeedsAWrite() {
    ASSERT_EQ(testing::RunUpgradeIn(client.path()).outcome.exit_status, 0);
    testing::RunUpgradeIn(client.path(), {"93"});
  }
};

// The user's own read-only mark, on the main database, on the folder, or
// on the folder and every database in it (a folder copied from a disc):
// the check advises the system's command that takes every mark off at
// once, names each, the repair stops with the same words and leaves every
// byte; after the one command, the check advises what it advised before
// the marks.
struct MarkCase {
  const char* name;
  std::vector<const char*> files;  // "": the folder itself
};

class MarkedReadOnlyTest : public BlockedFolderTest,
                           public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkedReadOnlyTest, IsTakenOffFirst) {
  NeedsAWrite();
  GiveToUser(client.path());
  const std::string original = AdviceOf(client.path());
  ASSERT_TRUE(original == "repair" || original == "dbupgrade" ||
              original == "dbupgrade_with_starting_version")
      << original;
  std::vector<std::string> marked;
  for (const std::string file : GetParam().files) {
    marked.push_back(file.empty() ? client.path() : client.File(file));
    SetWritable(marked.back(), false);
  }
  const auto before = Contents(client.path());

  const ProgramResult text = Check(client.path());
  const std::string advice = AdviceOf(client.path());
  const ProgramResult repair = Check(client.path(), {"--repair"});
  const auto after_repair = Contents(client.path());
  const std::string command = LineAfter(text.output, "  next: ");
  const ProgramResult made_writable = RunAsUser({"/bin/sh", "-c", command});
  const std::string advice_after = AdviceOf(client.path());
  SetWritable(client.path(), true);

  EXPECT_EQ(advice, "make_writable");
  std::string paths;
  for (const std::string& path : marked) {
    paths += (paths.empty() ? "" : " ") + path;
    EXPECT_TRUE(
        Contains(text.output, "\n  " + path + ": it is marked read-only\n"))
        << text.output;
  }
  EXPECT_EQ(command, "chmod u+w " + paths) << text.output;
  const std::string why = LineAfter(text.output, "  why: ");
  EXPECT_TRUE(Contains(why, marked.size() == 1
                                ? marked[0] + " cannot be written: it is "
                                              "marked read-only"
                                : marked[0] + ", " + marked[1] + " and " +
                                      marked[2] +
                                      " cannot be written: they are marked "
                                      "read-only"))
      << text.output;
  EXPECT_EQ(repair.exit_status, 2) << repair.output;
  EXPECT_TRUE(Contains(repair.output, "not repaired: " + why)) << repair.output;
  EXPECT_EQ(after_repair, before) << "the repair changed or left a file";
  EXPECT_EQ(made_writable.exit_status, 0) << made_writable.errors;
  EXPECT_EQ(advice_after, original);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, MarkedReadOnlyTest,
    ::testing::Values(MarkCase{"MainDatabase", {"orvexdb.dat"}},
                      MarkCase{"Folder", {""}},
                      MarkCase{"FolderAndDatabases",
                               {"", "orvexdb.dat", "NewArbitrage.dat"}}),
    [](const ::testing::TestParamInfo<MarkCase>& c) { return c.param.name; });

// A database or folder of another user: nothing this user runs can give
// the right, so the check advises no command, also where the user's own
// mark keeps another file, and the repair changes nothing.  Only root can
// make a file of another user.
struct OwnerCase {
  const char* name;
  const char* others;  // the one kept by root; empty: the folder itself
  const char* marked = nullptr;  // a file the user's own mark keeps too
};

class AnotherUsersTest : public BlockedFolderTest,
                         public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(AnotherUsersTest, CannotBeWritten) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can make another's file";
  NeedsAWrite();
  const std::string kept = std::string(GetParam().others).empty()
                               ? client.path()
                               : client.File(GetParam().others);
  // A side file another program left, which a run would have to write.
  if (!std::filesystem::exists(kept)) testing::WriteFileBytes(kept, "");
  GiveToUser(client.path());
  ASSERT_EQ(chown(kept.c_str(), 0, 0), 0);
  const char* marked = GetParam().marked;
  if (marked != nullptr) SetWritable(client.File(marked), false);
  const auto before = Contents(client.path());

  const ProgramResult text = Check(client.path());
  const std::string advice = AdviceOf(client.path());
  const ProgramResult repair = Check(client.path(), {"--repair"});

  EXPECT_EQ(advice, "cannot_be_written");
  const std::string why = LineAfter(text.output, "  why: ");
  EXPECT_TRUE(Contains(why, kept + " cannot be written: this user has no "
                                   "right to write it"))
      << text.output;
  EXPECT_TRUE(Contains(
      text.output, "\n  " + kept + ": this user has no right to write it\n"))
      << text.output;
  if (marked == nullptr) {
    EXPECT_TRUE(Contains(why, "only its owner or an administrator")) << why;
  } else {
    EXPECT_TRUE(Contains(why, client.File(marked) +
                                  " cannot be written: it is marked read-only"))
        << why;
    EXPECT_TRUE(
        Contains(why, "only the owner of " + kept + " or an administrator"))
        << why;
  }
  EXPECT_FALSE(Contains(LineAfter(text.output, "  next: "), "chmod"))
      << text.output;
  EXPECT_EQ(repair.exit_status, 2) << repair.output;
  EXPECT_TRUE(Contains(repair.output, "not repaired: " + why)) << repair.output;
  EXPECT_EQ(Contents(client.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, AnotherUsersTest,
    ::testing::Values(OwnerCase{"MainDatabase", "orvexdb.dat"},
                      OwnerCase{"ArbitrageDatabase", "NewArbitrage.dat"},
                      OwnerCase{"MainJournal", "orvexdb.dat-journal"},
                      OwnerCase{"Folder", ""},
                      OwnerCase{"MainDatabaseBesideAMark", "orvexdb.dat",
                                "NewArbitrage.dat"}),
    [](const ::testing::TestParamInfo<OwnerCase>& c) { return c.param.name; });

// A journal taken from another state of the database (here, a transaction
// on the sample client before its upgrade) beside the upgraded file:
// rolled back, it would leave the file malformed.  The check names it and
// advises moving it aside; the repair leaves both files as found; once it
// is moved aside, the folder is the upgraded folder it was.
struct JournalCase {
  const char* name;
  const char* database;
  const char* transaction;  // on the other state of the file
};

class ForeignJournalTest : public BlockedFolderTest,
                           public ::testing::WithParamInterface<JournalCase> {};

TEST_P(ForeignJournalTest, IsMovedAsideFirst) {
  const JournalCase& c = GetParam();
  ASSERT_EQ(testing::RunUpgradeIn(client.path()).outcome.exit_status, 0);
  const TemporaryDirectory other;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, other.path());
  const std::string journal = std::string(c.database) + "-journal";
  testing::LeaveUnfinishedTransaction(other.File(c.database), c.transaction);
  std::filesystem::copy_file(other.File(journal), client.File(journal));
  // A journal moved aside before: the command names a free name.
  testing::WriteFileBytes(client.File(journal + ".aside"), "moved before");
  GiveToUser(client.path());
  const auto before = Contents(client.path());

  const ProgramResult text = Check(client.path());
  const ProgramResult json = Check(client.path(), {"--json"});
  const ProgramResult repair = Check(client.path(), {"--repair"});
  const auto after_repair = Contents(client.path());
  const std::string command = LineAfter(text.output, "  next: ");
  const ProgramResult moved = RunAsUser({"/bin/sh", "-c", command});
  const ProgramResult after = Check(client.path(), {"--json"});

  const std::string path = client.File(journal);
  EXPECT_EQ(text.exit_status, 2);
  EXPECT_EQ(command, "mv " + path + " " + path + ".aside-2") << text.output;
  EXPECT_EQ(testing::ReadFileBytes(path + ".aside"), "moved before");
  EXPECT_TRUE(Contains(text.output, std::string(c.database) +
                                        ": cannot be read: "))
      << text.output;
  EXPECT_TRUE(Contains(text.output, "  " + journal + " beside it does not "
                                    "belong to it"))
      << text.output;
  const auto report = nlohmann::json::parse(json.output);
  EXPECT_EQ(report["advice"], "move_journal_aside");
  for (const auto& db : report["databases"]) {
    if (db["file"] != c.database) continue;
    EXPECT_EQ(db["state"], "unreadable");
    EXPECT_EQ(db["foreign_journal"], true);
    EXPECT_TRUE(Contains(db["problem"].get<std::string>(),
                         "with the journal beside it rolled back: "))
        << db["problem"];
  }
  EXPECT_EQ(repair.exit_status, 2) << repair.output;
  EXPECT_TRUE(Contains(repair.output, "the journal " + path +
                                          " does not belong to the file"))
      << repair.output;
  EXPECT_TRUE(Contains(repair.output, "`" + command + "`")) << repair.output;
  EXPECT_EQ(after_repair, before) << "the repair changed or left a file";
  EXPECT_EQ(moved.exit_status, 0) << moved.errors;
  EXPECT_EQ(after.exit_status, 0) << after.output;
  EXPECT_EQ(nlohmann::json::parse(after.output)["advice"], "nothing");
}

INSTANTIATE_TEST_SUITE_P(
    Databases, ForeignJournalTest,
    ::testing::Values(JournalCase{"Main", "orvexdb.dat",
                                  "delete from listcolumns;"},
                      JournalCase{"Arbitrage", "NewArbitrage.dat",
                                  "delete from arorder; delete from "
                                  "ArLegOrder;"}),
    [](const ::testing::TestParamInfo<JournalCase>& c) { return c.param.name; });

}  // namespace
}  // namespace dbupgrade
