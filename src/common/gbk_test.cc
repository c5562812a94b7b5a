/*
 * Checks the GBK table in both directions against the system's converter, then its order, then the
 * text literal that turns UTF-8 into GBK. Utf8Of and BytesOf bring a code point and a table entry
 * into the byte strings that the converter takes and gives.
 */
#include "common/gbk.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "testing/encoding.h"

namespace dbupgrade {
namespace {

// Three bytes are the longest form made here, so callers stay below 0x10000. For 0x4E2D the last
// branch gives E4 B8 AD.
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

// A code up to 0xFF is a single byte; a larger one goes high byte first, so 0xCEAF becomes CE AF.
std::string BytesOf(const GbkCode& code) {
  if (code.gbk <= 0xFF) return std::string(1, static_cast<char>(code.gbk));
  return {static_cast<char>(code.gbk >> 8), static_cast<char>(code.gbk & 0xFF)};
}

// The table is GBK as the system's converter has it, whole: every code
// point it converts is there with the same bytes, and nothing else is.
TEST(GbkTest, TableHoldsEveryCharacterTheSystemsConverterHas) {
  std::size_t at = 0;
  std::size_t converted = 0;
  for (char32_t code_point = 0x80; code_point < 0x10000; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    std::string expected;
    try {
      expected = testing::Utf8ToGbk(Utf8Of(code_point));
    } catch (const std::runtime_error&) {
      continue;  // not a character of GBK
    }
    ++converted;
    // Both sides ascend, so one pass is enough. Entries that the converter lacks are stepped over
    // here and show up in the count below.
    while (at < std::size(kGbkCodes) && kGbkCodes[at].code_point < code_point) {
      ++at;
    }
    // Stops the test before the next line would read past the table.
    ASSERT_LT(at, std::size(kGbkCodes));
    ASSERT_EQ(kGbkCodes[at].code_point, code_point)
        << "U+" << std::hex << static_cast<unsigned>(code_point)
        << " is missing";
    EXPECT_EQ(BytesOf(kGbkCodes[at]), expected)
        << "U+" << std::hex << static_cast<unsigned>(code_point);
  }
  EXPECT_EQ(converted, std::size(kGbkCodes));
  // Without a floor, a converter that refused nearly everything would agree with an equally short
  // table.
  EXPECT_GT(converted, 21000u);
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
  // Characters no step uses yet, the one-byte euro sign among them.
  EXPECT_EQ(std::string(u8"备注 € 齉"_gbk), testing::Utf8ToGbk("备注 € 齉"));
}

}  // namespace
}  // namespace dbupgrade
