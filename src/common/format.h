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

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_FORMAT_H_
