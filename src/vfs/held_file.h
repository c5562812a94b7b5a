// A database file held with SQLite's own lock on it, taken through the
// system's VFS as every SQLite program takes it, without reading the file
// as a database: a file whose header SQLite refuses is held like any
// other.  While it is held, no SQLite program (the client, dbupgrade, a
// repair) can read or write the file, or roll a journal beside it into
// it, so that dbupgrade-check --salvage can copy the file and put another
// in its place.
//
// On POSIX systems a lock belongs to the process and goes with the first
// close of any descriptor of the file in it.  SQLite's POSIX VFS shares one
// record of a file's locks between its opens in a process and keeps a
// descriptor open until the last lock goes, so reading the held file
// through SQLite (a folder view) keeps the lock; opening it with the
// platform's own calls (platform::OpenFileToRead, CanOpenForReading) does
// not.  Read it through Read() or SQLite only.
#ifndef DBUPGRADE_VFS_HELD_FILE_H_
#define DBUPGRADE_VFS_HELD_FILE_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/status.h"

namespace dbupgrade {

class HeldFile {
 public:
  // Opens the file for reading and writing (a lock for writing needs
  // that), never creating it.  Nothing is locked yet.
  static Result<std::unique_ptr<HeldFile>> Open(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Takes SQLite's exclusive lock on the file without waiting, as a writer
  // does (shared, reserved, then exclusive).  False, holding nothing, when
  // another program holds a lock on it; a failure when the system refused.
  Result<bool> TryToTake();
  bool held() const { return held_; }

  // Lets go of the lock and closes the file.
  void LetGo();

  // The file's size and bytes, through the descriptor that holds the lock.
  Result<std::int64_t> Size() const;
  Status Read(std::int64_t offset, std::span<char> into) const;

  // The file's full name as SQLite completes it (a link resolved), beside
  // which SQLite keeps its journal, log and shared memory.
  const std::string& full_name() const { return full_name_; }

 private:
  HeldFile(std::string full_name, sqlite3_file* file)
      : full_name_(std::move(full_name)), file_(file) {}

  std::string full_name_;  // SQLite keeps the name it opened a file by
  sqlite3_file* file_;
  bool held_ = false;
};

// Puts the bytes of a file that lies finished at path on the disk itself,
// through the system's VFS (fsync, FlushFileBuffers), for a file that
// SQLite wrote and closed.  A failure, naming the path, when the disk did
// not take them.
Status PutFileOnDisk(const std::string& path);

}  // namespace dbupgrade

#endif  // DBUPGRADE_VFS_HELD_FILE_H_
