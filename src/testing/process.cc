/*
 * Starts programs with posix_spawn, sends their output to files in a temporary folder and reads
 * those back once the process has ended. RunningProgram owns one child from start to reaping;
 * RunProgram, the killed runs and the lock holder are built on it. The DbUpgrade helpers only
 * prepare a ProgramRun, while LockHolder also waits for a ready file before its constructor
 * returns.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "testing/files.h"

extern char** environ;

namespace dbupgrade::testing {
namespace {

// The child's environment, built in the parent: the child only execs.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  // Keyed by name, so a change replaces the inherited value instead of adding a second entry for
  // the same variable.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Splits at the first equals sign, so a value may contain more of them: A=b=c gives A and b=c.
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    variables[std::string(static_cast<const char*>(*entry), equals)] =
        equals + 1;
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) {
    environment.push_back(name + "=" + value);
  }
  return environment;
}

// The pointers lead into the strings' own buffers, so words must outlive the result and stay
// unchanged while it is used. The closing null is the end mark that argv and envp need.
std::vector<char*> PointersTo(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

struct RunningProgram::State {
  // The program's output goes to files outside its working directory, so
  // that the client folder holds only what the program itself leaves there.
  TemporaryDirectory capture;
  pid_t pid = -1;
  // Set once the child has been reaped. From then on the system may give its pid to another
  // process, so the destructor must not signal it.
  bool waited = false;
  std::chrono::steady_clock::time_point deadline;
};

RunningProgram::RunningProgram(const ProgramRun& run)
    : state_(std::make_unique<State>()) {
  // Local copies, because posix_spawn takes pointers to non-const characters and run is const.
  std::vector<std::string> command = run.command;
  std::vector<std::string> environment = ChildEnvironment(run.environment);
  std::vector<char*> argv = PointersTo(command);
  std::vector<char*> envp = PointersTo(environment);
  const std::string out = run.standard_output.empty()
                              ? state_->capture.File("stdout")
                              : run.standard_output;
  const std::string err = state_->capture.File("stderr");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is empty, so a program that reads from it gets end of file at once instead of
  // waiting for a key.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so a relative standard_output path is opened
  // from the parent's folder, before the change of folder. The program is started after it, so a
  // relative program path is looked up in working_directory.
  posix_spawn_file_actions_addchdir_np(&actions,
                                       run.working_directory.c_str());
  const int result = posix_spawn(&state_->pid, argv[0], &actions, nullptr,
                                 argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. On a throw the destructor of this object does not
  // run, but state_ is destroyed and takes the capture folder with it.
  if (result != 0) {
    throw std::runtime_error("cannot start " + run.command[0] + ": " +
                             std::strerror(result));
  }
  state_->deadline = std::chrono::steady_clock::now() + run.time_limit;
}

RunningProgram::~RunningProgram() {
  if (state_->waited) return;
  kill(state_->pid, SIGKILL);
  // Reaps the killed child, so that no zombie remains and it has ended before its capture folder
  // is removed.
  waitpid(state_->pid, nullptr, 0);
}

// Meant to be called once: after the child has been reaped, a further waitpid finds no such child
// and this throws.
ProgramResult RunningProgram::Wait() {
  ProgramResult result;
  int status = 0;
  for (;;) {
    // WNOHANG makes waitpid return 0 while the child still runs, which leads on to the deadline
    // check and a 10 ms sleep.
    const pid_t done = waitpid(state_->pid, &status, WNOHANG);
    if (done == state_->pid) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= state_->deadline) {
      kill(state_->pid, SIGKILL);
      // Waits without WNOHANG, since SIGKILL cannot be caught; the output files are read only
      // after the process is gone.
      waitpid(state_->pid, &status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  state_->waited = true;
  // A timed-out run gives -1 even if the program managed to exit just before the signal. A program
  // ended by a signal of its own gives -1 too.
  result.exit_status =
      !result.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The file is missing when standard output was sent elsewhere; output then stays empty.
  if (FileExists(state_->capture.File("stdout"))) {
    result.output = ReadFileBytes(state_->capture.File("stdout"));
  }
  result.errors = ReadFileBytes(state_->capture.File("stderr"));
  return result;
}

ProgramResult RunProgram(const ProgramRun& run) {
  return RunningProgram(run).Wait();
}

ProgramRun DbUpgradeRun(const std::string& program,
                        const std::string& client_folder,
                        const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.command = {program};
  run.command.insert(run.command.end(), arguments.begin(), arguments.end());
  run.working_directory = client_folder;
  return run;
}

DbUpgradeWithTestComponent::DbUpgradeWithTestComponent(
    const std::string& program, const std::string& test_component) {
  // The copies get fixed names, whatever the originals are called, so the component lies beside
  // the program under the name liborvexdb.so.
  std::filesystem::copy_file(program, folder_.File("dbupgrade"));
  std::filesystem::copy_file(test_component, folder_.File("liborvexdb.so"));
}

ProgramRun DbUpgradeWithTestComponent::Run(
    const std::string& client_folder, const std::vector<std::string>& arguments,
    std::vector<std::pair<std::string, std::string>> environment) const {
  ProgramRun run = DbUpgradeRun(folder_.File("dbupgrade"), client_folder,
                                arguments);
  run.environment = std::move(environment);
  return run;
}

ProgramResult RunDbUpgradeKilledBefore(
    const std::string& program, const std::string& stopping_component,
    const std::string& client_folder, const std::string& statement_start,
    int occurrence, const std::vector<std::string>& arguments) {
  // The statement start travels in an environment variable as two hex digits per byte, high half
  // first: "up" becomes 7570. The cast to unsigned char keeps bytes above 127 from becoming
  // negative indexes.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char c : statement_start) {
    hex += kHex[static_cast<unsigned char>(c) >> 4];
    hex += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  // Its folder holds the running program, so it must live until RunProgram has returned.
  const DbUpgradeWithTestComponent stopping(program, stopping_component);
  return RunProgram(
      stopping.Run(client_folder, arguments,
                   {{"ORVEXDB_STOP_BEFORE", hex},
                    {"ORVEXDB_STOP_AT", std::to_string(occurrence)}}));
}

LockHolder::LockHolder(const std::string& tool, const std::string& database,
                       const std::string& mode,
                       std::chrono::milliseconds hold_for) {
  // The tool gets the database, the mode, the path of the ready file and the hold time in
  // milliseconds; the longer constructor adds the interval and the total.
  ProgramRun run;
  run.command = {tool, database, mode, ready_folder_.File("ready"),
                 std::to_string(hold_for.count())};
  Start(std::move(run));
}

LockHolder::LockHolder(const std::string& tool, const std::string& database,
                       const std::string& mode,
                       std::chrono::milliseconds hold_for,
                       std::chrono::milliseconds every,
                       std::chrono::milliseconds total) {
  ProgramRun run;
  run.command = {tool,
                 database,
                 mode,
                 ready_folder_.File("ready"),
                 std::to_string(hold_for.count()),
                 std::to_string(every.count()),
                 std::to_string(total.count())};
  Start(std::move(run));
}

ProgramResult LockHolder::Release() {
  // The file's presence is the message, so it is written empty. It lies beside the ready file,
  // with .release added to its name.
  WriteFileBytes(ready_folder_.File("ready.release"), "");
  return Wait();
}

void LockHolder::Start(ProgramRun run) {
  run.working_directory = ready_folder_.path();
  program_ = std::make_unique<RunningProgram>(run);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The ready file appearing is the sign that the lock is held. If it has not come after 30
  // seconds, the throw destroys program_, which kills the holder, and then ready_folder_, as
  // members go in reverse order of declaration.
  while (!FileExists(ready_folder_.File("ready"))) {
    if (std::chrono::steady_clock::now() > give_up) {
      throw std::runtime_error("hold_lock did not take its lock");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace dbupgrade::testing
