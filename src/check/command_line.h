// dbupgrade-check's command line: dbupgrade-check [--json] [--verbose]
// [--repair | --salvage] [--] [FOLDER].  main() hands its arguments here.
#ifndef DBUPGRADE_CHECK_COMMAND_LINE_H_
#define DBUPGRADE_CHECK_COMMAND_LINE_H_

#include "component/sqlite_database.h"

namespace dbupgrade::check {

// What the program fixes and only a test sets otherwise.
struct Settings {
  // How long the repair waits for another program to let go of a
  // database: the upgrade's own wait.
  int open_wait_milliseconds = orvexdb::kOpenWaitMilliseconds;
};

// The program; returns the exit status.
int Main(int argc, char** argv, const Settings& settings = Settings());

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_COMMAND_LINE_H_
