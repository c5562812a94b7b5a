/*
 * Builds a sqlite3_vfs from the owner's file calls and the previous default VFS's other calls, and
 * keeps it registered from constructor to destructor. SQLite hands the structure back with the
 * calls: the owner's find their object through pAppData, the forwarders here find the system's VFS
 * stored beside the structure.
 */
#include "vfs/vfs_registration.h"

#include <cstring>
#include <utility>

namespace dbupgrade {

struct VfsRegistration::SystemCalls {
  // The cast holds because the structure is the first field of Registered; pAppData is no help
  // here, as it belongs to the owner.
  static sqlite3_vfs* SystemOf(sqlite3_vfs* vfs) {
    return reinterpret_cast<Registered*>(vfs)->system;
  }
  static int Randomness(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* system = SystemOf(vfs);
    return system->xRandomness(system, size, out);
  }
  static int Sleep(sqlite3_vfs* vfs, int microseconds) {
    sqlite3_vfs* system = SystemOf(vfs);
    return system->xSleep(system, microseconds);
  }
  static int CurrentTime(sqlite3_vfs* vfs, double* now) {
    sqlite3_vfs* system = SystemOf(vfs);
    return system->xCurrentTime(system, now);
  }
  static int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* system = SystemOf(vfs);
    return system->xGetLastError(system, size, out);
  }
  static int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    sqlite3_vfs* system = SystemOf(vfs);
    return system->xCurrentTimeInt64(system, now);
  }
};

// The default is looked up before registering, so system_ is not this VFS even when make_default
// is set.
VfsRegistration::VfsRegistration(std::string name, int file_size,
                                 void* owner, const FileCalls& calls,
                                 bool make_default)
    : name_(std::move(name)),
      system_(sqlite3_vfs_find(nullptr)),
      made_default_(make_default),
      registered_(std::make_unique<Registered>()) {
  sqlite3_vfs& vfs = registered_->vfs;
  std::memset(&vfs, 0, sizeof vfs);
  registered_->system = system_;
  vfs.iVersion = 2;
  vfs.szOsFile = file_size;
  vfs.mxPathname = system_->mxPathname;
  // SQLite keeps this pointer, so name_ must stay unchanged while the VFS is registered.
  vfs.zName = name_.c_str();
  vfs.pAppData = owner;
  vfs.xOpen = calls.open;
  vfs.xDelete = calls.remove;
  vfs.xAccess = calls.access;
  vfs.xFullPathname = calls.full_name;
  vfs.xRandomness = SystemCalls::Randomness;
  vfs.xSleep = SystemCalls::Sleep;
  vfs.xCurrentTime = SystemCalls::CurrentTime;
  vfs.xGetLastError = SystemCalls::GetLastError;
  vfs.xCurrentTimeInt64 = SystemCalls::CurrentTimeInt64;
  sqlite3_vfs_register(&vfs, make_default ? 1 : 0);
}

VfsRegistration::~VfsRegistration() {
  sqlite3_vfs_unregister(&registered_->vfs);
  // Unregistering a default leaves the choice of the next one to SQLite, so the earlier default is
  // named again.
  if (made_default_) sqlite3_vfs_register(system_, 1);
}

}  // namespace dbupgrade
