// A file of a private folder view opened through the view's own VFS, below
// SQLite's pager: the salvage reads the damaged file's bytes as they lie
// (to tell its page size when its header is damaged) and puts a rebuilt
// header into the view's memory, where the SQLite connections it opens
// next through the view find it.  The folder's file is never written.
#ifndef DBUPGRADE_SALVAGE_VIEW_FILE_H_
#define DBUPGRADE_SALVAGE_VIEW_FILE_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/status.h"
#include "vfs/folder_view.h"

namespace dbupgrade::salvage {

class ViewFile {
 public:
  // name: the file, in the view's folder or relative to it.
  static Result<std::unique_ptr<ViewFile>> Open(const FolderView& view,
                                                const std::string& name);
  ~ViewFile();
  ViewFile(const ViewFile&) = delete;
  ViewFile& operator=(const ViewFile&) = delete;

  std::int64_t size() const { return size_; }

  // Fills `into` from `offset`; what lies past the end of the file reads as
  // zeros.
  Status Read(std::int64_t offset, std::span<unsigned char> into) const;
  // Into the view's memory only.
  Status Write(std::int64_t offset, std::span<const unsigned char> bytes);

 private:
  ViewFile(std::string full_name, sqlite3_file* file, std::int64_t size)
      : full_name_(std::move(full_name)), file_(file), size_(size) {}

  // SQLite's VFS keeps the name it opened a file by for as long as the
  // file is open.
  std::string full_name_;
  sqlite3_file* file_;
  std::int64_t size_;
};

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_VIEW_FILE_H_
