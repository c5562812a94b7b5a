#include "check/inspect/readable_text.h"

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

// Text from a database or a file name, shown on a terminal, can neither end
// a line of the answer nor send the terminal a command: every control
// character shows escaped, and every other character as it is.
TEST(WithControlsEscapedTest, ControlCharactersShowEscaped) {
  struct Case {
    std::string utf8;
    std::string shown;
  };
  for (const Case& c : {
           Case{"一\nsummary: forged", "一\\nsummary: forged"},
           Case{"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
           Case{"a\rb\tc\x7f", "a\\rb\\tc\\x7f"},
           Case{std::string("nul\0end", 7), "nul\\x00end"},
           Case{"\xc2\x9b" "31m", "\\u009b31m"},  // C1 CSI, as UTF-8
           Case{"最低价 € é \xc2\xa0", "最低价 € é \xc2\xa0"},
       }) {
    EXPECT_EQ(WithControlsEscaped(c.utf8), c.shown);
  }
}

// A folder's name is bytes on Linux: a copy of a Chinese folder may carry
// GBK bytes.  Whatever they are, the result is UTF-8 that any reader takes.
TEST(ValidUtf8Test, KeepsUtf8AndEscapesEveryOtherByte) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  for (const Case& c : {
           Case{"/tmp/交易 клиент", "/tmp/交易 клиент"},
           Case{"/tmp/\xc9\xee\xdb\xda", "/tmp/\\xc9\\xee\\xdb\\xda"},
           // A cut sequence, a stray continuation byte, an overlong form,
           // a surrogate and a value past U+10FFFF are each no character.
           Case{"a\xe4\xba", "a\\xe4\\xba"},
           Case{"\x80z", "\\x80z"},
           Case{"\xc0\xaf", "\\xc0\\xaf"},
           Case{"\xed\xa0\x80", "\\xed\\xa0\\x80"},
           Case{"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
           Case{"\xf0\x9f\x99\x82", "\xf0\x9f\x99\x82"},
       }) {
    EXPECT_EQ(ValidUtf8(c.bytes), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace dbupgrade::check
