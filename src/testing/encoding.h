// Conversion between UTF-8 and GBK through the C library's iconv, so that
// fixtures and expected outputs can be kept readable and still be compared
// byte for byte with what the program sends and prints.
#ifndef DBUPGRADE_TESTING_ENCODING_H_
#define DBUPGRADE_TESTING_ENCODING_H_

#include <string>
#include <string_view>

namespace dbupgrade::testing {

// Throw std::runtime_error on text that cannot be converted.
std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_ENCODING_H_
