// The lines of the text answers.  Every line passes through here, so that a
// control character in text from a database or a file name shows escaped
// instead of ending the line or commanding the terminal.
#ifndef DBUPGRADE_CHECK_ANSWER_LINES_H_
#define DBUPGRADE_CHECK_ANSWER_LINES_H_

#include <string>
#include <string_view>
#include <vector>

#include "check/inspect/readable_text.h"

namespace dbupgrade::check {

inline void AddLine(std::string* text, std::string_view line) {
  *text += WithControlsEscaped(line);
  *text += '\n';
}

inline void AddLines(std::string* text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) AddLine(text, line);
}

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ANSWER_LINES_H_
