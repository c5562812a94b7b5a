// The salvage's answer, as text for a person and as JSON for tools: what
// it did to each database, what it recovered table by table, the files it
// keeps, and the check of the folder afterwards with its next step.
#ifndef DBUPGRADE_CHECK_ANSWER_SALVAGE_ANSWER_H_
#define DBUPGRADE_CHECK_ANSWER_SALVAGE_ANSWER_H_

#include <string>

#include "check/findings/findings.h"
#include "check/salvage/salvage_folder.h"

namespace dbupgrade::check {

// kGrouped names the tables where pages could not be read or rows were put
// back, and counts the others; kEveryRow names every table.
std::string TextSalvage(const FolderSalvage& salvage,
                        Detail detail = Detail::kGrouped);
std::string JsonSalvage(const FolderSalvage& salvage);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ANSWER_SALVAGE_ANSWER_H_
