// The file operations with which the repair copies a database before it
// changes it, one call each, so that a test can refuse any one of them.
// The system's own are the platform's calls.
#ifndef DBUPGRADE_CHECK_REPAIR_BACKUP_FILES_H_
#define DBUPGRADE_CHECK_REPAIR_BACKUP_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/status.h"

namespace dbupgrade::check {

class BackupFiles {
 public:
  enum class NameState : std::uint8_t { kFree, kTaken };

  virtual ~BackupFiles() = default;

  // Paths are UTF-8.  Every call that can fail gives one line of reason,
  // naming the path.  Look fails when the system cannot tell, or refuses
  // the name (too long, a folder that cannot be read).
  virtual Result<NameState> Look(const std::string& path);
  virtual Result<platform::NewFile*> Create(const std::string& path);
  virtual Status Append(platform::NewFile* file, const char* bytes,
                        std::size_t size);
  virtual Status PutBytesOnDisk(platform::NewFile* file);
  virtual void Abandon(platform::NewFile* file);
  virtual Status Rename(const std::string& from, const std::string& to);
  virtual Status PutNameOnDisk(const std::string& path);
  virtual Status Remove(const std::string& path);
};

// The platform's calls.
BackupFiles& SystemBackupFiles();

// What the copies' names carry after their mark (".backup-", ".damaged-"):
// the local date and time, YYYYMMDD-HHMMSS; the universal time where the
// system cannot tell the local one, and "unknown-time" where it cannot
// tell either.  Two programs in one second find their names apart all the
// same: each looks for a free name from its stamp on.
std::string CopyTimeStamp();

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_BACKUP_FILES_H_
