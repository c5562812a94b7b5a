/*
 * Both conversions go through one helper that opens an iconv converter, turns the whole text in a
 * single call and closes it again, so nothing is kept between calls.
 */
#include "testing/encoding.h"

#include <errno.h>
#include <iconv.h>

#include <stdexcept>
#include <vector>

namespace dbupgrade::testing {
namespace {

std::string Convert(std::string_view text, const char* from, const char* to) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert ") + from +
                             " to " + to);
  }
  std::vector<char> input(text.begin(), text.end());
  // Two GBK bytes become at most three in UTF-8, and the other way text does not grow, so this
  // room is enough: 4 GBK bytes get 24 and need at most 6.
  std::vector<char> output(text.size() * 2 + 16);
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  // Kept before iconv_close, which may change errno.
  const int error = errno;
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) {
    throw std::runtime_error(std::string("text is not valid ") + from +
                             " (errno " + std::to_string(error) + ")");
  }
  return std::string(output.data(), output.size() - out_left);
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  return Convert(utf8, "UTF-8", "GBK");
}

std::string GbkToUtf8(std::string_view gbk) {
  return Convert(gbk, "GBK", "UTF-8");
}

}  // namespace dbupgrade::testing
