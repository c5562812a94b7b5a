// The states of the advice, one row each: its name in the JSON, whether the
// command it advises writes the folder, that command, the words of the
// short answer's next step when it has none, why it is the advice, and
// the lines it adds to the details.  The check's text and JSON answers and
// the advice itself walk this table; a new state is one more row, and the
// compiler names a state without one (doc/adding-an-advice.md).
#ifndef DBUPGRADE_CHECK_ADVICE_ADVICE_STATES_H_
#define DBUPGRADE_CHECK_ADVICE_ADVICE_STATES_H_

#include <optional>
#include <string>
#include <vector>

#include "check/advice/advice.h"
#include "check/findings/findings.h"

namespace dbupgrade::check {

// A command as the answer advises it: its arguments, the program first as
// a line run from where the check was run names it (programs.h), and the
// folder to run it in (empty: where the check was run; dbupgrade takes no
// folder, it upgrades the folder it runs in).
struct NextCommand {
  std::vector<std::string> arguments;
  std::string working_directory;
  // The commands that follow, each run once the one before succeeded,
  // where the system's command takes one path at a time (attrib); only
  // with no working directory.
  std::vector<std::vector<std::string>> and_then;
  // Fine; or why the program is not where it runs from, and what to do:
  // the arguments then name it bare, and the answer gives these words
  // instead of a command that would not run.
  Status program_found;
};

// What the answer words an advice from: the folder's check, the plain
// run's plan and the advice.
struct AdviceScene {
  const FolderReport& report;
  const FolderPlan& plan;
  const FolderAdvice& advice;
};

struct AdviceState {
  Advice advice;
  const char* json_name;
  // The command it advises writes the folder: its databases, and the
  // journal of a run or the copies of the repair beside them.
  bool writes;
  // The details show the advised run's plan under each database; the
  // repair shows what it would do itself.
  bool shows_the_run;
  // The command, for the folder as the check was given it; none when
  // there is none.
  std::optional<NextCommand> (*command)(const std::string& folder,
                                        const FolderAdvice& advice);
  // The short answer's next step where there is no command.
  std::string (*next_words)(const AdviceScene& scene);
  // Why it is the advice, in one line; empty when the verdicts say it.
  std::string (*why)(const AdviceScene& scene);
  // What it adds to the details, line by line.
  std::vector<std::string> (*details)(const AdviceScene& scene, Detail detail);
};

const AdviceState& StateOf(Advice advice);

// The one command advised for the folder as the check was given it, if
// any.
std::optional<NextCommand> NextCommandOf(const std::string& folder,
                                         const FolderAdvice& advice);

// The same as a person types it, in one line; empty when there is none,
// and words that say what is missing where its program cannot be found.
std::string CommandText(const std::string& folder, const FolderAdvice& advice);

// What a plain run of dbupgrade would leave otherwise than one
// uninterrupted run, in one phrase.
std::string WhatAPlainRunGetsWrong(const FolderPlan& plan);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ADVICE_ADVICE_STATES_H_
