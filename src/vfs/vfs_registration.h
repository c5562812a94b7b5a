// What every SQLite VFS of this program shares: its registration with
// SQLite for as long as it lives, and the calls that have nothing to do with
// files (randomness, sleeping, the time, the last error), which go to the
// system's VFS.  The owner gives the calls on files and names, and finds
// itself again through OwnerOf.
#ifndef DBUPGRADE_VFS_VFS_REGISTRATION_H_
#define DBUPGRADE_VFS_VFS_REGISTRATION_H_

#include <sqlite3.h>

#include <memory>
#include <string>

namespace dbupgrade {

class VfsRegistration {
 public:
  struct FileCalls {
    int (*open)(sqlite3_vfs*, const char* name, sqlite3_file*, int flags,
                int* out_flags);
    int (*remove)(sqlite3_vfs*, const char* name, int sync_folder);
    int (*access)(sqlite3_vfs*, const char* name, int flags, int* result);
    int (*full_name)(sqlite3_vfs*, const char* name, int size, char* out);
  };

  // file_size: the size of the owner's file object, SQLite's part first.
  // As SQLite's default VFS when asked, until it goes.
  VfsRegistration(std::string name, int file_size, void* owner,
                  const FileCalls& calls, bool make_default);
  ~VfsRegistration();
  VfsRegistration(const VfsRegistration&) = delete;
  VfsRegistration& operator=(const VfsRegistration&) = delete;

  const char* name() const { return name_.c_str(); }
  // The VFS that was SQLite's default when this one was made.
  sqlite3_vfs* system() const { return system_; }

  template <typename Owner>
  static Owner& OwnerOf(sqlite3_vfs* vfs) {
    return *static_cast<Owner*>(vfs->pAppData);
  }

 private:
  struct SystemCalls;
  // SQLite's structure first, so that the calls that SQLite hands only it
  // find the system's VFS beside it.
  struct Registered {
    sqlite3_vfs vfs;
    sqlite3_vfs* system;
  };
  std::string name_;
  sqlite3_vfs* system_;
  bool made_default_;
  std::unique_ptr<Registered> registered_;
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_VFS_VFS_REGISTRATION_H_
