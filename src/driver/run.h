// The order of a whole dbupgrade run.  main() only hands its arguments to
// Main(); everything else is here, where tests can drive it with a stand-in
// component and console.
#ifndef DBUPGRADE_DRIVER_RUN_H_
#define DBUPGRADE_DRIVER_RUN_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arbdb/arbitrage_upgrade.h"
#include "common/console.h"
#include "maindb/main_upgrade.h"
#include "orvexdb/orvexdb.h"
#include "platform/status.h"

namespace dbupgrade {

inline constexpr char kComponentLibrary[] = "orvexdb.dll";

// Exit statuses.
inline constexpr int kExitFinished = 0;
inline constexpr int kExitNoComponent = 1;
// The main database's upgrade had to stop at a transaction it could not end.
inline constexpr int kExitMainPhaseStopped = 2;

using DatabaseFactory = std::function<orvexdb::Database*()>;

// Binds the database component's factory.
class ComponentBinder {
 public:
  virtual ~ComponentBinder() = default;
  // The factory, or one line of reason why there is none.
  virtual Result<DatabaseFactory> Bind() = 0;
};

// Loads the component's library from the program's own folder.
class LibraryComponentBinder : public ComponentBinder {
 public:
  Result<DatabaseFactory> Bind() override;
};

// What was found wrong with a database file that is left as it is: a write
// to a damaged file can spread the damage (a freelist that names live
// pages hands them out again), and a journal of another state of the file,
// rolled back by the next open, writes that state's pages over this one's.
struct FoundDamage {
  // The journal beside the file would damage it, not the file itself.
  bool foreign_journal = false;
  // What the look saw first, as SQLite words it: bytes of the file among
  // them.
  std::string first_problem;
  // Another program kept writing the file past the look's wait: nothing
  // sure could be read of it, and a file not looked at is not handed over
  // either.  The phase then goes as for a file that cannot be opened.
  bool held = false;
};

// Looks at a database file of the client folder before the run hands it to
// the component, which would write it.
class FileLook {
 public:
  virtual ~FileLook() = default;
  // What keeps the file from the component, or nothing: the file goes to
  // it as ever (also when it is missing, is no database at all, or cannot
  // be read).  A file another program writes is waited for up to
  // wait_milliseconds, as long as the component's opens of it would wait.
  virtual std::optional<FoundDamage> DamageOf(const char* file,
                                              int wait_milliseconds) = 0;
};

// What a run did, for callers that look ahead at a run (dbupgrade-check);
// the program itself only passes on the exit status.
struct RunOutcome {
  int exit_status = kExitFinished;
  MainUpgrade main;
  // Set when NewArbitrage.dat could be opened and was upgraded.
  std::optional<ArbitrageUpgrade> arbitrage;
  // The database files found damaged and left as they are, never handed to
  // the component, in the order of the run.
  std::vector<std::string> left_alone;
};

// Runs the upgrade; arguments are those after the program's name.  Each
// database file is looked at before its phase; one found damaged is left
// as it is, with one line on the error stream, and its phase sends
// nothing.
RunOutcome RunUpgrade(const std::vector<std::string>& arguments,
                      ComponentBinder& binder, Console& console,
                      FileLook& look);
// The same, every file handed to the component unlooked at: for runs on
// databases of the caller's own making (a private view of a folder).
RunOutcome RunUpgrade(const std::vector<std::string>& arguments,
                      ComponentBinder& binder, Console& console);

// The program: binds the real component and console.
int Main(int argc, char** argv);

}  // namespace dbupgrade

#endif  // DBUPGRADE_DRIVER_RUN_H_
