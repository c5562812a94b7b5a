// The details of the text answer: each database with its version, what
// lies beside it, its findings and the plan of the advised run, then the
// advice's own lines and the summary.
#ifndef DBUPGRADE_CHECK_ANSWER_DETAILS_H_
#define DBUPGRADE_CHECK_ANSWER_DETAILS_H_

#include <string>

#include "check/advice/advice.h"
#include "check/findings/findings.h"
#include "check/plan/plan.h"

namespace dbupgrade::check {

// plan: the plain run's; advised_plan: the advised run's when it is
// another (a run from a starting version), which is the one shown.
std::string Details(const FolderReport& report, const FolderPlan& plan,
                    const FolderAdvice& advice, Detail detail,
                    const FolderPlan* advised_plan);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ANSWER_DETAILS_H_
