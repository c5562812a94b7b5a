// What the upgrade catalogues expect of a database, derived once for the
// tests of dbupgrade-check that call it in their own process, and each
// database's part of the folder's records by its description.
#ifndef DBUPGRADE_TESTING_CHECK_EXPECTATIONS_H_
#define DBUPGRADE_TESTING_CHECK_EXPECTATIONS_H_

#include <gtest/gtest.h>

#include <string>

#include "check/inspect/databases.h"

namespace dbupgrade::testing {

inline const check::Expectations& DerivedExpectations() {
  static const check::Expectations expected = [] {
    Result<check::Expectations> derived = check::DeriveExpectations();
    EXPECT_TRUE(derived.ok()) << derived.why();
    return derived.ok() ? std::move(derived).value() : check::Expectations{};
  }();
  return expected;
}

// One database as the check knows it.
inline const check::KnownDatabase& Known(const DatabaseDescription& database) {
  return DerivedExpectations().at(check::IndexOf(database));
}

// A database's part of a folder's record: its report, plan, tried or done
// repair.
template <typename Part>
const Part& Of(const std::vector<Part>& parts,
               const DatabaseDescription& database) {
  return parts.at(check::IndexOf(database));
}

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_CHECK_EXPECTATIONS_H_
