// dbupgrade-check, the built program, on client folders with a damaged
// database, each kind of damage that reaches support done to either
// database of a folder as release 92 left it and of an upgraded one: the
// check names the damage and never vouches for the file, never advises a
// write into it, and the repair refuses it in the same words.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
using testing::DamageKind;
using testing::ProgramResult;
using testing::TemporaryDirectory;

struct Case {
  DamageKind kind;
  const char* file;
  bool upgraded;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.kind.name << " in " << c.file
       << (c.upgraded ? ", upgraded" : ", release 92");
}

std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return std::string(c.kind.name) +
         (std::string(c.file) == "orvexdb.dat" ? "InMain" : "InArbitrage") +
         (c.upgraded ? "Upgraded" : "Release92");
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const DamageKind& kind : testing::kDamageKinds) {
    for (const char* file : {"orvexdb.dat", "NewArbitrage.dat"}) {
      for (const bool upgraded : {false, true}) {
        cases.push_back({kind, file, upgraded});
      }
    }
  }
  return cases;
}

class DamagedFolderTest : public ::testing::TestWithParam<Case> {
 protected:
  // The two folders every case starts from, made once.
  static void SetUpTestSuite() {
    release92_ = new TemporaryDirectory;
    upgraded_ = new TemporaryDirectory;
    testing::CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, release92_->path());
    testing::CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, upgraded_->path(),
                                    true);
  }
  static void TearDownTestSuite() {
    delete release92_;
    delete upgraded_;
  }

  void SetUp() override {
    testing::CopyFolderFiles(
        (GetParam().upgraded ? upgraded_ : release92_)->path(), client_.path());
    GetParam().kind.damage(client_.File(GetParam().file));
  }

  ProgramResult Check(const std::vector<std::string>& options = {}) {
    return testing::RunProgram(
        testing::CheckProgramRun(options, client_.path()));
  }

  TemporaryDirectory client_;

 private:
  static TemporaryDirectory* release92_;
  static TemporaryDirectory* upgraded_;
};

TemporaryDirectory* DamagedFolderTest::release92_ = nullptr;
TemporaryDirectory* DamagedFolderTest::upgraded_ = nullptr;

bool JournalKind(const Case& c) {
  return std::string(c.kind.name) == "AnotherClientsHotJournal";
}

TEST_P(DamagedFolderTest, TheCheckNamesTheDamageAndAdvisesNoWriteIntoIt) {
  const Case& c = GetParam();
  const std::map<std::string, std::string> before =
      testing::FolderBytes(client_.path());
  const ProgramResult text = Check();
  const ProgramResult json = Check({"--json"});

  EXPECT_EQ(testing::FolderBytes(client_.path()), before)
      << "the check writes nothing";
  EXPECT_EQ(text.exit_status, 2) << text.output;
  EXPECT_EQ(json.exit_status, 2);
  EXPECT_FALSE(Contains(text.output, std::string("  ") + c.file +
                                         ": as the target version expects"))
      << text.output;
  EXPECT_FALSE(Contains(text.output, "nothing to do")) << text.output;
  const nlohmann::json answer = nlohmann::json::parse(json.output);
  const std::string advice = answer.at("advice");
  if (JournalKind(c)) {
    EXPECT_EQ(advice, "move_journal_aside") << text.output;
    EXPECT_TRUE(Contains(text.output, std::string(c.file) +
                                          "-journal beside it does not belong"))
        << text.output;
    return;
  }
  // Without its schema, nothing tells the salvage which table a row was
  // in: no sound copy lies beside these.
  if (std::string(c.kind.name) == "DamagedSchemaPage") {
    EXPECT_EQ(advice, "salvage_needs_a_copy") << text.output;
    EXPECT_TRUE(answer.at("next_command").is_null());
    return;
  }
  EXPECT_EQ(advice, "salvage") << text.output;
  EXPECT_TRUE(Contains(text.output, std::string("  ") + c.file + ": damaged"))
      << text.output;
  EXPECT_TRUE(Contains(text.output, "  next: " + testing::CheckByPath() +
                                        " --salvage " + client_.path() + "\n"))
      << text.output;
  for (const nlohmann::json& db : answer.at("databases")) {
    if (db.at("file") != c.file) continue;
    EXPECT_EQ(db.at("state"), "damaged");
    EXPECT_FALSE(db.at("damage").at("problems").empty());
  }
}

