#include "testing/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/files.h"

namespace dbupgrade::testing {
namespace {

// Runs in the forked child; only calls that are safe there.
[[noreturn]] void StartChild(const ProgramRun& run,
                             const std::vector<char*>& argv,
                             const std::string& out, const std::string& err) {
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
      chdir(run.working_directory.c_str()) != 0) {
    _exit(127);
  }
  for (const auto& [name, value] : run.environment) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  // The program's output goes to files outside its working directory, so
  // that the client folder holds only what the program itself leaves there.
  TemporaryDirectory capture;
  const std::string out = capture.File("stdout");
  const std::string err = capture.File("stderr");
  std::vector<char*> argv;
  for (const std::string& word : run.command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) StartChild(run, argv, out, err);
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    throw std::runtime_error("waitpid failed");
  }
  ProgramResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadFileBytes(out);
  result.errors = ReadFileBytes(err);
  return result;
}

void ExpectComponentNotBound(const ProgramResult& result) {
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("orvexdb.dll"), std::string::npos)
      << result.errors;
  EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1)
      << "one line: " << result.errors;
}

}  // namespace dbupgrade::testing
