// Texts read from a client's database are GBK bytes, and anything a user or
// the client wrote: shown to a person, they become UTF-8 through the
// system's own converter, and whatever is no GBK character shows as \xNN.
#ifndef DBUPGRADE_CHECK_INSPECT_READABLE_TEXT_H_
#define DBUPGRADE_CHECK_INSPECT_READABLE_TEXT_H_

#include <string>
#include <string_view>

namespace dbupgrade::check {

std::string ReadableText(std::string_view gbk);

// Text that should be UTF-8 and may not be, such as a folder's name on a
// system that stores names as bytes: each byte that is no part of a UTF-8
// character shows as \xNN, so that the result is always UTF-8.
std::string ValidUtf8(std::string_view bytes);

// UTF-8 text as a line of the text answer shows it: control characters
// (C0, DEL and C1), which would end the line, move the cursor, clear the
// screen or retitle the window, shown escaped instead (\n, \x1b,
// \u009b), so that text from a database or a file name can neither forge
// lines of the answer nor command the terminal.  The JSON carries the text
// exactly; only the text answer passes through this.
std::string WithControlsEscaped(std::string_view utf8);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_READABLE_TEXT_H_
