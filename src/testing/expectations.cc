#include "testing/expectations.h"

#include <gtest/gtest.h>

namespace dbupgrade::testing {

void ExpectComponentNotBound(const ProgramResult& result) {
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("orvexdb.dll"), std::string::npos)
      << result.errors;
  EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1)
      << "one line: " << result.errors;
}

}  // namespace dbupgrade::testing
