// The one shape of the support tool's results: what became of one database
// at one stage (read, planned, mended, repaired) as a state, and, where the
// state alone does not say it, why, in words.  Each stage names its states
// in an enum of its own, with the names its reports give them beside it.
#ifndef DBUPGRADE_CHECK_INSPECT_OUTCOME_H_
#define DBUPGRADE_CHECK_INSPECT_OUTCOME_H_

#include <string>

namespace dbupgrade::check {

template <typename State>
struct Outcome {
  State state{};
  std::string why;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_OUTCOME_H_
