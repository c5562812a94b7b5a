// The same as JSON for tools: one line each, always valid UTF-8, written
// with nlohmann's JSON library.
#ifndef DBUPGRADE_CHECK_ANSWER_JSON_ANSWER_H_
#define DBUPGRADE_CHECK_ANSWER_JSON_ANSWER_H_

#include <string>

#include "check/advice/advice.h"
#include "check/findings/json_items.h"
#include "check/plan/plan.h"
#include "check/repair/repair.h"

namespace dbupgrade::check {

// One line of JSON, as every --json output is.
std::string JsonLine(const Json& json);

std::string JsonReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice);
std::string JsonRepair(const FolderRepair& repair);
// The check's object, for the answers that carry the check made after
// them.
Json JsonCheck(const FolderReport& report, const FolderPlan& plan,
               const FolderAdvice& advice);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ANSWER_JSON_ANSWER_H_
