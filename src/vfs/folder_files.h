// The files of a client folder as they lie on disk, whatever a private view
// of the folder (folder_view.h) has made of them: the files SQLite keeps
// beside a database (its rollback journal, its write-ahead log), their
// sizes and bytes, and whether another program holds a database for
// writing.  Every file is opened read-only through the system's VFS, never
// locked, and only when it is a file of data.
#ifndef DBUPGRADE_VFS_FOLDER_FILES_H_
#define DBUPGRADE_VFS_FOLDER_FILES_H_

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dbupgrade {

// Whether the rollback journals beside the folder's databases are shown.
// Hidden, they are not there at all, for a view that tells whether a
// database that a journal leaves unreadable is sound without it.
enum class FolderJournals : std::uint8_t { kAsFound, kHidden };

// What the files of a database show of the moment they were read: the
// size and first bytes of the file, its journal and its write-ahead log.
// Every commit changes one of them (the header's change counter, a
// journal's header, a log's header and salts), so a reading of the
// database between two equal moments saw no other program's commit.
struct FilesMoment {
  static constexpr std::size_t kFiles = 3;  // the file, -journal, -wal
  std::optional<std::int64_t> sizes[kFiles];
  std::optional<std::string> starts[kFiles];

  bool operator==(const FilesMoment&) const = default;
};

class FolderFiles {
 public:
  // folder: UTF-8, any spelling the system accepts.  system: the VFS that
  // reaches the disk.
  FolderFiles(std::string folder, FolderJournals journals, sqlite3_vfs* system);

  // The name SQLite is given for a file of the folder: a relative name is
  // one in the folder.
  std::string FullName(const char* name) const;
  // That name as SQLite completes it, through symbolic links too; none
  // when SQLite cannot complete it.
  std::optional<std::string> FolderName(const std::string& file) const;
  // Whether a file of the folder, by its completed name, is one that is
  // not shown: a journal, where they are hidden.
  bool Hidden(const std::string& full_name) const;

  // A file that SQLite keeps beside a database (suffix "-journal" or
  // "-wal"; empty for the database itself): its size, and its first
  // bytes; nothing when it is not there or cannot be read.  SQLite keeps it
  // beside the file that a symbolic link names, and so does this.
  std::optional<std::int64_t> Size(const std::string& database,
                                   const char* suffix) const;
  std::optional<std::string> Start(const std::string& database,
                                   const char* suffix, std::size_t size) const;
  // The same, `size` bytes from `offset` on (fewer at the file's end).
  std::optional<std::string> Bytes(const std::string& database,
                                   const char* suffix, std::int64_t offset,
                                   std::size_t size) const;

  // The moment the database's files show now.
  FilesMoment MomentOf(const std::string& database) const;

  // Whether another program holds the database for writing now: a write
  // lock on it, asked for without waiting.  What is read meanwhile may mix
  // moments of that program's work.
  bool HeldForWriting(const std::string& database) const;

 private:
  // The completed name of a file beside a database; none too for a
  // journal that is not shown.
  std::optional<std::string> SideFileName(const std::string& database,
                                          const char* suffix) const;

  std::string folder_;
  FolderJournals journals_;
  sqlite3_vfs* system_;
};

// The folder's file of that completed name, opened read-only through
// `base`, the system's VFS; null when it is not there (*absent), or cannot
// be opened.  Only a file of data is opened: a pipe that took the place of
// a journal would keep the open waiting for a writer for ever.  *size: its
// size, where a file of one byte is not taken for an empty one.
sqlite3_file* OpenFolderFile(sqlite3_vfs* base, const char* name, int flags,
                             std::int64_t* size, bool* absent = nullptr);

}  // namespace dbupgrade

#endif  // DBUPGRADE_VFS_FOLDER_FILES_H_
