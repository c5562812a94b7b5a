/*
 * Checks ParseStartingVersion against a table of arguments and expected numbers, one test per row,
 * covering white space, signs, stray characters and wrap-around.
 */
#include "driver/starting_version.h"

#include <gtest/gtest.h>

#include <string>

namespace dbupgrade {
namespace {

struct Case {
  std::string argument;
  std::int32_t expected;
};

// GoogleTest finds this through the namespace of Case, so the two must stay together; without it a
// failing row would print as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << '"' << c.argument << "\" -> " << c.expected;
}

class ParseStartingVersionTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseStartingVersionTest, ReadsLikeTheClient) {
  EXPECT_EQ(ParseStartingVersion(GetParam().argument), GetParam().expected)
      << "argument \"" << GetParam().argument << "\"";
}

// The wrapped values are remainders modulo 4294967296: 99999999999 less 23 times that is
// 1215752191.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStartingVersionTest,
    ::testing::Values(
        Case{"130", 130}, Case{"", 0}, Case{"abc", 0}, Case{"-1", -1},
        Case{"  +135xyz", 135}, Case{"4294967297", 1},
        // white space: blank and 9 to 13, nothing else
        Case{"\t\n\v\f\r 7", 7}, Case{"\x1f" "7", 0}, Case{"\xa0" "7", 0},
        // one sign only, directly before the digits
        Case{"+-5", 0}, Case{"--5", 0}, Case{"- 5", 0}, Case{"+", 0},
        Case{"-0", 0}, Case{"12a34", 12}, Case{"0x1F", 0}, Case{"007", 7},
        // 32-bit wrap-around, both signs
        Case{"2147483647", 2147483647},
        Case{"2147483648", -2147483647 - 1},
        Case{"-2147483648", -2147483647 - 1},
        Case{"4294967295", -1}, Case{"4294967296", 0},
        Case{"-4294967297", -1}, Case{"99999999999", 1215752191},
        Case{"18446744073709551617", 1}));

}  // namespace
}  // namespace dbupgrade
