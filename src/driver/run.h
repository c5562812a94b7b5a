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

// What a run did, for callers that look ahead at a run (dbupgrade-check);
// the program itself only passes on the exit status.
struct RunOutcome {
  int exit_status = kExitFinished;
  MainUpgrade main;
  // Set when NewArbitrage.dat could be opened and was upgraded.
  std::optional<ArbitrageUpgrade> arbitrage;
};

// Runs the upgrade; arguments are those after the program's name.
RunOutcome RunUpgrade(const std::vector<std::string>& arguments,
                      ComponentBinder& binder, Console& console);

// The program: binds the real component and console.
int Main(int argc, char** argv);

}  // namespace dbupgrade

#endif  // DBUPGRADE_DRIVER_RUN_H_
