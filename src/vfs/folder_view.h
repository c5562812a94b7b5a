// A private view of a client folder for SQLite: every read comes from the
// folder's files as they lie on disk, and every write, truncation, creation
// or deletion stays in this object's memory.  Nothing in the folder is ever
// opened for writing, created, deleted or locked, so a database that another
// program holds can be read, and SQLite's own machinery (rolling back a
// leftover journal, reading a write-ahead log, running a whole upgrade) can
// work on the view while the files keep their bytes.
//
// The view is an SQLite VFS of its own name.  Connections opened through it
// one after another see the writes of those before them; names relative to
// the folder are taken as files in it.  One thread uses a view at a time.
#ifndef DBUPGRADE_VFS_FOLDER_VIEW_H_
#define DBUPGRADE_VFS_FOLDER_VIEW_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vfs/folder_files.h"
#include "vfs/vfs_registration.h"

namespace dbupgrade {

class FolderView {
 public:
  // Whether the view shows the rollback journals beside the folder's
  // databases.  A view without them tells whether a database that a
  // journal leaves unreadable is sound without it: a journal from another
  // state of the file than the one beside it.
  using Journals = FolderJournals;

  // folder: UTF-8, any spelling the system accepts.
  explicit FolderView(const std::string& folder,
                      Journals journals = Journals::kAsFound);
  ~FolderView();
  FolderView(const FolderView&) = delete;
  FolderView& operator=(const FolderView&) = delete;

  // The VFS name to open databases of the view with.
  const char* vfs_name() const { return registration_.name(); }

  // Whether a file of the folder is there as the view sees it now.
  bool Exists(const std::string& file) const;

  // The folder's files as they lie on disk, not as the view has changed
  // them, with its journals shown or hidden as the view shows them.
  const FolderFiles& on_disk() const { return on_disk_; }

  // The most memory the view took at once for what was written through it,
  // over the folder's files and its connections' temporary files: what a
  // trial on the view costs beyond SQLite's own cache, for the tests that
  // bound it.
  std::int64_t peak_bytes_held() const { return held_.peak; }

  struct ViewedFile;

 private:
  friend struct ViewVfs;

  // The bytes the view holds of what was written through it, now and at
  // most.
  struct Held {
    std::int64_t bytes = 0;
    std::int64_t peak = 0;

    void Add(std::int64_t change) {
      bytes += change;
      if (bytes > peak) peak = bytes;
    }
  };

  ViewedFile& StateOf(const std::string& full_name);
  const ViewedFile* FindState(const std::string& full_name) const;

  VfsRegistration registration_;
  sqlite3_vfs* base_;  // the system's
  FolderFiles on_disk_;
  Held held_;  // outlives the files, which give their bytes back to it
  std::map<std::string, std::unique_ptr<ViewedFile>> files_;
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_VFS_FOLDER_VIEW_H_
