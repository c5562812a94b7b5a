// The assertions of the sweeps over support's paths (support_paths.h),
// shared by the test files that sweep from the sample, the historic
// release-134 database and the database of every release.
#ifndef DBUPGRADE_TESTING_SUPPORT_PATH_CHECKS_H_
#define DBUPGRADE_TESTING_SUPPORT_PATH_CHECKS_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "check/advice/advice_states.h"
#include "testing/support_paths.h"

namespace dbupgrade::testing {

// DBUPGRADE_PATHS_STRIDE=n: the sweeps take every n-th case only, for the
// slower sanitizer build.
inline long PathsStride() {
  const char* stride = std::getenv("DBUPGRADE_PATHS_STRIDE");
  return stride != nullptr && std::atol(stride) > 0 ? std::atol(stride) : 1;
}

// Disturbs a copy of the starting folder as the case says, follows each of
// support's paths on a copy of that, and expects each to end as one
// uninterrupted run does.  With TryStarts, expects too that the run of
// dbupgrade the check advises (a plain one, or one from a version), which
// path 1 shows to end so, is refused the fewest statements of any run that
// ends so, as many as the check says; with TryStarts::kEvery, also that
// when it advises no run (the repair, or nothing completes the folder) no
// run ends so.
inline void ExpectEveryPathEndsLikeOneRun(
    const StartingFolder& start, const SweepCase& sweep_case,
    TryStarts try_starts = TryStarts::kNo) {
  SCOPED_TRACE(sweep_case.what);
  const CaseEnds ends = FollowEveryPath(start, sweep_case.disturb, try_starts);
  ASSERT_TRUE(ends.disturbed) << "the case did not happen as it says";
  // A support engineer reads the whole answer on one screen.
  EXPECT_LE(ends.answer_lines, 40u) << "the check's default answer";
  for (std::size_t path = 0; path < kSupportPaths.size(); ++path) {
    const char* name = PathName(kSupportPaths[path]);
    ASSERT_TRUE(ends.completes[path])
        << name << ": the check finds nothing that completes the folder";
    EXPECT_TRUE(ends.seen[path] == start.single)
        << name << ":\n" << Differences(ends.seen[path], start.single);
  }
  if (try_starts == TryStarts::kNo) return;
  const std::optional<ExactStart>& quieter = ends.quieter_exact_start;
  using check::Advice;
  switch (ends.advice.advice) {
    case Advice::kStartingVersion:
      EXPECT_EQ(ends.followed_run_refused,
                ends.advice.suggested_run_refused.size())
          << "the check says how many statements the run from "
          << *ends.advice.suggested_starting_version << " is refused";
      [[fallthrough]];
    case Advice::kPlainRun:
      EXPECT_FALSE(quieter.has_value())
          << "a run from " << quieter->version
          << " ends as one uninterrupted run does too and is refused "
          << quieter->refused << " statements, where the run the check "
          << "advises is refused " << ends.followed_run_refused.value_or(0);
      break;
    case Advice::kRepair:
    case Advice::kRestoreVersion:
    case Advice::kNothingCompletes:
      EXPECT_FALSE(quieter.has_value())
          << "the check names no starting version, and a run from "
          << quieter->version << " ends as one uninterrupted run does";
      break;
    case Advice::kNothing:
      break;
    case Advice::kNotAFolder:
    case Advice::kNotAClientFolder:
    case Advice::kInUse:
    case Advice::kCannotBeRead:
    case Advice::kMakeWritable:
    case Advice::kCannotBeWritten:
    case Advice::kMoveJournalAside:
    case Advice::kSalvage:
    case Advice::kNewerRelease:
    case Advice::kSalvageNeedsACopy:
      ADD_FAILURE() << "the check advises "
                    << check::StateOf(ends.advice.advice).json_name
                    << " on a folder that the case leaves readable and "
                       "writable";
      break;
  }
}

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_SUPPORT_PATH_CHECKS_H_
