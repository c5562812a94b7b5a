#ifndef DBUPGRADE_TESTING_PROCESS_H_
#define DBUPGRADE_TESTING_PROCESS_H_

#include <string>
#include <utility>
#include <vector>

namespace dbupgrade::testing {

struct ProgramResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string output;    // standard output, byte for byte
  std::string errors;    // standard error
};

struct ProgramRun {
  std::vector<std::string> command;  // program and arguments
  std::string working_directory;
  // Variables set (or, with an empty value, removed) for the program.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Runs a program to its end and collects what it wrote.
ProgramResult RunProgram(const ProgramRun& run);

// Checks a run of dbupgrade that could not bind its component: status 1,
// nothing on standard output, one line naming the library on standard error.
void ExpectComponentNotBound(const ProgramResult& result);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_PROCESS_H_
