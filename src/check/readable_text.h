// Texts read from a client's database are GBK bytes, and anything a user or
// the client wrote: shown to a person, they become UTF-8 through the
// system's own converter, and whatever is no GBK character shows as \xNN.
#ifndef DBUPGRADE_CHECK_READABLE_TEXT_H_
#define DBUPGRADE_CHECK_READABLE_TEXT_H_

#include <string>
#include <string_view>

namespace dbupgrade::check {

std::string ReadableText(std::string_view gbk);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_READABLE_TEXT_H_
