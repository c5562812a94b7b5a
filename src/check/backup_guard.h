// The repair's way into one database file: the system's SQLite VFS, except
// that the first write that would change the database (its file, or its
// write-ahead log) waits until the database as it lies then has been copied
// beside itself, and the copy and its name are on the disk.  Writes that
// only prepare a change, the rollback journal of the pages about to change,
// pass at once.  The copy is taken under the lock SQLite holds for the
// write, so no other program changes the file meanwhile, and it is the file
// as found also when the first change is SQLite rolling back a journal that
// a killed program left: that journal is copied with it, as is a
// write-ahead log that holds commits.
//
// When the copy cannot be made, that write and every later change are
// refused, so that the database stays as it is.
#ifndef DBUPGRADE_CHECK_BACKUP_GUARD_H_
#define DBUPGRADE_CHECK_BACKUP_GUARD_H_

#include <string>
#include <vector>

#include "common/vfs_shim.h"

namespace dbupgrade::check {

class BackupGuard final : public VfsShim {
 public:
  // stamp: what the copies' names carry after ".backup-", such as the
  // local date and time.
  explicit BackupGuard(std::string stamp);

  // Whether a write has reached the database file or its log.
  bool database_written() const { return written_; }
  // Whether SQLite rolled back a journal that a killed program left: the
  // first change of the database, made when it was opened.
  bool journal_rolled_back() const { return journal_found_ && written_; }
  // The copies written, full paths: the database first, then the journal
  // or log copied with it.
  const std::vector<std::string>& backups() const { return backups_; }
  // Why the copy could not be made; empty when it was, or was not needed.
  const std::string& problem() const { return problem_; }
  // The database file's full name as SQLite opened it (a symbolic link
  // resolved); empty before it is opened.
  const std::string& database_name() const { return database_name_; }

  void Opened(const char* name, File& file) override;
  void Closing(File& file) override;
  int BeforeChange(File& file) override;

 private:
  // The copy, before the first change; false when it could not be made.
  bool CopyDatabase();

  std::string stamp_;
  std::string database_name_;
  File* database_file_ = nullptr;
  bool journal_found_ = false;
  bool written_ = false;
  bool refused_ = false;
  std::vector<std::string> backups_;
  std::string problem_;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_BACKUP_GUARD_H_
