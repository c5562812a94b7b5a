// What a run of the upgrade leaves in a database that a user sees, as text
// to compare two runs by.
#ifndef DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_
#define DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_

#include <optional>
#include <string>

#include "vfs/folder_view.h"
#include "check/inspect/inspection.h"

struct sqlite3;

namespace dbupgrade::check {

// The schema, every row of each table whose rows the catalogue writes,
// sorted, without the values the database hands out, and the order in
// which each grid list shows its columns: the same text for two databases
// exactly when a user sees the same in both.  Empty when something cannot
// be read.
std::string Fingerprint(sqlite3* connection, const DatabaseDescription& database,
                        const ExpectedState& expected);

// One database of a view as Fingerprint gives it: empty when the file is
// not there, none when it cannot be opened or read, so that it equals no
// other.
std::optional<std::string> FingerprintInView(const FolderView& view,
                                             const DatabaseDescription& database,
                                             const ExpectedState& expected);

// Both databases of a view so, to compare two ends of a folder by.
struct FolderPrint {
  std::optional<std::string> main;
  std::optional<std::string> arbitrage;

  FolderPrint() = default;
  FolderPrint(const FolderView& view, const Expectations& expected);

  bool Readable() const { return main.has_value() && arbitrage.has_value(); }
  bool Same(const FolderPrint& other) const {
    return Readable() && main == other.main && arbitrage == other.arbitrage;
  }
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_
