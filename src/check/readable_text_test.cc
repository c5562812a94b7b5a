#include "check/readable_text.h"

#include <gtest/gtest.h>

#include "testing/encoding.h"

namespace dbupgrade::check {
namespace {

TEST(ReadableTextTest, AnyGbkTextReadsAsItsCharacters) {
  // Names and product texts are the user's and the client's own: none of
  // these characters is one the upgrade's texts use.
  for (const char* utf8 : {"套利编号", "期货版 6.3", "€ 1", "ASCII only", ""}) {
    EXPECT_EQ(ReadableText(testing::Utf8ToGbk(utf8)), utf8);
  }
}

TEST(ReadableTextTest, BytesThatAreNoCharacterShowAsEscapes) {
  struct Case {
    std::string gbk;
    std::string shown;
  };
  for (const Case& c : {
           // A lead byte cut off before a digit: the digit stays.
           Case{"\xcc" "1", "\\xcc1"},
           Case{testing::Utf8ToGbk("套") + "\xcc", "套\\xcc"},
           // A lead and a trail byte that name no character: the trail
           // byte in the ASCII range is not shown as a letter.
           Case{"X\xa1\x41Y", "X\\xa1\\x41Y"},
           Case{"\xff", "\\xff"},
       }) {
    EXPECT_EQ(ReadableText(c.gbk), c.shown);
  }
}

}  // namespace
}  // namespace dbupgrade::check
