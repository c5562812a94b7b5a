// Checks shared by several test files.  Fixtures that make files and run
// programs live elsewhere and do not depend on the test framework.
#ifndef DBUPGRADE_TESTING_EXPECTATIONS_H_
#define DBUPGRADE_TESTING_EXPECTATIONS_H_

#include <gtest/gtest.h>

#include <string>

#include "orvexdb/orvexdb.h"
#include "testing/process.h"

namespace dbupgrade::testing {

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
