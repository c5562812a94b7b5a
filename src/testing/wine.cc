/*
 * Decides in stages whether Windows programs can run here, stopping at the first stage that fails.
 * ProbeWine looks for the launcher, then, for kI686 alone, starts the 32-bit loader through
 * StartError to get the kernel's answer, and last has Wine run its own cmd.exe in the given
 * prefix. Only ENOEXEC from the loader gives kMachineCannotExecute; the other failures give
 * kBroken with a reason.
 */
#include "testing/wine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

extern char** environ;

namespace dbupgrade::testing {
namespace {

// The system's error from starting the program, 0 when it started (and
// then ran to its end, its output thrown away).
int StartError(const std::string& program) {
  std::vector<std::string> words = {program, "--version"};
  // The pointers lead into the strings of words, so words must not change or go away before the
  // spawn; the list has to end in a null pointer.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int stream : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                     stream == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, and ProbeWine compares
  // that number with ENOEXEC.
  const int error =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Reaps the child so that no zombie stays behind. Its exit status is dropped: a program that
  // started and then failed still counts as started.
  if (error == 0) waitpid(pid, nullptr, 0);
  return error;
}

}  // namespace

std::string Loader32Beside(const std::string& wine) {
  // For example, "/usr/bin/wine64" gives "/usr/bin/wine", and a bare "wine64" gives "wine".
  return (std::filesystem::path(wine).parent_path() / "wine").string();
}

WineProbe ProbeWine(const std::string& wine, const std::string& prefix,
                    WindowsArchitecture architecture,
                    const std::string& loader32) {
  using Verdict = WineProbe::Verdict;
  if (wine.empty() || !FileExists(wine)) {
    return {Verdict::kBroken,
            "Wine (wine64) is not installed; scripts/install-deps.sh windows "
            "installs it"};
  }
  const bool x86 = architecture == WindowsArchitecture::kI686;
  if (x86) {
    if (!FileExists(loader32)) {
      return {Verdict::kBroken,
              "32-bit Wine (" + loader32 +
                  ") is not installed; scripts/install-deps.sh windows "
                  "installs it"};
    }
    const int error = StartError(loader32);
    if (error == ENOEXEC) {
      // scripts/with-i386-emulation.sh, which the Wine tests run under,
      // says what it tried besides the kernel.
      const char* emulation = std::getenv("DBUPGRADE_I386_EXECUTION");
      return {Verdict::kMachineCannotExecute,
              "this machine cannot execute 32-bit code: its kernel refuses "
              "Wine's 32-bit loader " + loader32 + " (" +
                  std::strerror(error) + "); emulation: " +
                  (emulation != nullptr
                       ? emulation
                       : "not tried (the test did not run under "
                         "scripts/with-i386-emulation.sh)")};
    }
    if (error != 0) {
      return {Verdict::kBroken, "cannot start " + loader32 + ": " +
                                    std::strerror(error)};
    }
  }
  ProgramRun run;
  // In a 64-bit prefix syswow64 holds the 32-bit programs and system32 the 64-bit ones, so the
  // path picks the architecture probed.
  run.command = {wine, x86 ? "C:\\windows\\syswow64\\cmd.exe"
                           : "C:\\windows\\system32\\cmd.exe",
                 "/c", "exit", "0"};
  run.working_directory = std::filesystem::temp_directory_path().string();
  run.environment = {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"},
                     {"DISPLAY", ""}};
  const ProgramResult probe = RunProgram(run);
  if (probe.exit_status != 0) {
    return {Verdict::kBroken,
            std::string("Wine cannot run its own ") +
                (x86 ? "32-bit" : "64-bit") + " cmd.exe in " + prefix +
                " (status " + std::to_string(probe.exit_status) +
                "): " + probe.errors};
  }
  return {Verdict::kRuns, ""};
}

}  // namespace dbupgrade::testing
