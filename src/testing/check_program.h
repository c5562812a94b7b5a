// A run of the built dbupgrade-check, as the end-to-end tests start it:
// from the system's temporary folder, so that nothing depends on where the
// tests run.  Header-only: the program's path is a definition of the tests'
// own build.
#ifndef DBUPGRADE_TESTING_CHECK_PROGRAM_H_
#define DBUPGRADE_TESTING_CHECK_PROGRAM_H_

#include <filesystem>
#include <string>
#include <vector>

#include "testing/process.h"

namespace dbupgrade::testing {

inline ProgramRun CheckProgramRun(const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.command = {DBUPGRADE_CHECK_PROGRAM};
  run.command.insert(run.command.end(), arguments.begin(), arguments.end());
  run.working_directory = std::filesystem::temp_directory_path().string();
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
