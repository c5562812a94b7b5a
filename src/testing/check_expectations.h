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
    std::string reason;
    std::optional<check::Expectations> derived =
        check::DeriveExpectations(&reason);
    EXPECT_TRUE(derived.has_value()) << reason;
    return derived.value_or(check::Expectations{});
  }();
  return expected;
}

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_CHECK_EXPECTATIONS_H_
