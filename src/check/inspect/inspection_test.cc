// What the check reads of a database, in this process: what it counts as
// missing, and the fingerprint by which the plan compares two ends of a
// folder.
#include "check/inspect/fingerprint.h"
#include "check/inspect/inspection.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "check/findings/findings.h"
#include "check/inspect/folder_check.h"
#include "common/sqlite_handles.h"
#include "component/sqlite_database.h"
#include "maindb/main_catalogue.h"
#include "testing/case_name.h"
#include "testing/check_expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

const Expectations& Expected() { return testing::DerivedExpectations(); }

// The sample, changed before and after one run of dbupgrade.
struct UpgradedSample {
  testing::TemporaryDirectory folder{testing::MemoryFolder()};

  UpgradedSample(const std::string& before, const std::string& after) {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
    if (!before.empty()) testing::ExecuteOnDatabase(Main(), before);
    testing::RunUpgradeIn(folder.path());
    if (!after.empty()) testing::ExecuteOnDatabase(Main(), after);
  }
  std::string Main() const { return folder.File("orvexdb.dat"); }
};

struct MissingCase {
  const char* name;
  const char* before_the_run;
  const char* after_the_run;
  bool column_missing;
};

// Step 112 adds LOSSPROFITCONFIG.breakprice.  A client that never had the
// table gets the column from no run: every run's alter table is refused
// and changes nothing, so the check does not look for it; a client whose
// table lacks the column lacks it.
const MissingCase kMissingCases[] = {
    {"TableNeverThere", "DROP TABLE LOSSPROFITCONFIG;", "", false},
    {"ColumnDropped", "",
     "ALTER TABLE LOSSPROFITCONFIG DROP COLUMN breakprice;", true},
};

void PrintTo(const MissingCase& test, std::ostream* out) { *out << test.name; }

class MissingColumnTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingColumnTest, OnlyAColumnOfATableThatIsThereIsMissing) {
  const MissingCase& test = GetParam();
  const UpgradedSample sample(test.before_the_run, test.after_the_run);
  const FolderReport report =
      CheckClientFolder(sample.folder.path(), Expected());
  const DatabaseReport& main = testing::Of(report.databases, MainDatabase());
  bool named = false;
  for (const ExpectedColumn& column : main.missing_columns) {
    named |= column.column == "breakprice" && column.table == "LOSSPROFITCONFIG";
  }
  EXPECT_EQ(named, test.column_missing);
  EXPECT_EQ(main.missing_columns.size(), test.column_missing ? 1u : 0u);
  EXPECT_EQ(ExitStatus(report), test.column_missing ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingColumnTest,
                         ::testing::ValuesIn(kMissingCases), testing::CaseName());

std::string MainPrint(const std::string& path) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  const Connection connection(raw);
  const Result<std::string> print =
      Fingerprint(raw, testing::Known(MainDatabase()));
  EXPECT_TRUE(print.ok()) << print.why();
  return print.ok() ? *print : std::string();
}

// Makes a column of list 101 anew from its own values: a new identifier,
// and the newest of its list.
std::string Remade(const std::string& name) {
  return "INSERT INTO listcolumns SELECT NULL,listid,name,textcolor,bkcolor,"
         "font,fontheight,width,idx,visible,bold,fontweight,align FROM "
         "listcolumns WHERE listid=101 AND name='" + name + "';"
         "DELETE FROM listcolumns WHERE colid=(SELECT min(colid) FROM "
         "listcolumns WHERE listid=101 AND name='" + name + "');";
}

struct PrintCase {
  const char* name;
  std::string both;     // on both folders
  std::string one;      // then on one of them
  bool users_see_the_same;
};

// The upgraded sample's list 101 shows '合约' at 0, '最新价' at 1.
const PrintCase kPrintCases[] = {
    {"NothingChanged", "", "", true},
    {"AColumnMadeAnewWhereItStood", "", Remade("合约"), true},
    {"TheOlderOfTwoColumnsAtOnePositionMadeAnew",
     "UPDATE listcolumns SET idx=0 WHERE listid=101 AND name='最新价';",
     Remade("合约"), false},
    {"ARowHeldTwice", "",
     "INSERT INTO listcolumns SELECT NULL,listid,name,textcolor,bkcolor,font,"
     "fontheight,width,idx,visible,bold,fontweight,align FROM listcolumns "
     "WHERE listid=101 AND name='合约';",
     false},
};

void PrintTo(const PrintCase& test, std::ostream* out) { *out << test.name; }

class FingerprintTest : public ::testing::TestWithParam<PrintCase> {};

