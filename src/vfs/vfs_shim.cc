/*
 * Passes SQLite's calls on to the base VFS, asking the shim's virtual hooks first where a file
 * would change, be synced or be deleted. Open pairs SQLite's file object with a separately
 * allocated real one and stores the shim in it, so that later calls, which get only the file, can
 * find both. A hook's code other than SQLITE_OK goes straight back to SQLite and the base VFS is
 * not called.
 */
#include "vfs/vfs_shim.h"

#include <cstring>
#include <utility>

namespace dbupgrade {

struct VfsShim::Calls {
  static File& Of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
  static sqlite3_file* Real(sqlite3_file* file) { return Of(file).real; }
  static VfsShim& ShimOf(sqlite3_vfs* vfs) {
    return VfsRegistration::OwnerOf<VfsShim>(vfs);
  }

  // The hook runs first, while the real file is still open. The real object is freed whatever
  // xClose returns, since Open allocated it; the outer File is SQLite's own memory.
  static int Close(sqlite3_file* file) {
    Of(file).shim->Closing(Of(file));
    const int result = Real(file)->pMethods->xClose(Real(file));
    sqlite3_free(Real(file));
    return result;
  }
  static int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 at) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, at);
  }
  // Both hooks must agree, in this order. If BeforeChange returns SQLITE_FULL, BeforeWrite is not
  // asked, no byte is written and SQLite gets SQLITE_FULL.
  static int Write(sqlite3_file* f, const void* buffer, int amount,
                   sqlite3_int64 at) {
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
    const int allowed = Of(f).shim->BeforeSync(Of(f));
    if (allowed != SQLITE_OK) return allowed;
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

  // Version 2 ends with the shared memory calls, so the two version 3 entries, xFetch and
  // xUnfetch, stay null and SQLite reads through Read.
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
    // SQLite calls xClose after a failed open too if pMethods is set, so it stays null until the
    // real file is open.
    shimmed.file.pMethods = nullptr;
    shimmed.shim = &shim;
    shimmed.open_flags = flags;
    shimmed.real =
        static_cast<sqlite3_file*>(sqlite3_malloc(shim.base()->szOsFile));
    if (shimmed.real == nullptr) return SQLITE_NOMEM;
    std::memset(shimmed.real, 0, static_cast<std::size_t>(shim.base()->szOsFile));
    const int result =
        shim.base()->xOpen(shim.base(), name, shimmed.real, flags, out_flags);
    if (result != SQLITE_OK) {
      // By the same rule, a real file that failed to open but set its methods must be closed here,
      // because SQLite will not call Close for it.
      if (shimmed.real->pMethods != nullptr) {
        shimmed.real->pMethods->xClose(shimmed.real);
      }
      sqlite3_free(shimmed.real);
      return result;
    }
    shimmed.file.pMethods = &kMethods;
    // Runs only for opens that succeeded, so each Closing has an Opened before it. The name may be
    // null, as SQLite opens temporary files without one.
    shim.Opened(name, shimmed);
    return SQLITE_OK;
  }
  static int Delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
    VfsShim& shim = ShimOf(vfs);
    const int allowed = shim.BeforeDelete(name);
    if (allowed != SQLITE_OK) return allowed;
    return shim.base()->xDelete(shim.base(), name, sync_folder);
  }
  static int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    sqlite3_vfs* base = ShimOf(vfs).base();
    return base->xAccess(base, name, flags, out);
  }
  static int FullPathname(sqlite3_vfs* vfs, const char* name, int size,
                          char* out) {
    sqlite3_vfs* base = ShimOf(vfs).base();
    return base->xFullPathname(base, name, size, out);
  }
};

// The owner is passed as a VfsShim pointer, the type ShimOf casts back to. Registration happens
// before a subclass's constructor body runs.
VfsShim::VfsShim(std::string name, bool make_default)
    : registration_(std::move(name), sizeof(File), this,
                    {Calls::Open, Calls::Delete, Calls::Access,
                     Calls::FullPathname},
                    make_default) {}

// Destroying registration_ unregisters the VFS. Files opened through it must be closed by then,
// since Close still calls the shim.
VfsShim::~VfsShim() = default;

}  // namespace dbupgrade
