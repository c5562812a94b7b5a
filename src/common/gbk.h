// Statement and message texts are GBK (code page 936) byte strings.  The
// source keeps them readable as UTF-8 literals, and the _gbk literal operator
// turns each one into its GBK bytes while compiling, whatever the compiler's
// own execution character set:
//
//   const char* text = u8"软件正在操作,请勿关闭!\n"_gbk;
//
// kGbkCodes (gbk_table.h, made from the system's converter) holds every
// character of GBK, so any caption can be written; a character that GBK
// does not have stops the build, so a text can never be sent with wrong
// bytes.
#ifndef DBUPGRADE_COMMON_GBK_H_
#define DBUPGRADE_COMMON_GBK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "common/gbk_table.h"

namespace dbupgrade {

namespace gbk_detail {

template <std::size_t N>
struct Utf8Literal {
  char8_t bytes[N]{};
  constexpr Utf8Literal(const char8_t (&text)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
};

// Not constexpr-evaluable on purpose: reaching it in a constant expression
// makes the build fail at the offending text, with this name in the error.
inline void TextHoldsACharacterThatGbkDoesNotHave() {}
inline void TextIsNotUtf8() {}

// The table is in code point order.
constexpr std::uint16_t LookUpGbk(char32_t code_point) {
  std::size_t low = 0;
  std::size_t high = std::size(kGbkCodes);
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (kGbkCodes[middle].code_point < code_point) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == std::size(kGbkCodes) || kGbkCodes[low].code_point != code_point) {
    TextHoldsACharacterThatGbkDoesNotHave();
  }
  return kGbkCodes[low].gbk;
}

// Length of the UTF-8 sequence that starts with this byte; 0 if it cannot
// start one.
constexpr std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

template <Utf8Literal Text>
constexpr auto EncodeGbk() {
  constexpr std::size_t kSize = sizeof(Text.bytes);
  std::array<char, kSize> out{};
  std::size_t written = 0;
  std::size_t i = 0;
  while (i + 1 < kSize) {  // the last byte is the literal's NUL
    const auto lead = static_cast<unsigned char>(Text.bytes[i]);
    const std::size_t length = SequenceLength(lead);
    if (length == 1) {
      out[written++] = static_cast<char>(lead);
      ++i;
      continue;
    }
    if (length == 0) TextIsNotUtf8();
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) |
                   (static_cast<unsigned char>(Text.bytes[i + k]) & 0x3F);
    }
    const std::uint16_t gbk = LookUpGbk(code_point);
    if (gbk > 0xFF) out[written++] = static_cast<char>(gbk >> 8);
    out[written++] = static_cast<char>(gbk & 0xFF);
    i += length;
  }
  return out;  // zero-filled behind the text, so it ends with a NUL
}

template <Utf8Literal Text>
inline constexpr auto kEncoded = EncodeGbk<Text>();

}  // namespace gbk_detail

template <gbk_detail::Utf8Literal Text>
constexpr const char* operator""_gbk() {
  return gbk_detail::kEncoded<Text>.data();
}

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_GBK_H_
