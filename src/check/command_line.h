// dbupgrade-check's command line: dbupgrade-check [--json] [--repair] [--]
// [FOLDER].  main() hands its arguments here.
#ifndef DBUPGRADE_CHECK_COMMAND_LINE_H_
#define DBUPGRADE_CHECK_COMMAND_LINE_H_

namespace dbupgrade::check {

// The program; returns the exit status.
int Main(int argc, char** argv);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_COMMAND_LINE_H_
