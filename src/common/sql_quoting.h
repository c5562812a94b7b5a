// How a name or a text is written into SQL, for every room that builds
// statements: the upgrade, the support tool and the salvage.  It is all in
// this header, so that a room that links none of the others (the salvage)
// quotes by the same rule.
#ifndef DBUPGRADE_COMMON_SQL_QUOTING_H_
#define DBUPGRADE_COMMON_SQL_QUOTING_H_

#include <string>
#include <string_view>

namespace dbupgrade {

// Text between two of a quote, each one inside doubled: how SQL writes a
// text (') and a name (").  That is enough in GBK too: a GBK trail byte
// lies in 0x40..0xFE and is never 0x27 or 0x22, so a quote byte is always
// a quote and never the second half of a character.
inline std::string SqlQuoted(std::string_view text, char quote) {
  std::string quoted(1, quote);
  for (const char c : text) {
    quoted += c;
    if (c == quote) quoted += quote;
  }
  return quoted + quote;
}

// The text as an SQL text literal, in single quotes.
inline std::string SqlTextLiteral(std::string_view text) {
  return SqlQuoted(text, '\'');
}

// A name as an SQL identifier, in double quotes.
inline std::string QuotedName(std::string_view name) {
  return SqlQuoted(name, '"');
}

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_SQL_QUOTING_H_
