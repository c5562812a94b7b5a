/*
 * Registers an SQLite VFS that stands in front of the default one and passes its calls on. SQLite
 * calls the static functions of Calls, which find the shim through pAppData and the real file
 * through the File that Open filled in. Opened and Closing tell the shim about files; BeforeChange
 * and BeforeWrite can refuse a change, and their code then goes back to SQLite in place of the
 * call. The shim must outlive the connections opened through it.
 */
#include "common/vfs_shim.h"

#include <cstring>

namespace dbupgrade {

struct VfsShim::Calls {
  // The cast needs the sqlite3_file member to stand first in File, because SQLite knows a file
  // only by that address.
  static File& Of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
  static sqlite3_file* Real(sqlite3_file* file) { return Of(file).real; }
  static VfsShim& ShimOf(sqlite3_vfs* vfs) {
    return *static_cast<VfsShim*>(vfs->pAppData);
  }

  static int Close(sqlite3_file* file) {
    // The shim hears of the closing while the real file is still open. The memory from Open is
    // freed whatever xClose answers, as SQLite does not close a file twice.
    Of(file).shim->Closing(Of(file));
    const int result = Real(file)->pMethods->xClose(Real(file));
    sqlite3_free(Real(file));
    return result;
  }
  static int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 at) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, at);
  }
  static int Write(sqlite3_file* f, const void* buffer, int amount,
                   sqlite3_int64 at) {
    // A write must pass both hooks, and the second is asked only when the first allows it.
    // Truncate and the size hint ask BeforeChange alone.
    int allowed = Of(f).shim->BeforeChange(Of(f));
    if (allowed == SQLITE_OK) allowed = Of(f).shim->BeforeWrite(Of(f));
    if (allowed != SQLITE_OK) return allowed;
    return Real(f)->pMethods->xWrite(Real(f), buffer, amount, at);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    const int allowed = Of(f).shim->BeforeChange(Of(f));
    if (allowed != SQLITE_OK) return allowed;
    return Real(f)->pMethods->xTruncate(Real(f), size);
  }
  static int Sync(sqlite3_file* f, int flags) {
    return Real(f)->pMethods->xSync(Real(f), flags);
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
  }
  static int Lock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xLock(Real(f), level);
  }
  static int Unlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
  }
  static int CheckReservedLock(sqlite3_file* f, int* reserved) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), reserved);
  }
  static int FileControl(sqlite3_file* f, int operation, void* argument) {
    // A size hint may grow the file before its pages are written.
    if (operation == SQLITE_FCNTL_SIZE_HINT) {
      const int allowed = Of(f).shim->BeforeChange(Of(f));
      if (allowed != SQLITE_OK) return allowed;
    }
    return Real(f)->pMethods->xFileControl(Real(f), operation, argument);
  }
  static int SectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
  }
  static int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
  }
  static int ShmMap(sqlite3_file* f, int region, int size, int extend,
                    void volatile** pointer) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, pointer);
  }
  static int ShmLock(sqlite3_file* f, int offset, int count, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, count, flags);
  }
  static void ShmBarrier(sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
  }
  static int ShmUnmap(sqlite3_file* f, int remove) {
    return Real(f)->pMethods->xShmUnmap(Real(f), remove);
  }

  // Version 2 includes the shared-memory methods that WAL uses but not the memory-mapping pair,
  // whose slots are null; SQLite therefore reads file content through Read.
  static constexpr sqlite3_io_methods kMethods = {
      2,        Close,    Read,
      Write,    Truncate, Sync,
      FileSize, Lock,     Unlock,
      CheckReservedLock,  FileControl,
      SectorSize,         DeviceCharacteristics,
      ShmMap,   ShmLock,  ShmBarrier,
      ShmUnmap, nullptr,  nullptr,
  };

  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file,
                  int flags, int* out_flags) {
    VfsShim& shim = ShimOf(vfs);
    File& shimmed = Of(file);
    // SQLite calls xClose after a failed open only when pMethods is set. Null here leaves the
    // cleanup on the failure paths below to this function.
    shimmed.file.pMethods = nullptr;
    shimmed.shim = &shim;
    shimmed.open_flags = flags;
    // SQLite allocated room for File only, so the real file gets its own block, of the size the
    // base VFS asks for.
    shimmed.real =
        static_cast<sqlite3_file*>(sqlite3_malloc(shim.base_->szOsFile));
    if (shimmed.real == nullptr) return SQLITE_NOMEM;
    // Zeroed so that a non-null pMethods after a failed xOpen can only have come from the base
    // VFS.
    std::memset(shimmed.real, 0, static_cast<std::size_t>(shim.base_->szOsFile));
    const int result =
        shim.base_->xOpen(shim.base_, name, shimmed.real, flags, out_flags);
    if (result != SQLITE_OK) {
      // SQLite's rule for a VFS: a failed open that set pMethods still has to be closed.
      if (shimmed.real->pMethods != nullptr) {
        shimmed.real->pMethods->xClose(shimmed.real);
      }
      sqlite3_free(shimmed.real);
      return result;
    }
    shimmed.file.pMethods = &kMethods;
    // Comes last, so the shim is told only of files that did open. The name is null for a
    // temporary file.
    shim.Opened(name, shimmed);
    return SQLITE_OK;
  }
  static int Delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
    // The base VFS is handed its own pointer, not the shim's, since it may look up its own data
    // there; the functions below do the same.
    sqlite3_vfs* base = ShimOf(vfs).base_;
    return base->xDelete(base, name, sync_folder);
  }
  static int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    sqlite3_vfs* base = ShimOf(vfs).base_;
    return base->xAccess(base, name, flags, out);
  }
  static int FullPathname(sqlite3_vfs* vfs, const char* name, int size,
                          char* out) {
    sqlite3_vfs* base = ShimOf(vfs).base_;
    return base->xFullPathname(base, name, size, out);
  }
  static int Randomness(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* base = ShimOf(vfs).base_;
    return base->xRandomness(base, size, out);
  }
  static int Sleep(sqlite3_vfs* vfs, int microseconds) {
    sqlite3_vfs* base = ShimOf(vfs).base_;
    return base->xSleep(base, microseconds);
  }
  static int CurrentTime(sqlite3_vfs* vfs, double* now) {
    sqlite3_vfs* base = ShimOf(vfs).base_;
    return base->xCurrentTime(base, now);
  }
  static int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* base = ShimOf(vfs).base_;
    return base->xGetLastError(base, size, out);
  }
  static int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    sqlite3_vfs* base = ShimOf(vfs).base_;
    return base->xCurrentTimeInt64(base, now);
  }
};

