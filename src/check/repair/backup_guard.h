// The repair's way into one database file: the system's SQLite VFS, except
// that no change reaches the database (its file, or its write-ahead log)
// before the database as it lies then has been copied beside itself, and
// the copy and its name are on the disk.
//
// The repair asks for the copy (TakeCopy) while it holds the database and
// before it sends anything that writes; the guard also takes it at the first
// change of the file, which the repair does not ask for: SQLite rolling
// back, as it opens the file, a journal that a killed program left.  That
// journal is copied with the file, as is a write-ahead log that holds
// commits, so that the copies together are the database as found.  What to
// copy is decided when the copy is taken, under the lock SQLite holds then.
//
// When the copy cannot be made, every later change is refused, so that the
// database stays as it is.
#ifndef DBUPGRADE_CHECK_REPAIR_BACKUP_GUARD_H_
#define DBUPGRADE_CHECK_REPAIR_BACKUP_GUARD_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "check/repair/backup_files.h"
#include "vfs/vfs_shim.h"

namespace dbupgrade::check {

class BackupGuard final : public VfsShim {
 public:
  // stamp: what the copies' names carry after ".backup-", such as the
  // local date and time.  files: how the copies are written.
  BackupGuard(std::string stamp, BackupFiles& files);

  // Copies the database as it lies now, unless a copy was taken already.
  // A failure says why it could not be made.
  Status TakeCopy();

  // Whether a change has reached the database file or its log.
  bool database_written() const { return written_; }
  // Whether SQLite rolled back a journal that a killed program left: the
  // first change of the database, made when it was opened.
  bool journal_rolled_back() const { return leftover_journal_ && written_; }
  // The copies under their final names, full paths: the database first,
  // then the journal or log copied with it.
  const std::vector<std::string>& backups() const { return backups_; }
  // The name of the copy of a file (the database, or a side file beside
  // it) that this guard's copy gives it: the file's name, ".backup-", the
  // stamp.  Empty before a name was found.
  std::string CopyOf(const std::string& file) const;
  // The side files copied with the database: "-journal", "-wal", both or
  // none.
  const std::vector<std::string>& sides_copied() const { return sides_copied_; }
  // Unfinished copies that could not be removed after a failure.
  const std::vector<std::string>& partials() const { return partials_; }
  // Why the copy could not be made, for a change SQLite asked for that
  // the guard refused (it answers SQLite with a code alone); fine when it
  // was made, or was not needed.
  const Status& status() const { return problem_; }
  // The database file's full name as SQLite opened it (a symbolic link
  // resolved); empty before it is opened.
  const std::string& database_name() const { return database_name_; }
  BackupFiles& files() const { return files_; }

  void Opened(const char* name, File& file) override;
  void Closing(File& file) override;
  int BeforeChange(File& file) override;
  int BeforeDelete(const char* name) override;

 private:
  Status CopyDatabase();
  // The side file that goes with the database now: "-journal", "-wal" or
  // none.
  std::vector<std::string> SideFiles() const;
  Status CopySideFile(const std::string& side);
  // A free name for the copies, in copy_key_; a failure when none is.
  Status FreeName();
  Status WriteCopy(const std::string& partial, std::int64_t size,
                   const std::function<bool(char*, std::size_t, std::int64_t)>&
                       read_chunk);
  Status Name(const std::string& partial, const std::string& final_name);
  void RemovePartials();

  std::string stamp_;
  BackupFiles& files_;
  std::string database_name_;
  std::string copy_key_;  // what the copies carry after ".backup-"
  std::vector<std::string> sides_copied_;
  File* database_file_ = nullptr;
  bool journal_written_ = false;  // by this connection
  bool leftover_journal_ = false;
  bool copied_ = false;
  bool written_ = false;
  bool refused_ = false;
  std::vector<std::string> backups_;
  std::vector<std::string> partials_;
  Status problem_;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_BACKUP_GUARD_H_
