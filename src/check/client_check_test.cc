// What the check reads of a database, in this process.
#include "check/client_check.h"

#include <gtest/gtest.h>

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
  bool named = false;
  for (const ExpectedColumn& column : report.main.missing_columns) {
    named |= column.column == "breakprice" && column.table == "LOSSPROFITCONFIG";
  }
  EXPECT_EQ(named, test.column_missing);
  EXPECT_EQ(report.main.missing_columns.size(), test.column_missing ? 1u : 0u);
  EXPECT_EQ(report.ExitStatus(), test.column_missing ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingColumnTest,
                         ::testing::ValuesIn(kMissingCases), testing::CaseName());

}  // namespace
}  // namespace dbupgrade::check
