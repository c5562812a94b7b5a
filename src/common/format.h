// The console texts and built statements are printf-style formats with a
// single conversion.  Filling it by plain substitution keeps the bytes of the
// inserted text exact (a "%" inside a statement is never read as a
// conversion) and needs no buffer of fixed size.
#ifndef DBUPGRADE_COMMON_FORMAT_H_
#define DBUPGRADE_COMMON_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dbupgrade {

// The format with its first "%s" replaced by text.
std::string FormatWithText(std::string_view format, std::string_view text);

// The format with its first "%d" replaced by the number in signed decimal.
std::string FormatWithNumber(std::string_view format, std::int32_t number);

// Text between two of a quote, each one inside doubled: how SQL writes a
// text (') and a name (").  That is enough in GBK too: a GBK trail byte
// lies in 0x40..0xFE and is never 0x27 or 0x22, so a quote byte is always
// a quote and never the second half of a character.
std::string SqlQuoted(std::string_view text, char quote);

// The text as an SQL text literal, in single quotes.
inline std::string SqlTextLiteral(std::string_view text) {
  return SqlQuoted(text, '\'');
}

// A name as an SQL identifier, in double quotes.
inline std::string QuotedName(std::string_view name) {
  return SqlQuoted(name, '"');
}

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_FORMAT_H_
