// Test tool: dbupgrade-check's repair, killed just before its N-th
// statement reaches the database, as a machine switched off would end it.
//
//   repair_stopped FOLDER N
//
// Exit status as the repair's when it sends fewer than N statements.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/repair/repair.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: repair_stopped FOLDER N\n", stderr);
    return 2;
  }
  const long stop_at = std::atol(argv[2]);
  const dbupgrade::Result<dbupgrade::check::Expectations> expected =
      dbupgrade::check::DeriveExpectations();
  if (!expected.ok()) {
    std::fprintf(stderr, "repair_stopped: %s\n", expected.why().c_str());
    return 2;
  }
  long sent = 0;
  dbupgrade::check::RepairSeams seams;
  seams.before_statement = [&](const std::string&) {
    if (++sent == stop_at) raise(SIGKILL);
  };
  const dbupgrade::check::FolderRepair repair =
      dbupgrade::check::RepairFolder(argv[1], *expected, seams);
  std::printf("%ld\n", sent);
  return repair.ExitStatus();
}
