/*
 * Checks what reading the stored version returns, prints and calls, against a recording database
 * and console. The parameterized test sets up one answer to the version query per case, or none; a
 * separate test pins the full call order for an empty table.
 */
#include "maindb/version.h"

#include <gtest/gtest.h>

#include "testing/case_name.h"
#include "testing/recording_console.h"
#include "testing/recording_database.h"

namespace dbupgrade {
namespace {

using testing::QueryAnswer;
using testing::RecordingConsole;
using testing::RecordingDatabase;

// Must equal the query text that ReadMainDatabaseVersion sends, as answers are stored under it.
constexpr char kQuery[] = "select dbversion,productver from verinfo;";

struct VersionCase {
  const char* name;
  QueryAnswer answer;
  bool table_missing;  // no answer at all: failed query, no record set
  std::int32_t expected_version;
  std::string expected_output;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class ReadMainDatabaseVersionTest
    : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ReadMainDatabaseVersionTest, ReturnsVersionAndPrintsLine) {
  const VersionCase& c = GetParam();
  RecordingDatabase database;
  // Leaving the query without an entry is how a missing table is played.
  if (!c.table_missing) database.query_answers[kQuery] = c.answer;
  RecordingConsole console;

  EXPECT_EQ(ReadMainDatabaseVersion(database, console), c.expected_version);

  EXPECT_EQ(console.output, c.expected_output);
  EXPECT_EQ(database.calls.front(), std::string("Query ") + kQuery);
  EXPECT_EQ(database.open_record_sets, 0) << "record set not released";
  // front() is evaluated only when the check fails, so it is not called on an empty list.
  EXPECT_TRUE(database.misuse.empty()) << database.misuse.front();
}

// Where no row can be read, the result is 11 and nothing is printed. The product text "%s%d" must
// come out unchanged: the number is put into the line first and the text last, so its percent
// signs are not taken for places to fill.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadMainDatabaseVersionTest,
    ::testing::Values(
        VersionCase{"StoredRow", {0, true, {{"130", "6.3.12"}}}, false, 130,
                    "dbversion: 130, product version: 6.3.12"},
        VersionCase{"FirstOfSeveralRows",
                    {0, true, {{"92", "a"}, {"140", "b"}}}, false, 92,
                    "dbversion: 92, product version: a"},
        VersionCase{"NegativeVersionAndEmptyProduct",
                    {0, true, {{"-7", ""}}}, false, -7,
                    "dbversion: -7, product version: "},
        VersionCase{"ProductTextPrintedAsItStands",
                    {0, true, {{"1", "%s%d\xce\xaf"}}}, false, 1,
                    "dbversion: 1, product version: %s%d\xce\xaf"},
        VersionCase{"EmptyTable", {0, true, {}}, false, 11, ""},
        VersionCase{"MissingTable", {}, true, 11, ""},
        VersionCase{"FailedQueryWithoutRecordSet", {5, false, {}}, false, 11,
                    ""},
        // Only the record set decides, not the query's result code.
        VersionCase{"FailedQueryThatHandsOutARow", {5, true, {{"120", "x"}}},
                    false, 120, "dbversion: 120, product version: x"}),
    dbupgrade::testing::CaseName());

TEST(ReadMainDatabaseVersionCallsTest, ReleasesBeforeReturning) {
  RecordingDatabase database;
  // A record set without rows still has to be released, although the assumed version is returned.
  database.query_answers[kQuery] = QueryAnswer{0, true, {}};
  RecordingConsole console;
  ReadMainDatabaseVersion(database, console);
  EXPECT_EQ(database.calls,
            (std::vector<std::string>{std::string("Query ") + kQuery,
                                      "Release"}));
}

}  // namespace
}  // namespace dbupgrade
