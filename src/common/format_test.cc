/*
 * Pins down the substitution rules at their edges: one replacement, exact bytes and the full
 * number range.
 */
#include "common/format.h"

#include <gtest/gtest.h>

namespace dbupgrade {
namespace {

TEST(FormatTest, TextIsInsertedOnceAndNeverReadAsAFormat) {
  EXPECT_EQ(FormatWithText("\n Execute sql fail: [%s]", "delete from arpos;"),
            "\n Execute sql fail: [delete from arpos;]");
  // Neither the conversions inside the inserted text nor the format's second %s are filled.
  EXPECT_EQ(FormatWithText("[%s] %s", "a%sb%d"), "[a%sb%d] %s");
  EXPECT_EQ(FormatWithText("no conversion", "x"), "no conversion");
  EXPECT_EQ(FormatWithText("%s", std::string_view("a\0b", 3)),
            std::string("a\0b", 3));
}

TEST(FormatTest, NumberIsSignedDecimal) {
  EXPECT_EQ(FormatWithNumber("set dbversion=%d;", 145), "set dbversion=145;");
  // Written as a subtraction because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(FormatWithNumber("%d", -2147483647 - 1), "-2147483648");
  EXPECT_EQ(FormatWithNumber("idx=%d and %d", 0), "idx=0 and %d");
}

}  // namespace
}  // namespace dbupgrade
