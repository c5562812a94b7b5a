/*
 * Both public functions splice through one helper that copies the bytes around the conversion
 * unchanged and never rescans the inserted value.
 */
#include "common/format.h"

namespace dbupgrade {
namespace {

std::string Substitute(std::string_view format, std::string_view conversion,
                       std::string_view value) {
  const std::size_t at = format.find(conversion);
  // Without the conversion the format comes back whole and the value is dropped.
  if (at == std::string_view::npos) return std::string(format);
  std::string result;
  result.reserve(format.size() - conversion.size() + value.size());
  result.append(format.substr(0, at));
  result.append(value);
  result.append(format.substr(at + conversion.size()));
  return result;
}

}  // namespace

std::string FormatWithText(std::string_view format, std::string_view text) {
  return Substitute(format, "%s", text);
}

// When a format takes both, fill the number first: inserted text may itself hold "%d".
std::string FormatWithNumber(std::string_view format, std::int32_t number) {
  return Substitute(format, "%d", std::to_string(number));
}

}  // namespace dbupgrade
