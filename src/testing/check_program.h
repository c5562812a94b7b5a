// A run of the built dbupgrade-check, as the end-to-end tests start it:
// from the system's temporary folder, with a search path of the system's
// folders only, so that nothing depends on where the tests run or on
// whether the build's programs are on PATH.  Header-only: the programs'
// paths are definitions of the tests' own build.
#ifndef DBUPGRADE_TESTING_CHECK_PROGRAM_H_
#define DBUPGRADE_TESTING_CHECK_PROGRAM_H_

#include <filesystem>
#include <string>
#include <vector>

#include "testing/process.h"

namespace dbupgrade::testing {

// PATH for the check: none of the build's programs is on it.
inline constexpr char kSystemPath[] = "/usr/bin:/bin";

// The build's programs as the check's commands name them when they are not
// on PATH: by the full path where the check finds them, its own and the
// dbupgrade beside it, links resolved as the system tells a program its
// own file.
inline std::string DbupgradeByPath() {
  return std::filesystem::canonical(DBUPGRADE_PROGRAM).string();
}
inline std::string CheckByPath() {
  return std::filesystem::canonical(DBUPGRADE_CHECK_PROGRAM).string();
}

inline ProgramRun CheckProgramRun(const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.command = {DBUPGRADE_CHECK_PROGRAM};
  run.command.insert(run.command.end(), arguments.begin(), arguments.end());
  run.working_directory = std::filesystem::temp_directory_path().string();
  run.environment = {{"PATH", kSystemPath}};
  return run;
}

// The options, then the folder.
inline ProgramRun CheckProgramRun(const std::vector<std::string>& options,
                                  const std::string& folder) {
  std::vector<std::string> arguments = options;
  arguments.push_back(folder);
  return CheckProgramRun(arguments);
}

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_CHECK_PROGRAM_H_
