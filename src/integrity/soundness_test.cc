/*
 * Checks which Soundness verdict JudgeFile gives a database file, with or without a journal or
 * write-ahead log beside it. One sound database is built once per suite, and most tests work on a
 * copy of it or a file of their own in a fresh folder. A test first puts the folder into the state
 * it wants, then calls Judge(), which opens a FolderView, judges through it and checks that no
 * byte in the folder changed. Some tests also ask JournalOfAnotherState or JudgeInView directly,
 * to show which part of the judging reaches the verdict.
 */
#include "integrity/soundness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "integrity/journal.h"
#include "testing/case_name.h"
#include "testing/damage.h"
#include "testing/files.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::integrity {
namespace {

using testing::DamageKind;
using testing::ReadFileBytes;
using testing::TemporaryDirectory;

// Shares one sound database among the tests through a static folder, and gives each test its own
// folder to damage. Tests read the shared file only through Copy() or Sound() and never write to
// it, since later tests start from the same bytes.
class SoundnessTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of a suite, not before every test.
  // SoundnessDamageTest inherits it and is a suite of its own, so the sound database is built
  // again for that one.
  static void SetUpTestSuite() {
    // The folder must exist before the next line, because Sound() dereferences this pointer.
    sound_folder_ = new TemporaryDirectory;
    testing::CreateDamageableDatabase(Sound());
  }
  static void TearDownTestSuite() {
    delete sound_folder_;
    // Back to null, so that the next suite's set-up starts from the same state and a late call to
    // Sound() does not reach a deleted folder's object.
    sound_folder_ = nullptr;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite, while sound_folder_ points to a
  // folder.
  static std::string Sound() { return sound_folder_->File("sound.dat"); }

  // Puts the sound database's bytes into this test's folder under kFile and returns the path. Only
  // the database file itself is written, so a journal already lying in the folder is not dealt
  // with here; a test that calls this repeatedly has to remove it.
  std::string Copy() {
    const std::string copy = folder_.File(kFile);
    testing::WriteFileBytes(copy, ReadFileBytes(Sound()));
    return copy;
  }

  // Judged as both programs judge a file, the folder's bytes compared
  // before and after.
  Judgement Judge() {
    // Taken before the view is built, so that building the view is held to the same rule as
    // judging. Comparing whole maps also shows a file that was added or removed, not just one
    // whose bytes differ.
    const std::map<std::string, std::string> before =
        testing::FolderBytes(folder_.path());
    const FolderView view(folder_.path());
    Judgement judgement = JudgeFile(view, folder_.path(), kFile);
    // EXPECT rather than ASSERT: the ASSERT macros return without a value and cannot stand in a
    // function that returns a Judgement. After a mismatch the caller still gets the verdict to
    // check.
    EXPECT_EQ(testing::FolderBytes(folder_.path()), before)
        << "the file and what lies beside it keep their bytes";
    return judgement;
  }

  // The name every judged file bears. SQLite names a rollback journal after its database with
  // "-journal" added, so the tests that spell out "orvexdb.dat-journal" must change together with
  // this.
  static constexpr char kFile[] = "orvexdb.dat";
  // Not static: GoogleTest constructs a new fixture object for each test and each parameter, so no
  // test sees files left by another. Cases looped over within one test do share it.
  TemporaryDirectory folder_;

 private:
  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. It is null
  // outside that span.
  static TemporaryDirectory* sound_folder_;
};

TemporaryDirectory* SoundnessTest::sound_folder_ = nullptr;

// Runs four ways of making a file that must all be judged kSound, among them two where a journal
// or a log lies beside the file. Those two keep the judging from treating every companion file as
// a sign of damage.
TEST_F(SoundnessTest, SoundFilesAreSound) {
  // Each makes the file from a sound one.
  struct Case {
    const char* what;
    // A plain function pointer, which a lambda converts to only if it captures nothing. That is
    // why the paths come in as arguments.
    void (*make)(const std::string& file, const std::string& sound);
  };
  const Case cases[] = {
      {"a sound file",
       [](const std::string& file, const std::string& sound) {
         testing::WriteFileBytes(file, ReadFileBytes(sound));
       }},
      {"an empty file, an empty database to SQLite",
       [](const std::string& file, const std::string&) {
         testing::WriteFileBytes(file, "");
       }},
      {"its own unfinished transaction, rolled back in the view",
       [](const std::string& file, const std::string& sound) {
         testing::WriteFileBytes(file, ReadFileBytes(sound));
         // The transaction starts from the very bytes just written, so the journal it leaves
         // belongs to this file, and rolling it back restores the sound state.
         testing::LeaveUnfinishedTransaction(file, "DELETE FROM orders;");
       }},
      {"a write-ahead log of its own commits",
       [](const std::string& file, const std::string& sound) {
         testing::WriteFileBytes(file, ReadFileBytes(sound));
         // Deletes the rows with even rowids: of rowids 1, 2, 3 and 4, the rows 1 and 3 remain.
         // The commit is a real change, so the log has something to hold.
         testing::ExecuteKeepingWriteAheadLog(
             file, "DELETE FROM orders WHERE rowid % 2 = 0;");
       }},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    // The cases share one folder, so it is emptied before each. Otherwise the journal left by the
    // third case would still lie beside the fresh copy that the fourth case writes.
    for (const std::string& name : testing::ListFolder(folder_.path())) {
      std::filesystem::remove(folder_.File(name));
    }
    one.make(folder_.File(kFile), Sound());
    const Judgement judgement = Judge();
    EXPECT_EQ(judgement.soundness, Soundness::kSound)
        << judgement.FirstProblem();
  }
}

TEST_F(SoundnessTest, AFileThatIsNoDatabaseIsToldApartFromDamage) {
  // Makes 8192 + 15 = 8207 bytes that begin with "xxxx" where an SQLite database begins with the
  // text "SQLite format 3". The file is not empty, which matters because an empty one counts as a
  // sound, empty database.
  testing::WriteFileBytes(folder_.File(kFile),
                          std::string(8192, 'x') + "not a database\n");
  const Judgement judgement = Judge();
  EXPECT_EQ(judgement.soundness, Soundness::kNotADatabase);
  // The verdict alone is not enough: a file that is not sound must also come with a text that can
  // be reported.
  EXPECT_FALSE(judgement.FirstProblem().empty());
}

// Adds a DamageKind parameter to the fixture, so each kind runs as a test of its own with a fresh
// folder, and Copy() and Judge() serve it unchanged.
class SoundnessDamageTest : public SoundnessTest,
                            public ::testing::WithParamInterface<DamageKind> {};

// Applies one kind of damage to a copy and derives the expected verdict from what that damage left
// behind. A journal in the folder decides first, then the kind's header flag, and whatever remains
// must be kDamaged. A kind with both a journal and the header flag is therefore expected to be
// kForeignJournal.
TEST_P(SoundnessDamageTest, NoDamageIsTakenForASoundFile) {
  const DamageKind& kind = GetParam();
  kind.damage(Copy());
  const Judgement judgement = Judge();
  // Looking after the judging is as good as looking before it, since Judge() has checked that the
  // folder's contents stayed the same.
  const bool journal = testing::FileExists(folder_.File("orvexdb.dat-journal"));
  if (journal) {
    EXPECT_EQ(judgement.soundness, Soundness::kForeignJournal);
  } else if (kind.header) {
    EXPECT_EQ(judgement.soundness, Soundness::kNotADatabase);
  } else {
    EXPECT_EQ(judgement.soundness, Soundness::kDamaged);
  }
  EXPECT_FALSE(judgement.FirstProblem().empty());
  // However many faults the damage causes, the list of problems is capped; exactly kProblemsKept
  // entries are still allowed.
  EXPECT_LE(judgement.damage.problems.size(), kProblemsKept);
}

// The cases come from testing::kDamageKinds, so a kind added there is tested here without an edit,
// provided its verdict follows the three branches above.
INSTANTIATE_TEST_SUITE_P(EveryKind, SoundnessDamageTest,
                         ::testing::ValuesIn(testing::kDamageKinds.begin(),
                                             testing::kDamageKinds.end()),
                         testing::CaseName());

// Damages one page of a known table and expects exactly that table to be named. Comparing with a
// one-element vector fails on a missing name, on a second table and on the same name given twice.
TEST_F(SoundnessTest, NamesTheTableWhosePageIsDamaged) {
  const std::string file = Copy();
  const std::string table = testing::TablesByPages(file).front();
  // Zeroes the second leaf page listed for the table. A zeroed page has type byte 0, which is no
  // b-tree page type in SQLite's format, so the page cannot be read. Should the table have a
  // single leaf, at(1) throws and the test fails instead of damaging some other page.
  testing::ZeroPage(file, testing::LeafPagesOf(file, table).at(1));
  const Judgement judgement = Judge();
  // ASSERT, because the list of tables is only worth comparing once the file has been judged
  // damaged.
  ASSERT_EQ(judgement.soundness, Soundness::kDamaged);
  EXPECT_EQ(judgement.damage.tables, std::vector<std::string>{table})
      << ::testing::PrintToString(judgement.damage.problems);
}

// Loses a page of an index and expects the name of the table it indexes, not the index's own name.
// In sqlite_schema the row of an index holds its table in tbl_name, which is where the expected
// name comes from.
TEST_F(SoundnessTest, AnIndexPageNamesTheTableOfTheIndex) {
  const std::string file = Copy();
  const std::string index = testing::IndexesByPages(file).front();
  // Asked before the page is lost, while the file is still sound and can be queried. The two at(0)
  // calls take the first column of the first row and throw if the index is not found.
  const std::string table =
      testing::QueryDatabase(
          file,
          "SELECT tbl_name FROM sqlite_schema WHERE name = '" + index + "'")
          .at(0)
          .at(0);
  testing::LoseIndexPage(file, index);
  const Judgement judgement = Judge();
  ASSERT_EQ(judgement.soundness, Soundness::kDamaged);
  EXPECT_EQ(judgement.damage.tables, std::vector<std::string>{table})
      << ::testing::PrintToString(judgement.damage.problems);
}

// Judges the same folder twice, with a single page zeroed in between. At first the file alone is
// sound, so the journal gets the blame; afterwards the file is damaged with or without the
// journal, and the verdict moves to kDamaged although the journal still lies there.
TEST_F(SoundnessTest,
       AJournalThatLeavesTheFileDamagedIsForeignOnlyWhenTheFileAloneIsSound) {
  const std::string file = Copy();
  const std::string table = testing::TablesByPages(file).back();
  // Looked up while the file is sound and no journal lies beside it; the page number is needed
  // only after both have changed.
  const std::int64_t root = testing::PagesOfTree(file, table).front();
  testing::LeaveHotJournalOfAnotherState(file);
  // Judge() leaves the file and the journal as they were, so the second judgement below starts
  // from the same journal.
  EXPECT_EQ(Judge().soundness, Soundness::kForeignJournal);
  // The file damaged too: the journal is not what damages it.
  testing::ZeroPage(file, root);
  EXPECT_EQ(Judge().soundness, Soundness::kDamaged);
}

// The file's change counter tells its own journal from another state's,
// whatever the journal's pages would make of the file.
TEST_F(SoundnessTest, TheChangeCounterTellsWhoseJournalItIs) {
  struct Case {
    const char* what;
    void (*leave)(const std::string& file);
    bool another_state;
  };
  const Case cases[] = {
      {"its own transaction, killed after page 1 reached the file",
       [](const std::string& file) {
         // Creating a table changes the schema, whose root is page 1, so that page's earlier
         // content goes into the journal. The check on ChangeCountInJournal below relies on this.
         testing::LeaveUnfinishedTransaction(
             file, "CREATE TABLE added(x); DELETE FROM orders;");
       },
       false},
      {"its own first change of a table's rows",
       [](const std::string& file) {
         testing::LeaveUnfinishedTransaction(
             file, "UPDATE orders SET quantity = quantity + 1;");
       },
       false},
      {"another state's", testing::LeaveHotJournalOfAnotherState, true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    // Each case starts from the sound bytes again, so the change made by the case before does not
    // carry over into the file.
    one.leave(Copy());
    const FolderView view(folder_.path());
    const std::optional<std::string> another =
        JournalOfAnotherState(view.on_disk(), kFile);
    // A value means the journal is taken for another state's, and its text gives the reason, which
    // is printed if the expectation fails.
    EXPECT_EQ(another.has_value(), one.another_state) << another.value_or("");
    // A schema change keeps page 1 in the journal: then the counter is
    // asked, and answers.
    if (std::string(one.what).find("page 1") != std::string::npos) {
      EXPECT_TRUE(ChangeCountInJournal(view.on_disk(), kFile).has_value());
    }

    // Copy() rewrites only the database file, so the journal has to go before the next case, or
    // that case would begin with this one's journal beside it.
    std::filesystem::remove(folder_.File("orvexdb.dat-journal"));
  }
}

// A damaged header's change counter says nothing of whose journal lies
// beside it: the journal may be another state's, and is not rolled back
// on a guess.  The file is judged without it, damaged, and says so.
TEST_F(SoundnessTest, AJournalBesideADamagedHeaderIsLeftOut) {
  const std::string file = Copy();
  // The transaction comes first because SQLite has to open the file to write a journal, and it
  // could not do so once the header is overwritten.
  testing::LeaveUnfinishedTransaction(file, "DELETE FROM orders;");
  testing::OverwriteFileHeader(file, 11);
  const FolderView view(folder_.path());
  // The journal is in fact the file's own, yet a value is expected: the function also answers this
  // way when the header gives it nothing to compare with.
  EXPECT_TRUE(JournalOfAnotherState(view.on_disk(), kFile).has_value());
  const Judgement judgement = Judge();
  // Two exclusions instead of one expected verdict: the test does not settle between kDamaged and
  // kNotADatabase, only that the file is neither passed as sound nor blamed on the journal.
  EXPECT_NE(judgement.soundness, Soundness::kSound);
  EXPECT_NE(judgement.soundness, Soundness::kForeignJournal)
      << "the file is damaged without the journal too";
  EXPECT_TRUE(std::any_of(
      judgement.damage.problems.begin(), judgement.damage.problems.end(),
      [](const std::string& problem) {
        // Searches every problem for the note about the journal, wherever it stands in the list;
        // the check after this one makes sure that it does not stand first.
        return problem.find("cannot be told to be its own") !=
               std::string::npos;
      }))
      << ::testing::PrintToString(judgement.damage.problems);
  // npos means the first problem does not contain the note. A reader who is shown only
  // FirstProblem() thus learns of the damage itself.
  EXPECT_EQ(judgement.FirstProblem().find("cannot be told"),
            std::string::npos)
      << "what SQLite found comes first";
}

// Where the journal's pages fit the file's (a table without an index whose
// deleted rows leave every page in place), the file rolled back reads well
// and has lost rows all the same: the journal's copy of the first page
// tells that it was written over another state of the file.
TEST_F(SoundnessTest,
       AJournalOfAnotherStateIsForeignAlsoWhereTheFileWouldReadWell) {
  // Builds its own database instead of using Copy(), because the case needs a table without an
  // index. As INTEGER PRIMARY KEY, id is the rowid itself and brings no separate index.
  const std::string file = folder_.File(kFile);
  // The recursion starts at 1 and adds a row while i is below 20000, giving ids 1 to 20000. The
  // notes run from 'leg 00000001' to 'leg 00020000', all 12 characters long.
  testing::CreateDatabaseFromScript(
      file,
      "CREATE TABLE legs(id INTEGER PRIMARY KEY, note TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 20000) INSERT INTO legs SELECT i, printf('leg %08d', i) "
      "FROM n;");
  testing::LeaveHotJournalOfAnotherState(file);
  {
    // The inner block closes this view before Judge() opens one of its own.
    const FolderView view(folder_.path());
    // The premise of the test, hence ASSERT: JudgeInView looks at the rolled-back file and finds
    // it sound. The kForeignJournal expected from Judge() below must then come from checking whose
    // journal it is, not from any fault in the pages.
    ASSERT_EQ(JudgeInView(view, kFile).soundness, Soundness::kSound)
        << "rolled back, the journal leaves the file readable";
  }
  const Judgement judgement = Judge();
  EXPECT_EQ(judgement.soundness, Soundness::kForeignJournal);
  EXPECT_FALSE(judgement.FirstProblem().empty());
}

}  // namespace
}  // namespace dbupgrade::integrity
