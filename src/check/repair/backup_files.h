// The file operations with which the repair copies a database before it
// changes it, one call each, so that a test can refuse any one of them.
// The system's own are the platform's calls.
#ifndef DBUPGRADE_CHECK_REPAIR_BACKUP_FILES_H_
#define DBUPGRADE_CHECK_REPAIR_BACKUP_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace dbupgrade::check {

class BackupFiles {
 public:
  enum class NameState : std::uint8_t {
    kFree,
    kTaken,
    // The system cannot tell, or refuses the name (too long, a folder that
    // cannot be read): *failure says why.
    kUnusable,
  };

  virtual ~BackupFiles() = default;

  // Paths are UTF-8.  Every call that can fail gives one line of reason,
  // naming the path, in *failure.
  virtual NameState Look(const std::string& path, std::string* failure);
  virtual platform::NewFile* Create(const std::string& path,
                                    std::string* failure);
  virtual bool Append(platform::NewFile* file, const char* bytes,
                      std::size_t size, std::string* failure);
  virtual bool PutBytesOnDisk(platform::NewFile* file, std::string* failure);
  virtual void Abandon(platform::NewFile* file);
  virtual bool Rename(const std::string& from, const std::string& to,
                      std::string* failure);
  virtual bool PutNameOnDisk(const std::string& path, std::string* failure);
  virtual bool Remove(const std::string& path, std::string* failure);
};

// The platform's calls.
BackupFiles& SystemBackupFiles();

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_BACKUP_FILES_H_
