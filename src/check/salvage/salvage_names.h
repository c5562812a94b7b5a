// The names the salvage gives the files it keeps and writes beside a
// damaged database, all of one stamp, as the repair names its copies
// (`.backup-STAMP`): each file it keeps is named as the file it was, with
// ".damaged-" and the stamp after it, so that no SQLite program takes one
// of them for the journal or log of another, and opening the copy of the
// damaged file leaves it as found.  The check's leftover copies know
// them (check/inspect/leftover_copies).
#ifndef DBUPGRADE_CHECK_SALVAGE_SALVAGE_NAMES_H_
#define DBUPGRADE_CHECK_SALVAGE_SALVAGE_NAMES_H_

#include <string>
#include <vector>

#include "check/repair/backup_files.h"
#include "platform/status.h"

namespace dbupgrade::check {

// The files SQLite keeps beside a database, each of which the salvage
// moves aside before the new file takes the database's name: none of them
// belongs to the new file, and a journal or log would roll into it.
inline constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

class SalvageNames {
 public:
  // database: its full name; key: the stamp, with "-N" where that was
  // taken.
  SalvageNames(std::string database, std::string key)
      : database_(std::move(database)), key_(std::move(key)) {}

  const std::string& database() const { return database_; }
  // The copy of the damaged file, and that copy while it is written.
  std::string DamagedCopy() const { return SideCopy(""); }
  std::string DamagedCopyPartial() const { return DamagedCopy() + ".partial"; }
  // A file SQLite keeps beside the database, moved aside ("" for the
  // database itself).
  std::string SideCopy(const std::string& side) const {
    return database_ + side + ".damaged-" + key_;
  }
  // The new database until it takes the damaged one's place.
  std::string NewDatabase() const {
    return database_ + ".salvaged-" + key_ + ".partial";
  }
  // Every name one salvage of the database may write.
  std::vector<std::string> All() const;

 private:
  std::string database_;
  std::string key_;
};

// The names of the first stamp (the stamp alone, then with "-2" to
// "-100") of which every name is free; a failure when none is, or a name
// cannot be looked at.
Result<SalvageNames> FreeSalvageNames(BackupFiles& files,
                                      const std::string& database,
                                      const std::string& stamp);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_SALVAGE_SALVAGE_NAMES_H_
