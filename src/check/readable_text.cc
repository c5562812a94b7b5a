#include "check/readable_text.h"

#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

void AppendEscaped(std::string_view bytes, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *out += "\\x";
    *out += kHex[byte >> 4];
    *out += kHex[byte & 0xF];
  }
}

// The length of the GBK character that starts at text[at]: two for a lead
// byte followed by a trail byte, else one.  A lone lead byte is one byte
// that no converter takes, so the byte after it is read on its own: a
// broken character never swallows the ASCII letter behind it.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x81 || lead == 0xFF || at + 1 >= text.size()) return 1;
  const auto trail = static_cast<unsigned char>(text[at + 1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

}  // namespace

std::string ReadableText(std::string_view gbk) {
  std::string utf8;
  if (platform::ConvertGbkToUtf8(gbk, &utf8)) return utf8;
  utf8.clear();
  for (std::size_t at = 0; at < gbk.size();) {
    const std::string_view character = gbk.substr(at, CharacterLength(gbk, at));
    std::string converted;
    if (static_cast<unsigned char>(character[0]) < 0x80) {
      utf8 += character;
    } else if (platform::ConvertGbkToUtf8(character, &converted)) {
      utf8 += converted;
    } else {
      AppendEscaped(character, &utf8);
    }
    at += character.size();
  }
  return utf8;
}

}  // namespace dbupgrade::check
