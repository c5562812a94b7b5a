// The check's findings, its plan of a run and its advice, and what the
// repair did, as text for a person, in UTF-8.
#ifndef DBUPGRADE_CHECK_TEXT_REPORT_H_
#define DBUPGRADE_CHECK_TEXT_REPORT_H_

#include <string>

#include "check/advice/advice.h"
#include "check/inspect/inspection.h"
#include "check/plan/plan.h"
#include "check/repair/repair.h"

namespace dbupgrade::check {

std::string TextReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice);
std::string TextRepair(const FolderRepair& repair);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_TEXT_REPORT_H_
