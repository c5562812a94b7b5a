// Runs programs as separate processes, the way a user or an installer
// starts dbupgrade, and collects what they write.
#ifndef DBUPGRADE_TESTING_PROCESS_H_
#define DBUPGRADE_TESTING_PROCESS_H_

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/files.h"

namespace dbupgrade::testing {

struct ProgramResult {
  // The exit status; -1 when the program did not exit normally (killed,
  // or stopped for running past its time limit).
  int exit_status = -1;
  bool timed_out = false;
  std::string output;  // standard output, byte for byte
  std::string errors;  // standard error
};

struct ProgramRun {
  std::vector<std::string> command;  // program and arguments
  std::string working_directory;
  // Variables set (or, with an empty value, removed) for the program.
  std::vector<std::pair<std::string, std::string>> environment;
  // A program still running then is killed, so that a hang fails its test
  // instead of stopping the suite.
  std::chrono::milliseconds time_limit{120000};
  // A file to send standard output to instead of collecting it, such as
  // /dev/full.
  std::string standard_output;
};

// A program started and not yet waited for.
class RunningProgram {
 public:
  explicit RunningProgram(const ProgramRun& run);
  ~RunningProgram();  // kills a program that is still running
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Waits for the end (or the time limit) and collects the output.
  ProgramResult Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs a program to its end and collects what it wrote.
ProgramResult RunProgram(const ProgramRun& run);

// A build of dbupgrade, run in a client folder.
ProgramRun DbUpgradeRun(const std::string& program,
                        const std::string& client_folder,
                        const std::vector<std::string>& arguments = {});

// dbupgrade in a folder of its own beside the project's test component
// (stopping_component), which it loads instead of the shipped one, the
// program loading the component that lies beside it.  The variables of a
// run set where that component kills the process or how long its open
// waits for another program.
class DbUpgradeWithTestComponent {
 public:
  DbUpgradeWithTestComponent(const std::string& program,
                             const std::string& test_component);
  ProgramRun Run(
      const std::string& client_folder,
      const std::vector<std::string>& arguments = {},
      std::vector<std::pair<std::string, std::string>> environment = {}) const;

 private:
  TemporaryDirectory folder_;
};

// A run of dbupgrade killed just before the `occurrence`-th statement that
// begins with statement_start reaches the database, as closing the console
// window or switching the machine off would end it there.  It runs with the
// project's component built to stop itself (stopping_component).
ProgramResult RunDbUpgradeKilledBefore(
    const std::string& program, const std::string& stopping_component,
    const std::string& client_folder, const std::string& statement_start,
    int occurrence = 1, const std::vector<std::string>& arguments = {});

// Another program holding a database file, through the hold_lock tool: it
// has the lock when the constructor returns.
class LockHolder {
 public:
  // Holds the lock once for hold_for.
  LockHolder(const std::string& tool, const std::string& database,
             const std::string& mode, std::chrono::milliseconds hold_for);
  // Tries every `every` for `total` to take the lock without waiting, holding
  // it hold_for each time.
  LockHolder(const std::string& tool, const std::string& database,
             const std::string& mode, std::chrono::milliseconds hold_for,
             std::chrono::milliseconds every, std::chrono::milliseconds total);

  // Waits for the holder's end.
  ProgramResult Wait() { return program_->Wait(); }
  // Tells the one-shot holder to let go now, and waits for its end.
  ProgramResult Release();

 private:
  void Start(ProgramRun run);

  TemporaryDirectory ready_folder_;
  std::unique_ptr<RunningProgram> program_;
};

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_PROCESS_H_
