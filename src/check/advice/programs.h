// How the advised commands name the programs they run, so that a line runs
// as printed from where the check was run: by the bare name where the
// shell's own search finds the very program meant, by its full path
// otherwise.  The dbupgrade meant is the one in the client's folder where
// one lies there (the Windows archive's README.txt places it there, beside
// the client's own component, which it loads from its own folder); for a
// folder with neither, the one shipped beside dbupgrade-check, which loads
// the project's component beside it (build/bin, the Windows archives).
#ifndef DBUPGRADE_CHECK_ADVICE_PROGRAMS_H_
#define DBUPGRADE_CHECK_ADVICE_PROGRAMS_H_

#include <string>

#include "platform/status.h"

namespace dbupgrade::check {

// dbupgrade, as a command run in the client's folder (as it was given)
// names it.  A failure, saying where it was looked for and what to do,
// when it is not where it runs from.
Result<std::string> DbupgradeAsNamed(const std::string& folder);

// This program, as a command run where the check was run names it.
Result<std::string> ThisProgramAsNamed();

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ADVICE_PROGRAMS_H_
