#ifndef DBUPGRADE_TESTING_COMPONENT_DATABASE_H_
#define DBUPGRADE_TESTING_COMPONENT_DATABASE_H_

#include <gtest/gtest.h>

#include <string>

#include "orvexdb/orvexdb.h"

namespace dbupgrade::testing {

// A database of the real component, opened on an existing file as the
// program opens it.  Tests that use this link the component.
inline orvexdb::Database* OpenThroughComponent(const std::string& path) {
  orvexdb::Database* database = CreateOrvexDB();
  EXPECT_EQ(database->Open(path.c_str(), orvexdb::kModeDefault,
                           orvexdb::kOpenReadWrite),
            orvexdb::kOk)
      << path;
  return database;
}

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_COMPONENT_DATABASE_H_
