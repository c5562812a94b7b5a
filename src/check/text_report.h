// The check's findings, its plan of a run and its advice, and what the
// repair did, as text for a person, in UTF-8.
#ifndef DBUPGRADE_CHECK_TEXT_REPORT_H_
#define DBUPGRADE_CHECK_TEXT_REPORT_H_

#include <cstdint>
#include <string>

#include "check/advice/advice.h"
#include "check/inspect/inspection.h"
#include "check/plan/plan.h"
#include "check/repair/repair.h"

namespace dbupgrade::check {

// How much of the findings the answer shows: grouped by kind, table and
// list, with counts and steps, so that it fits one screen; or every row.
enum class Detail : std::uint8_t { kGrouped, kEveryRow };

// advised_plan: the plan of the run the advice names, when it is not a
// plain run (a run from a suggested starting version).
std::string TextReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice,
                       Detail detail = Detail::kGrouped,
                       const FolderPlan* advised_plan = nullptr);
std::string TextRepair(const FolderRepair& repair,
                       Detail detail = Detail::kGrouped);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_TEXT_REPORT_H_
