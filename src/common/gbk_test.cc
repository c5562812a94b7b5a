#include "common/gbk.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/encoding.h"

namespace dbupgrade {
namespace {

std::string Utf8Of(char32_t code_point) {
  std::string utf8;
  if (code_point < 0x80) {
    utf8 += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    utf8 += static_cast<char>(0xC0 | (code_point >> 6));
    utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    utf8 += static_cast<char>(0xE0 | (code_point >> 12));
    utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return utf8;
}

TEST(GbkTest, EveryTableEntryMatchesTheSystemsGbkConverter) {
  for (const GbkCode& code : kGbkCodes) {
    const std::string expected = testing::Utf8ToGbk(Utf8Of(code.code_point));
    const std::string actual{static_cast<char>(code.gbk >> 8),
                             static_cast<char>(code.gbk & 0xFF)};
    EXPECT_EQ(actual, expected) << "U+" << std::hex
                                << static_cast<unsigned>(code.code_point);
  }
}

TEST(GbkTest, TableIsInCodePointOrderWithoutRepeats) {
  for (std::size_t i = 1; i < std::size(kGbkCodes); ++i) {
    EXPECT_LT(kGbkCodes[i - 1].code_point, kGbkCodes[i].code_point) << i;
  }
}

TEST(GbkTest, LiteralKeepsAsciiAndConvertsChineseInPlace) {
  EXPECT_STREQ(u8"select name,idx from listcolumns;"_gbk,
               "select name,idx from listcolumns;");
  EXPECT_EQ(std::string(u8"'委托价格'"_gbk),
            "'\xce\xaf\xcd\xd0\xbc\xdb\xb8\xf1'");
  EXPECT_EQ(std::string(u8"Black-Scholes模型"_gbk),
            testing::Utf8ToGbk("Black-Scholes模型"));
  EXPECT_STREQ(u8""_gbk, "");
}

}  // namespace
}  // namespace dbupgrade
