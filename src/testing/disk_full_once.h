// A disk that is full for exactly one write: while the object lives, the
// system's SQLite VFS, made the default, refuses the n-th write (from 1) of
// any file with SQLITE_FULL, as a disk with no room left would, and lets
// every other write through, as when the room comes back at once (a
// rollback frees its journal).  With n = 0 it only counts.
#ifndef DBUPGRADE_TESTING_DISK_FULL_ONCE_H_
#define DBUPGRADE_TESTING_DISK_FULL_ONCE_H_

#include "common/vfs_shim.h"

namespace dbupgrade::testing {

class DiskFullOnce final : public VfsShim {
 public:
  explicit DiskFullOnce(long write_to_refuse)
      : VfsShim("dbupgrade-disk-full-once", true),
        write_to_refuse_(write_to_refuse) {}

  // Writes asked for so far, the refused one included.
  long writes() const { return writes_; }
  bool refused() const {
    return write_to_refuse_ > 0 && writes_ >= write_to_refuse_;
  }

  int BeforeWrite(File& /*file*/) override {
    return ++writes_ == write_to_refuse_ ? SQLITE_FULL : SQLITE_OK;
  }

 private:
  long write_to_refuse_;
  long writes_ = 0;
};

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_DISK_FULL_ONCE_H_
