// The check's findings as text for a person and as JSON for tools, both in
// UTF-8.
#ifndef DBUPGRADE_CHECK_REPORT_H_
#define DBUPGRADE_CHECK_REPORT_H_

#include <string>
#include <string_view>

#include "check/client_check.h"

namespace dbupgrade::check {

// GBK bytes as UTF-8.  Characters outside the program's own texts (the only
// ones it knows) and stray bytes are written as \xNN.
std::string GbkToUtf8(std::string_view gbk);

std::string TextReport(const FolderReport& report);
std::string JsonReport(const FolderReport& report);

// The program: dbupgrade-check [--json] [FOLDER]; returns the exit status.
int Main(int argc, char** argv);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPORT_H_
