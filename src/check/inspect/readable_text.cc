#include "check/inspect/readable_text.h"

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

// The length of the UTF-8 character that starts at text[at], or 0 when the
// bytes there are none: a stray continuation byte, a cut sequence, an
// overlong form, a surrogate or a value past U+10FFFF.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[at + i]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
  std::string utf8;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8Length(bytes, at);
    if (length == 0) {
      AppendEscaped(bytes.substr(at, 1), &utf8);
      ++at;
    } else {
      utf8 += bytes.substr(at, length);
      at += length;
    }
  }
  return utf8;
}

std::string WithControlsEscaped(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    const bool c1 = byte == 0xC2 && at + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[at + 1]) <= 0x9F;
    if (c1) {
      const auto code = static_cast<unsigned char>(utf8[++at]);
      shown += "\\u00";
      shown += kHex[code >> 4];
      shown += kHex[code & 0xF];
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(utf8.substr(at, 1), &shown);
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

std::string ReadableText(std::string_view gbk) {
  if (Result<std::string> whole = platform::GbkToUtf8(gbk); whole.ok()) {
    return std::move(whole).value();
  }
  std::string utf8;
  for (std::size_t at = 0; at < gbk.size();) {
    const std::string_view character = gbk.substr(at, CharacterLength(gbk, at));
    if (static_cast<unsigned char>(character[0]) < 0x80) {
      utf8 += character;
    } else if (const Result<std::string> converted =
                   platform::GbkToUtf8(character);
               converted.ok()) {
      utf8 += *converted;
    } else {
      AppendEscaped(character, &utf8);
    }
    at += character.size();
  }
  return utf8;
}

}  // namespace dbupgrade::check
