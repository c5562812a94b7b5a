// What a run of the upgrade leaves in a database that a user sees, as text
// to compare two runs by.
#ifndef DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_
#define DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_

#include <optional>
#include <string>
#include <vector>

#include "check/inspect/report.h"
#include "platform/status.h"
#include "vfs/folder_view.h"

struct sqlite3;

namespace dbupgrade::check {

// The schema, every row of each table whose rows the catalogue writes,
// sorted, without the values the database hands out, and the order in
// which each grid list shows its columns: the same text for two databases
// exactly when a user sees the same in both; or what cannot be read.
Result<std::string> Fingerprint(sqlite3* connection,
                                const KnownDatabase& database);

// One database of a view as Fingerprint gives it: empty when the file is
// not there, none when it cannot be opened or read, so that it equals no
// other.
std::optional<std::string> FingerprintInView(const FolderView& view,
                                             const KnownDatabase& database);

// Every database of a view so, in the order of the table of databases, to
// compare two ends of a folder by.
struct FolderPrint {
  std::vector<std::optional<std::string>> databases;

  FolderPrint() = default;
  FolderPrint(const FolderView& view, const Expectations& expected);
  // The databases of a report.
  FolderPrint(const FolderView& view, const FolderReport& report);

  bool Readable() const;
  bool Same(const FolderPrint& other) const {
    return Readable() && databases == other.databases;
  }
  // The same in every database but the one at `index`.
  bool SameBesides(const FolderPrint& other, std::size_t index) const;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_
