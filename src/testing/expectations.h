// Checks shared by several test files.  Fixtures that make files and run
// programs live elsewhere and do not depend on the test framework.
#ifndef DBUPGRADE_TESTING_EXPECTATIONS_H_
#define DBUPGRADE_TESTING_EXPECTATIONS_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "arbdb/arbitrage_upgrade.h"
#include "maindb/main_catalogue.h"
#include "orvexdb/orvexdb.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/sample_client.h"

namespace dbupgrade::testing {

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// How often part stands in text.
inline std::size_t CountOf(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The target versions as a database holds them, for tests that mean "the
// target version" and should not change when a step is added.
inline std::string MainTarget() {
  return std::to_string(MainDatabase().target_version);
}
inline std::string ArbitrageTarget() {
  return std::to_string(ArbitrageDatabase().target_version);
}

// A test with a fresh copy of the bundled sample client in `client`.
// Inline, for the test targets that know where the sample lies.
class SampleClientTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path()); }
  TemporaryDirectory client;
};

// The list columns that one run of the program adds to the sample: the
// rows that a second run from the start inserts again.
std::size_t ListColumnsOneRunAdds();

// A run of dbupgrade that could not bind its component: status 1, nothing
// on standard output, one line naming the library on standard error.
void ExpectComponentNotBound(const ProgramResult& result);

// A database of the real component, opened on an existing file as the
// program opens it.  Inline, so that only the tests that call it need to
// link the component.
inline orvexdb::Database* OpenThroughComponent(const std::string& path) {
  orvexdb::Database* database = CreateOrvexDB();
  EXPECT_EQ(database->Open(path.c_str(), orvexdb::kModeDefault,
                           orvexdb::kOpenReadWrite),
            orvexdb::kOk)
      << path;
  return database;
}

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_EXPECTATIONS_H_
