// The mends of the repair, made or tried, as the answers list them.
#ifndef DBUPGRADE_CHECK_REPAIR_MEND_WORDS_H_
#define DBUPGRADE_CHECK_REPAIR_MEND_WORDS_H_

#include <string>
#include <vector>

#include "check/findings/findings.h"
#include "check/repair/mends.h"

namespace dbupgrade::check {

// The mends after lead: each of them, or one line for each run of mends of
// a kind, its words when there is one of it, how many and the first when
// there are more.  A refused mend is always named.
std::vector<std::string> MendLines(const std::vector<Mend>& mends,
                                   const std::string& lead, Detail detail);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_MEND_WORDS_H_