TEST_P(DamagedFolderTest, TheRepairRefusesItInTheSameWordsAndTouchesNothing) {
  const Case& c = GetParam();
  const std::map<std::string, std::string> before =
      testing::FolderBytes(client_.path());
  const ProgramResult repaired = Check({"--repair"});

  EXPECT_EQ(repaired.exit_status, 2) << repaired.output;
  EXPECT_EQ(testing::FolderBytes(client_.path()), before)
      << "nothing is written into a damaged file, and no copy is left";
  EXPECT_TRUE(
      Contains(repaired.output, JournalKind(c) ? "does not belong" : "damaged"))
      << repaired.output;
  EXPECT_FALSE(Contains(repaired.output,
                        "everything the target version "
                        "expects is there"))
      << repaired.output;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedFolderTest,
                         ::testing::ValuesIn(Cases()), NameOf);

// A lost schema page leaves the salvage nothing to tell the rows' tables
// by, unless a sound copy of the file lies beside it.
TEST(LostSchemaTest, TheSalvageIsAdvisedOnlyWithASoundCopyBeside) {
  TemporaryDirectory client;
  testing::CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, client.path(), true);
  const std::string main = client.File("orvexdb.dat");
  const std::string sound = testing::ReadFileBytes(main);
  testing::DamageSchemaPage(main);
  const auto advice = [&] {
    const ProgramResult json = testing::RunProgram(
        testing::CheckProgramRun({"--json"}, client.path()));
    return nlohmann::json::parse(json.output).at("advice").get<std::string>();
  };
  EXPECT_EQ(advice(), "salvage_needs_a_copy");
  // A copy with the same rows at other pages (vacuumed, dumped) does not
  // tell where the damaged file keeps them.
  const std::string vacuumed = client.File("orvexdb.dat.vacuumed");
  testing::WriteFileBytes(vacuumed, sound);
  testing::ExecuteOnDatabase(vacuumed, "VACUUM;");
  testing::ExecuteOnDatabase(vacuumed, "VACUUM INTO '" +
                                           client.File("orvexdb.dat.bak") +
                                           "';");
  std::filesystem::remove(vacuumed);
  EXPECT_EQ(advice(), "salvage_needs_a_copy");
  // Nor is it offered as the file as it stood then.
  const auto copy_line = [&] {
    const std::string text =
        testing::RunProgram(testing::CheckProgramRun({}, client.path())).output;
    const std::size_t at = text.find("copy beside it: ");
    return at == std::string::npos ? text
                                   : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_TRUE(Contains(copy_line(), "sound, but not orvexdb.dat as it was"))
      << copy_line();
  testing::WriteFileBytes(client.File("orvexdb.dat.bak"), sound);
  EXPECT_EQ(advice(), "salvage");
  EXPECT_TRUE(Contains(copy_line(), "as it stood then")) << copy_line();
}

// A program that commits every few milliseconds, taking the file only for
// a moment each time, as a client writing while the market moves: pages
// read across one of its commits may not fit together, which is never
// taken for damage.  The check says the file is in use, or reads it
// whole.
TEST(BusyFolderTest, ACommitWhileTheCheckReadsIsNoDamage) {
  TemporaryDirectory client;
  testing::CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, client.path(), true);
  testing::LockHolder writer(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                             "churn", std::chrono::milliseconds(0),
                             std::chrono::milliseconds(5),
                             std::chrono::milliseconds(60000));
  std::map<std::string, int> advice;
  for (int check = 0; check < 20; ++check) {
    const ProgramResult json = testing::RunProgram(
        testing::CheckProgramRun({"--json"}, client.path()));
    ++advice[nlohmann::json::parse(json.output).at("advice")];
  }
  const ProgramResult commits = writer.Release();
  ASSERT_GT(std::stoi(commits.output), 20) << "the other program never wrote";
  for (const auto& [given, times] : advice) {
    EXPECT_TRUE(given == "in_use" || given == "nothing")
        << given << " " << times << " times";
  }
  EXPECT_EQ(testing::IntegrityCheck(client.File("orvexdb.dat")),
            std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace dbupgrade