// The default VFS is looked up before the shim is registered. Afterwards, with make_default, the
// lookup would find the shim itself and its calls would go round in a circle.
VfsShim::VfsShim(std::string name, bool make_default)
    : name_(std::move(name)),
      base_(sqlite3_vfs_find(nullptr)),
      made_default_(make_default),
      vfs_(std::make_unique<sqlite3_vfs>()) {
  sqlite3_vfs& vfs = *vfs_;
  std::memset(&vfs, 0, sizeof vfs);
  vfs.iVersion = 2;
  // SQLite allocates this many bytes for each file and hands them to Open.
  vfs.szOsFile = sizeof(File);
  vfs.mxPathname = base_->mxPathname;
  // SQLite keeps these pointers rather than copies, so the name, the sqlite3_vfs and the shim must
  // stay where they are until the destructor unregisters them.
  vfs.zName = name_.c_str();
  vfs.pAppData = this;
  vfs.xOpen = Calls::Open;
  vfs.xDelete = Calls::Delete;
  vfs.xAccess = Calls::Access;
  vfs.xFullPathname = Calls::FullPathname;
  vfs.xRandomness = Calls::Randomness;
  vfs.xSleep = Calls::Sleep;
  vfs.xCurrentTime = Calls::CurrentTime;
  vfs.xGetLastError = Calls::GetLastError;
  vfs.xCurrentTimeInt64 = Calls::CurrentTimeInt64;
  sqlite3_vfs_register(vfs_.get(), make_default ? 1 : 0);
}

VfsShim::~VfsShim() {
  sqlite3_vfs_unregister(vfs_.get());
  // Once the default is unregistered, SQLite picks another VFS from its list, not necessarily the
  // earlier default. Registering base_ again is harmless and puts it back in first place.
  if (made_default_) sqlite3_vfs_register(base_, 1);
}

}  // namespace dbupgrade