// Two folders have the same fingerprint exactly when users see the same:
// the same rows as often, each list's columns in the same order, whatever
// identifiers the database handed out.
TEST_P(FingerprintTest, ComparesWhatUsersSee) {
  const PrintCase& test = GetParam();
  const UpgradedSample unchanged("", test.both);
  const UpgradedSample changed("", test.both + test.one);
  EXPECT_EQ(testing::WhatUsersSee(changed.Main()) ==
                testing::WhatUsersSee(unchanged.Main()),
            test.users_see_the_same);
  const std::string print = MainPrint(changed.Main());
  ASSERT_FALSE(print.empty());
  EXPECT_EQ(print == MainPrint(unchanged.Main()), test.users_see_the_same);
}

INSTANTIATE_TEST_SUITE_P(Cases, FingerprintTest,
                         ::testing::ValuesIn(kPrintCases), testing::CaseName());

}  // namespace
}  // namespace dbupgrade::check

namespace dbupgrade::check {
namespace {

// The check and the upgrade judge a file alike: what the component's open
// refuses as no database (too short for a header, a wrong header, a copy
// cut short), the check cannot read; what it opens, the check reads.
TEST(OneJudgementTest, TheCheckReadsWhatTheComponentOpens) {
  testing::TemporaryDirectory source;
  testing::CreateDatabaseFromScript(
      source.File("valid.dat"),
      "CREATE TABLE t(pad varchar(200));"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
      "WHERE i<500) INSERT INTO t SELECT printf('%0200d', i) FROM n;");
  const std::string valid = testing::ReadFileBytes(source.File("valid.dat"));
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c :
       {Case{"empty", ""}, Case{"one byte", "x"},
        Case{"text", "not a database\n"}, Case{"zeros", std::string(4096, '\0')},
        Case{"header alone", valid.substr(0, 100)},
        Case{"cut at half", valid.substr(0, valid.size() / 2)},
        Case{"a page cut short", valid.substr(0, valid.size() - 100)},
        Case{"whole", valid}}) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory folder;
    testing::WriteFileBytes(folder.File("orvexdb.dat"), c.bytes);
    orvexdb::SqliteDatabase component;
    const bool opens =
        component.Open(folder.File("orvexdb.dat").c_str(),
                       orvexdb::kModeDefault,
                       orvexdb::kOpenReadWrite) == orvexdb::kOk;
    component.Close();

    const FolderReport report = CheckClientFolder(folder.path(), Expected());
    const DatabaseReport& main = testing::Of(report.databases, MainDatabase());

    EXPECT_EQ(main.state == FileState::kReadable, opens)
        << NameOf(main.state) << ": " << main.problem.why();
    EXPECT_EQ(testing::ReadFileBytes(folder.File("orvexdb.dat")), c.bytes);
  }
}

// Counts the statements a connection runs that read the rows of a list.
int CountListReads(unsigned, void* context, void* statement, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  const std::string_view text = sql != nullptr ? sql : "";
  if (text.starts_with("select rowid, ") &&
      text.find("from \"listcolumns\" where \"listid\"=") !=
          std::string_view::npos) {
    ++*static_cast<int*>(context);
  }
  return 0;
}

// The inspection reads each renumbered list's rows once, for its layout and
// its history alike; a list table without the columns it reads by makes
// the database unreadable, naming the column.
TEST(InspectionTest, EachRenumberedListIsReadOnce) {
  struct Case {
    const char* name;
    const char* after_the_run;
    int reads;
    const char* why;  // null: readable
  };
  for (const Case& c :
       {Case{"upgraded", "", 2, nullptr},
        Case{"no position column", "ALTER TABLE listcolumns DROP COLUMN idx;",
             0, "cannot be read: no such column: \"idx\""}}) {
    SCOPED_TRACE(c.name);
    const UpgradedSample sample("", c.after_the_run);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(sample.Main().c_str(), &raw,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    const Connection connection(raw);
    int reads = 0;
    sqlite3_trace_v2(raw, SQLITE_TRACE_STMT, CountListReads, &reads);
    const DatabaseReport report =
        InspectDatabase(raw, testing::Known(MainDatabase()));
    EXPECT_EQ(reads, c.reads);
    if (c.why == nullptr) {
      EXPECT_EQ(report.state, FileState::kReadable) << report.problem.why();
      ASSERT_EQ(report.lists.size(), 2u);
      for (const GridList& list : report.lists) {
        const std::vector<ListRow> rows = list.RowsAsInserted();
        EXPECT_FALSE(rows.empty()) << list.id();
        EXPECT_TRUE(std::is_sorted(
            rows.begin(), rows.end(),
            [](const ListRow& a, const ListRow& b) { return a.rowid < b.rowid; }))
            << list.id();
        EXPECT_TRUE(list.history.has_value()) << list.id();
      }
    } else {
      EXPECT_EQ(report.state, FileState::kUnreadable);
      EXPECT_NE(report.problem.why().find(c.why), std::string::npos)
          << report.problem.why();
    }
  }
}

}  // namespace
}  // namespace dbupgrade::check
