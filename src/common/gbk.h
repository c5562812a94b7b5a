// Statement and message texts are GBK (code page 936) byte strings.  The
// source keeps them readable as UTF-8 literals, and the _gbk literal operator
// turns each one into its GBK bytes while compiling, whatever the compiler's
// own execution character set:
//
//   const char* text = u8"软件正在操作,请勿关闭!\n"_gbk;
//
// Only the characters in kGbkCodes can be converted; any other non-ASCII
// character stops the build, so a text can never be sent with wrong bytes.
#ifndef DBUPGRADE_COMMON_GBK_H_
#define DBUPGRADE_COMMON_GBK_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace dbupgrade {

struct GbkCode {
  char32_t code_point;
  std::uint16_t gbk;  // lead byte in the high 8 bits
};

// Every Chinese character that the program's texts use, in code point order.
inline constexpr GbkCode kGbkCodes[] = {
    {U'一', 0xD2BB}, {U'买', 0xC2F2}, {U'二', 0xB6FE}, {U'于', 0xD3DA},
    {U'亏', 0xBFF7}, {U'交', 0xBDBB}, {U'仓', 0xB2D6}, {U'件', 0xBCFE},
    {U'价', 0xBCDB}, {U'低', 0xB5CD}, {U'体', 0xCCE5}, {U'作', 0xD7F7},
    {U'值', 0xD6B5}, {U'停', 0xCDA3}, {U'关', 0xB9D8}, {U'勿', 0xCEF0},
    {U'单', 0xB5A5}, {U'卖', 0xC2F4}, {U'参', 0xB2CE}, {U'发', 0xB7A2},
    {U'号', 0xBAC5}, {U'合', 0xBACF}, {U'名', 0xC3FB}, {U'后', 0xBAF3},
    {U'在', 0xD4DA}, {U'地', 0xB5D8}, {U'均', 0xBEF9}, {U'型', 0xD0CD},
    {U'委', 0xCEAF}, {U'实', 0xCAB5}, {U'对', 0xB6D4}, {U'展', 0xD5B9},
    {U'市', 0xCAD0}, {U'幅', 0xB7F9}, {U'平', 0xC6BD}, {U'开', 0xBFAA},
    {U'式', 0xCABD}, {U'态', 0xCCAC}, {U'情', 0xC7E9}, {U'成', 0xB3C9},
    {U'托', 0xCDD0}, {U'报', 0xB1A8}, {U'持', 0xB3D6}, {U'操', 0xB2D9},
    {U'收', 0xCAD5}, {U'数', 0xCAFD}, {U'新', 0xD0C2}, {U'时', 0xCAB1},
    {U'昨', 0xD7F2}, {U'曲', 0xC7FA}, {U'更', 0xB8FC}, {U'最', 0xD7EE},
    {U'期', 0xC6DA}, {U'本', 0xB1BE}, {U'权', 0xC8A8}, {U'条', 0xCCF5},
    {U'标', 0xB1EA}, {U'格', 0xB8F1}, {U'模', 0xC4A3}, {U'正', 0xD5FD},
    {U'涨', 0xD5C7}, {U'状', 0xD7B4}, {U'理', 0xC0ED}, {U'的', 0xB5C4},
    {U'盈', 0xD3AF}, {U'盘', 0xC5CC}, {U'相', 0xCFE0}, {U'笔', 0xB1CA},
    {U'第', 0xB5DA}, {U'算', 0xCBE3}, {U'类', 0xC0E0}, {U'约', 0xD4BC},
    {U'线', 0xCFDF}, {U'组', 0xD7E9}, {U'结', 0xBDE1}, {U'编', 0xB1E0},
    {U'腿', 0xCDC8}, {U'虚', 0xD0E9}, {U'行', 0xD0D0}, {U'触', 0xB4A5},
    {U'认', 0xC8CF}, {U'论', 0xC2DB}, {U'请', 0xC7EB}, {U'货', 0xBBF5},
    {U'跌', 0xB5F8}, {U'软', 0xC8ED}, {U'追', 0xD7B7}, {U'逐', 0xD6F0},
    {U'量', 0xC1BF}, {U'闭', 0xB1D5}, {U'间', 0xBCE4}, {U'额', 0xB6EE},
    {U'高', 0xB8DF}, {U'黑', 0xBADA}, {U'默', 0xC4AC},
};

namespace gbk_detail {

template <std::size_t N>
struct Utf8Literal {
  char8_t bytes[N]{};
  constexpr Utf8Literal(const char8_t (&text)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
};

// Not constexpr-evaluable on purpose: reaching it in a constant expression
// makes the build fail at the offending text.
inline void CharacterHasNoGbkCode() {}

constexpr std::uint16_t LookUpGbk(char32_t code_point) {
  for (const GbkCode& code : kGbkCodes) {
    if (code.code_point == code_point) return code.gbk;
  }
  CharacterHasNoGbkCode();
  return 0;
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
    if (length == 0) CharacterHasNoGbkCode();
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) |
                   (static_cast<unsigned char>(Text.bytes[i + k]) & 0x3F);
    }
    const std::uint16_t gbk = LookUpGbk(code_point);
    out[written++] = static_cast<char>(gbk >> 8);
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
