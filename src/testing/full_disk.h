// A disk that runs out of room: while the object lives, the system's SQLite
// VFS, made the default, refuses the n-th write (from 1) of any file with
// SQLITE_FULL, as a disk with no room left would.  Either the room comes
// back at once (a rollback frees its journal) and every other write goes
// through, or the disk stays full and every write from the n-th on is
// refused.  With n = 0 it only counts.
#ifndef DBUPGRADE_TESTING_FULL_DISK_H_
#define DBUPGRADE_TESTING_FULL_DISK_H_

#include "vfs/vfs_shim.h"

namespace dbupgrade::testing {

class FullDisk final : public VfsShim {
 public:
  enum class Room { kComesBack, kStaysFull };

  explicit FullDisk(long write_to_refuse, Room room = Room::kComesBack)
      : VfsShim("dbupgrade-full-disk", true),
        write_to_refuse_(write_to_refuse),
        room_(room) {}

  // Writes asked for so far, the refused ones included.
  long writes() const { return writes_; }
  bool refused() const {
    return write_to_refuse_ > 0 && writes_ >= write_to_refuse_;
  }

  int BeforeWrite(File& /*file*/) override {
    ++writes_;
    const bool full = room_ == Room::kStaysFull
                          ? write_to_refuse_ > 0 && writes_ >= write_to_refuse_
                          : writes_ == write_to_refuse_;
    return full ? SQLITE_FULL : SQLITE_OK;
  }

 private:
  long write_to_refuse_;
  Room room_;
  long writes_ = 0;
};

// A disk whose n-th sync (from 1) of any file fails, as a failing disk's
// does: what was written before it may or may not be there.  With n = 0
// it only counts.
class FailingSync final : public VfsShim {
 public:
  explicit FailingSync(long sync_to_fail)
      : VfsShim("dbupgrade-failing-sync", true), sync_to_fail_(sync_to_fail) {}

  long syncs() const { return syncs_; }
  bool failed() const { return sync_to_fail_ > 0 && syncs_ >= sync_to_fail_; }

  int BeforeSync(File& /*file*/) override {
    return ++syncs_ == sync_to_fail_ ? SQLITE_IOERR_FSYNC : SQLITE_OK;
  }

 private:
  long sync_to_fail_;
  long syncs_ = 0;
};

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_FULL_DISK_H_
