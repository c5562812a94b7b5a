/*
 * Opens one file through the folder view's own VFS and reads and writes it at byte offsets, below
 * the level of a database connection. Open completes the name, allocates the VFS's file object,
 * opens it and notes its size. The ViewFile owns that object from before the opening on, so its
 * destructor cleans up after each later failure as well.
 */
#include "salvage/view_file.h"

#include <cstring>
#include <vector>

namespace dbupgrade::salvage {
namespace {

// The name as SQLite completes it when a connection opens the file: the key
// under which the view keeps what was written to it.
Result<std::string> FullName(sqlite3_vfs* vfs, const std::string& name) {
  std::vector<char> full(static_cast<std::size_t>(vfs->mxPathname) + 1);
  // Only the low byte is compared, because SQLite may answer SQLITE_OK_SYMLINK, a success code
  // with extra bits, for a path that goes through a symbolic link.
  if ((vfs->xFullPathname(vfs, name.c_str(), vfs->mxPathname + 1, full.data()) &
       0xFF) != SQLITE_OK) {
    return Status::Failure("cannot complete the name " + name);
  }
  return std::string(full.data());
}

}  // namespace

Result<std::unique_ptr<ViewFile>> ViewFile::Open(const FolderView& view,
                                                 const std::string& name) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(view.vfs_name());
  if (vfs == nullptr) return Status::Failure("the folder view is not there");
  Result<std::string> full_name = FullName(vfs, name);
  if (!full_name.ok()) return full_name.status();
  auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
  if (file == nullptr) return Status::Failure("out of memory");
  // Zeroing leaves pMethods null until xOpen sets it, and the destructor relies on that to tell
  // whether there is anything to close.
  std::memset(file, 0, static_cast<std::size_t>(vfs->szOsFile));
  std::unique_ptr<ViewFile> opened(
      new ViewFile(std::move(*full_name), file, 0));
  int flags = 0;
  // The name is passed from the object's own string, because SQLite's rules let a VFS keep the
  // pointer until the file is closed.
  if (vfs->xOpen(vfs, opened->full_name_.c_str(), file,
                 SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE,
                 &flags) != SQLITE_OK) {
    return Status::Failure("cannot open " + name);
  }
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
    return Status::Failure("cannot tell the size of " + name);
  }
  opened->size_ = size;
  return opened;
}

ViewFile::~ViewFile() {
  // xOpen may set pMethods even when it fails, and the file must then still be closed, so the
  // pointer decides and not the result of the opening.
  if (file_->pMethods != nullptr) file_->pMethods->xClose(file_);
  sqlite3_free(file_);
}

Status ViewFile::Read(std::int64_t offset,
                      std::span<unsigned char> into) const {
  const int read = file_->pMethods->xRead(
      file_, into.data(), static_cast<int>(into.size()), offset);
  // A short read has filled the rest with zeros.
  if (read == SQLITE_OK || read == SQLITE_IOERR_SHORT_READ) return Status();
  return Status::Failure("cannot read " + full_name_);
}

Status ViewFile::Write(std::int64_t offset,
                       std::span<const unsigned char> bytes) {
  // The size noted by Open is not updated here, even when the bytes go past the old end.
  if (file_->pMethods->xWrite(file_, bytes.data(),
                              static_cast<int>(bytes.size()),
                              offset) != SQLITE_OK) {
    return Status::Failure("cannot write into the view of " + full_name_);
  }
  return Status();
}

}  // namespace dbupgrade::salvage
