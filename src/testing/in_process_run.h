// dbupgrade run in the test's own process on a client folder, with the
// project's SQLite component: the program's own driver, its look at each
// file and its steps, without its closing pause, for tests that make
// hundreds of runs.  A run can be
// stopped before any call it makes to the component, as a kill there (the
// console window closed, the power gone) leaves the folder: every call
// before it has taken effect, none after it, and a transaction it left
// open is rolled back.
#ifndef DBUPGRADE_TESTING_IN_PROCESS_RUN_H_
#define DBUPGRADE_TESTING_IN_PROCESS_RUN_H_

#include <string>
#include <vector>

#include "driver/run.h"

namespace dbupgrade::testing {

struct InProcessRun {
  RunOutcome outcome;
  std::string output;  // what the console got, GBK bytes
  std::string errors;  // what the error stream got
  // The files the component was asked to open, as the run named them, once
  // for each call of Open.
  std::vector<std::string> opened;
  // Calls made to the component (Execute and Query), the stopped one
  // excluded.
  long calls = 0;
  bool stopped = false;
};

// stop_before_call: the call (from 1) that never reaches the database;
// 0 runs to the end.
InProcessRun RunUpgradeIn(const std::string& folder,
                          const std::vector<std::string>& arguments = {},
                          long stop_before_call = 0);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_IN_PROCESS_RUN_H_
