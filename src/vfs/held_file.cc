#include "vfs/held_file.h"

#include <cstring>
#include <vector>

namespace dbupgrade {
namespace {

// The system's VFS; a test's shim where one made itself the default.
sqlite3_vfs* SystemVfs() { return sqlite3_vfs_find(nullptr); }

Result<std::string> FullName(sqlite3_vfs* vfs, const std::string& path) {
  std::vector<char> full(static_cast<std::size_t>(vfs->mxPathname) + 1);
  // A name reached through a symbolic link is a success too.
  if ((vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, full.data()) &
       0xFF) != SQLITE_OK) {
    return Status::Failure("SQLite cannot make the full name of " + path);
  }
  return std::string(full.data());
}

// A file of the system's VFS, closed and freed when it goes.
struct OpenedFile {
  sqlite3_file* file = nullptr;

  ~OpenedFile() {
    if (file == nullptr) return;
    if (file->pMethods != nullptr) file->pMethods->xClose(file);
    sqlite3_free(file);
  }
  sqlite3_file* Release() {
    sqlite3_file* released = file;
    file = nullptr;
    return released;
  }
};

// Opens an existing file for reading and writing; a failure when it cannot
// be opened, or only for reading.
Status OpenForWriting(sqlite3_vfs* vfs, const std::string& full_name,
                      OpenedFile* opened) {
  opened->file = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
  if (opened->file == nullptr) return Status::Failure("out of memory");
  std::memset(opened->file, 0, static_cast<std::size_t>(vfs->szOsFile));
  int out_flags = 0;
  const int result =
      vfs->xOpen(vfs, full_name.c_str(), opened->file,
                 SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, &out_flags);
  if (result != SQLITE_OK) {
    return Status::Failure("cannot open " + full_name + ": " +
                           sqlite3_errstr(result));
  }
  // SQLite falls back to reading alone where the system refuses writing.
  if ((out_flags & SQLITE_OPEN_READONLY) != 0) {
    return Status::Failure("cannot open " + full_name +
                           " for writing: only for reading");
  }
  return Status();
}

}  // namespace

Result<std::unique_ptr<HeldFile>> HeldFile::Open(const std::string& path) {
  sqlite3_vfs* vfs = SystemVfs();
  if (vfs == nullptr) return Status::Failure("SQLite has no VFS");
  Result<std::string> full_name = FullName(vfs, path);
  if (!full_name.ok()) return full_name.status();
  // The name lives in the object before SQLite's file is opened by it.
  std::unique_ptr<HeldFile> held(new HeldFile(std::move(*full_name), nullptr));
  OpenedFile opened;
  if (Status open = OpenForWriting(vfs, held->full_name_, &opened);
      !open.ok()) {
    return open;
  }
  held->file_ = opened.Release();
  return held;
}

HeldFile::~HeldFile() { LetGo(); }

Result<bool> HeldFile::TryToTake() {
  if (held_) return true;
  if (file_ == nullptr) return Status::Failure("the file is closed");
  const sqlite3_io_methods* methods = file_->pMethods;
  for (const int level :
       {SQLITE_LOCK_SHARED, SQLITE_LOCK_RESERVED, SQLITE_LOCK_EXCLUSIVE}) {
    const int result = methods->xLock(file_, level);
    if (result == SQLITE_OK) continue;
    // Nothing is held between tries, so that a program in the middle of a
    // write can still commit it.
    methods->xUnlock(file_, SQLITE_LOCK_NONE);
    if (result == SQLITE_BUSY) return false;
    return Status::Failure("cannot lock " + full_name_ + ": " +
                           sqlite3_errstr(result));
  }
  held_ = true;
  return true;
}

void HeldFile::LetGo() {
  if (file_ == nullptr) return;
  if (held_) file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
  held_ = false;
  file_->pMethods->xClose(file_);
  sqlite3_free(file_);
  file_ = nullptr;
}

Result<std::int64_t> HeldFile::Size() const {
  if (file_ == nullptr) return Status::Failure("the file is closed");
  sqlite3_int64 size = 0;
  if (const int result = file_->pMethods->xFileSize(file_, &size);
      result != SQLITE_OK) {
    return Status::Failure("cannot read the size of " + full_name_ + ": " +
                           sqlite3_errstr(result));
  }
  return static_cast<std::int64_t>(size);
}

Status HeldFile::Read(std::int64_t offset, std::span<char> into) const {
  if (file_ == nullptr) return Status::Failure("the file is closed");
  if (const int result = file_->pMethods->xRead(
          file_, into.data(), static_cast<int>(into.size()), offset);
      result != SQLITE_OK) {
    return Status::Failure("cannot read " + full_name_ + ": " +
                           sqlite3_errstr(result));
  }
  return Status();
}

Status PutFileOnDisk(const std::string& path) {
  sqlite3_vfs* vfs = SystemVfs();
  if (vfs == nullptr) return Status::Failure("SQLite has no VFS");
  Result<std::string> full_name = FullName(vfs, path);
  if (!full_name.ok()) return full_name.status();
  OpenedFile opened;
  if (Status open = OpenForWriting(vfs, *full_name, &opened); !open.ok()) {
    return open;
  }
  if (const int result =
          opened.file->pMethods->xSync(opened.file, SQLITE_SYNC_FULL);
      result != SQLITE_OK) {
    return Status::Failure("cannot put on the disk " + path + ": " +
                           sqlite3_errstr(result));
  }
  return Status();
}

}  // namespace dbupgrade
