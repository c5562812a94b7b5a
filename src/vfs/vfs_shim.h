// An SQLite VFS that hands every call to the system's VFS, for code that
// needs to watch or refuse a few of them: dbupgrade-check's backup guard,
// and the tests' full disk.  Each file it opens is the system's file
// behind SQLite's part; a subclass sees opens, closes and each call that
// would change a file, and may refuse the change with an SQLite error code.
#ifndef DBUPGRADE_VFS_VFS_SHIM_H_
#define DBUPGRADE_VFS_VFS_SHIM_H_

#include <sqlite3.h>

#include <string>

#include "vfs/vfs_registration.h"

namespace dbupgrade {

class VfsShim {
 public:
  // One open file.
  struct File {
    sqlite3_file file;  // SQLite's part; first
    sqlite3_file* real;
    VfsShim* shim;
    int open_flags;  // SQLITE_OPEN_MAIN_DB, SQLITE_OPEN_WAL, ...
  };

  // Registers the VFS under its name; as SQLite's default when asked, until
  // it goes.
  VfsShim(std::string name, bool make_default);
  virtual ~VfsShim();
  VfsShim(const VfsShim&) = delete;
  VfsShim& operator=(const VfsShim&) = delete;

  const char* vfs_name() const { return registration_.name(); }
  sqlite3_vfs* base() const { return registration_.system(); }

  // For the hooks below.
  virtual void Opened(const char* /*name*/, File& /*file*/) {}
  virtual void Closing(File& /*file*/) {}
  // Before a write, a truncation or a size hint: SQLITE_OK lets it through.
  virtual int BeforeChange(File& /*file*/) { return SQLITE_OK; }
  // Before a write only, after BeforeChange allowed it.
  virtual int BeforeWrite(File& /*file*/) { return SQLITE_OK; }
  // Before a sync: SQLITE_OK lets it through.
  virtual int BeforeSync(File& /*file*/) { return SQLITE_OK; }
  // Before a file is deleted by name: SQLITE_OK lets it go.
  virtual int BeforeDelete(const char* /*name*/) { return SQLITE_OK; }

 private:
  struct Calls;
  VfsRegistration registration_;
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_VFS_VFS_SHIM_H_
