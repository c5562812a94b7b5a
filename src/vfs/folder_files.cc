#include "vfs/folder_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "vfs/utf8_path.h"

namespace dbupgrade {
namespace {

// A file of the folder opened read-only through the system's VFS, closed
// when it goes.
// The kind of file SQLite is told it opens.  The kind matters on POSIX:
// for a journal, SQLite looks up the database its name ends in after the
// last '-', and a database named with a dash of its own (a repair's copy,
// orvexdb.dat.backup-STAMP) would not open as one.
int KindOfSideFile(const char* suffix) {
  if (std::string_view(suffix) == "-wal") return SQLITE_OPEN_WAL;
  if (std::string_view(suffix) == "-journal") return SQLITE_OPEN_MAIN_JOURNAL;
  return SQLITE_OPEN_MAIN_DB;
}

class FolderFile {
 public:
  FolderFile(sqlite3_vfs* base, const std::string& name, const char* suffix)
      : file_(OpenFolderFile(base, name.c_str(), KindOfSideFile(suffix),
                             &size_)) {}
  ~FolderFile() {
    if (file_ == nullptr) return;
    file_->pMethods->xClose(file_);
    sqlite3_free(file_);
  }
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  std::int64_t size() const { return size_; }
  sqlite3_file* get() const { return file_; }

 private:
  std::int64_t size_ = 0;
  sqlite3_file* file_;
};

}  // namespace

FolderFiles::FolderFiles(std::string folder, FolderJournals journals,
                         sqlite3_vfs* system)
    : folder_(std::move(folder)), journals_(journals), system_(system) {}

std::string FolderFiles::FullName(const char* name) const {
  const std::filesystem::path path = Utf8Path(name);
  if (!path.is_relative()) return name;
  return PathText(Utf8Path(folder_) / path);
}

std::optional<std::string> FolderFiles::FolderName(
    const std::string& file) const {
  std::vector<char> name(static_cast<std::size_t>(system_->mxPathname) + 1);
  // A name reached through a symbolic link is a success too.
  if ((system_->xFullPathname(system_, FullName(file.c_str()).c_str(),
                              system_->mxPathname + 1, name.data()) &
       0xFF) != SQLITE_OK) {
    return std::nullopt;
  }
  return std::string(name.data());
}

bool FolderFiles::Hidden(const std::string& full_name) const {
  return journals_ == FolderJournals::kHidden &&
         full_name.ends_with("-journal");
}

std::optional<std::string> FolderFiles::SideFileName(
    const std::string& database, const char* suffix) const {
  std::optional<std::string> full = FolderName(database);
  if (!full.has_value()) return std::nullopt;
  *full += suffix;
  if (Hidden(*full)) return std::nullopt;
  return full;
}

std::optional<std::int64_t> FolderFiles::Size(const std::string& database,
                                              const char* suffix) const {
  const std::optional<std::string> full = SideFileName(database, suffix);
  if (!full.has_value()) return std::nullopt;
  const FolderFile opened(system_, *full, suffix);
  if (!opened.is_open()) return std::nullopt;
  return opened.size();
}

std::optional<std::string> FolderFiles::Start(const std::string& database,
                                              const char* suffix,
                                              std::size_t size) const {
  return Bytes(database, suffix, 0, size);
}

std::optional<std::string> FolderFiles::Bytes(const std::string& database,
                                              const char* suffix,
                                              std::int64_t offset,
                                              std::size_t size) const {
  const std::optional<std::string> full = SideFileName(database, suffix);
  if (!full.has_value()) return std::nullopt;
  const FolderFile opened(system_, *full, suffix);
  if (!opened.is_open() || offset < 0) return std::nullopt;
  const std::int64_t left = std::max<std::int64_t>(opened.size() - offset, 0);
  std::string bytes(
      static_cast<std::size_t>(std::min(left, static_cast<std::int64_t>(size))),
      '\0');
  if (!bytes.empty() &&
      opened.get()->pMethods->xRead(opened.get(), bytes.data(),
                                    static_cast<int>(bytes.size()),
                                    offset) != SQLITE_OK) {
    return std::nullopt;
  }
  return bytes;
}

FilesMoment FolderFiles::MomentOf(const std::string& database) const {
  // Enough of each to see a commit: the database header's change counter,
  // a journal's header, a write-ahead log's header with its salts.
  constexpr std::size_t kFirstBytes = 100;
  constexpr const char* kSuffixes[FilesMoment::kFiles] = {"", "-journal",
                                                          "-wal"};
  FilesMoment moment;
  for (std::size_t index = 0; index < FilesMoment::kFiles; ++index) {
    moment.sizes[index] = Size(database, kSuffixes[index]);
    moment.starts[index] = Start(database, kSuffixes[index], kFirstBytes);
  }
  return moment;
}

// SQLite's write lock of a database in WAL mode: the first of the lock
// bytes of its shared-memory file, which begin after 120 bytes of index
// header (SQLite's file format documentation, the same on POSIX and
// Windows).
constexpr std::int64_t kWalWriteLockByte = 120;

bool FolderFiles::HeldForWriting(const std::string& database) const {
  const std::optional<std::string> named = FolderName(database);
  if (!named.has_value()) return false;
  const std::string& full = *named;
  std::int64_t size = 0;
  sqlite3_file* opened =
      OpenFolderFile(system_, full.c_str(), SQLITE_OPEN_MAIN_DB, &size);
  if (opened == nullptr) return false;
  int reserved = 0;
  const bool held =
      opened->pMethods->xCheckReservedLock(opened, &reserved) == SQLITE_OK &&
      reserved != 0;
  opened->pMethods->xClose(opened);
  sqlite3_free(opened);
  if (held) return true;
  // In WAL mode a writer holds no lock on the file itself.
  const std::string shared_memory = full + "-shm";
  const Result<platform::FileKind> kind = platform::KindOfFile(shared_memory);
  if (!kind.ok() || *kind != platform::FileKind::kData) return false;
  const Result<bool> locked =
      platform::WriteLockedByAnother(shared_memory, kWalWriteLockByte);
  return locked.ok() && *locked;
}

sqlite3_file* OpenFolderFile(sqlite3_vfs* base, const char* name, int flags,
                             std::int64_t* size, bool* absent) {
  const Result<platform::FileKind> kind = platform::KindOfFile(name);
  if (absent != nullptr) {
    *absent = kind.ok() && *kind == platform::FileKind::kAbsent;
  }
  if (!kind.ok() || *kind != platform::FileKind::kData) return nullptr;
  auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
  if (file == nullptr) return nullptr;
  std::memset(file, 0, static_cast<std::size_t>(base->szOsFile));
  const int type = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL |
                            SQLITE_OPEN_WAL);
  int out_flags = 0;
  sqlite3_int64 file_size = 0;
  if (base->xOpen(base, name, file, SQLITE_OPEN_READONLY | type, &out_flags) !=
          SQLITE_OK ||
      file->pMethods->xFileSize(file, &file_size) != SQLITE_OK) {
    if (file->pMethods != nullptr) file->pMethods->xClose(file);
    sqlite3_free(file);
    return nullptr;
  }
  // SQLite's POSIX layer calls a file of one byte empty; reading that byte
  // tells them apart, so that the view shows the file as the component's
  // open judges it: too short for a database.
  unsigned char first = 0;
  if (file_size == 0 &&
      file->pMethods->xRead(file, &first, 1, 0) == SQLITE_OK) {
    file_size = 1;
  }
  *size = file_size;
  return file;
}

}  // namespace dbupgrade
