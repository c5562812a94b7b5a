// What the upgrade catalogues expect of a database, derived once for the
// tests of dbupgrade-check that call it in their own process.
#ifndef DBUPGRADE_TESTING_CHECK_EXPECTATIONS_H_
#define DBUPGRADE_TESTING_CHECK_EXPECTATIONS_H_

#include <gtest/gtest.h>

#include <string>

#include "check/inspect/inspection.h"

namespace dbupgrade::testing {

inline const check::Expectations& DerivedExpectations() {
  static const check::Expectations expected = [] {
    Result<check::Expectations> derived = check::DeriveExpectations();
    EXPECT_TRUE(derived.ok()) << derived.why();
    return derived.ok() ? std::move(derived).value() : check::Expectations{};
  }();
  return expected;
}

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_CHECK_EXPECTATIONS_H_
