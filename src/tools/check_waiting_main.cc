// Test tool: dbupgrade-check whose repair waits a given time for another
// program to let go of a database, instead of the upgrade's own ten
// seconds, for tests of a database held past the wait.
//
//   check_waiting WAIT_MS [dbupgrade-check's arguments]
#include <cstdlib>

#include "check/command_line.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dbupgrade::check::Settings settings;
  settings.open_wait_milliseconds = std::atoi(argv[1]);
  // The program's arguments follow its name, which the wait stands for.
  return dbupgrade::check::Main(argc - 1, argv + 1, settings);
}
