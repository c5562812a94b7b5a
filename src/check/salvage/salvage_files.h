// The file operations with which the salvage keeps a damaged database and
// puts a new one in its place, one call each, so that a test can refuse
// any one of them or record what a power cut after it would keep: the
// repair's calls for writing and naming a copy, and two more, for the new
// database that SQLite wrote and for putting it in the damaged one's place.
#ifndef DBUPGRADE_CHECK_SALVAGE_SALVAGE_FILES_H_
#define DBUPGRADE_CHECK_SALVAGE_SALVAGE_FILES_H_

#include <string>

#include "check/repair/backup_files.h"

namespace dbupgrade::check {

class SalvageFiles : public BackupFiles {
 public:
  // Puts the bytes of a finished file that SQLite wrote on the disk.
  virtual Status PutFileOnDisk(const std::string& path);
  // Renames `from` over `to` in one step (platform::RenameOver).
  virtual Status Replace(const std::string& from, const std::string& to);
};

// The platform's calls.
SalvageFiles& SystemSalvageFiles();

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_SALVAGE_SALVAGE_FILES_H_
