// The check's findings, its plan of a run and its advice, and what the
// repair did, as text for a person, in UTF-8: the short answer, then the
// details.
#ifndef DBUPGRADE_CHECK_ANSWER_TEXT_ANSWER_H_
#define DBUPGRADE_CHECK_ANSWER_TEXT_ANSWER_H_

#include <string>

#include "check/advice/advice.h"
#include "check/findings/findings.h"
#include "check/plan/plan.h"
#include "check/repair/repair.h"

namespace dbupgrade::check {

// advised_plan: the plan of the run the advice names, when it is not a
// plain run (a run from a suggested starting version).
std::string TextReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice,
                       Detail detail = Detail::kGrouped,
                       const FolderPlan* advised_plan = nullptr);
std::string TextRepair(const FolderRepair& repair,
                       Detail detail = Detail::kGrouped);
// The short answer alone, of a folder that could be read: each database's
// verdict, why the advice is what it is, and the next step.
std::string TextShortAnswer(const FolderReport& report, const FolderPlan& plan,
                            const FolderAdvice& advice);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ANSWER_TEXT_ANSWER_H_
