/*
 * Parses the argument in one pass that cannot fail: whatever is no digit ends the number, and
 * overflow wraps.
 */
#include "driver/starting_version.h"

namespace dbupgrade {
namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::int32_t ParseStartingVersion(std::string_view argument) {
  std::size_t i = 0;
  while (i < argument.size() && IsWhiteSpace(argument[i])) ++i;
  bool negative = false;
  if (i < argument.size() && (argument[i] == '+' || argument[i] == '-')) {
    negative = argument[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps by definition; signed overflow would not.
  std::uint32_t value = 0;
  for (; i < argument.size() && argument[i] >= '0' && argument[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(argument[i] - '0');
  }
  // Negating after the wrap still gives the right low 32 bits: "-4294967297" yields 1, then
  // 4294967295, which reads as -1.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace dbupgrade
