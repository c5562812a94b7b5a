// The check's findings and its plan of a run, as text for a person and as
// JSON for tools, both in UTF-8.
#ifndef DBUPGRADE_CHECK_REPORT_H_
#define DBUPGRADE_CHECK_REPORT_H_

#include <string>
#include <string_view>

#include "check/client_check.h"
#include "check/plan.h"

namespace dbupgrade::check {

std::string TextReport(const FolderReport& report, const FolderPlan& plan);
std::string JsonReport(const FolderReport& report, const FolderPlan& plan);

struct FolderRepair;
std::string TextRepair(const FolderRepair& repair);
std::string JsonRepair(const FolderRepair& repair);

// The program: dbupgrade-check [--json] [--repair] [FOLDER]; returns the
// exit status.
int Main(int argc, char** argv);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPORT_H_
