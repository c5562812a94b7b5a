/*
 * Holds back SQLite's first write to a database or its write-ahead log until a copy lies beside
 * it. Opening the main database records its handle and name and whether a journal with a live
 * header lies there, so that step has to come before any change. The first change then runs the
 * copy once, and its outcome is kept: later writes either pass without further work or are
 * refused. Copies grow under ".partial" names and get their final names as the last step, so a
 * final name stands for finished contents.
 */
#include "check/backup_guard.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <vector>

#include "check/utf8_path.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

// SQLite's rollback journal starts with these bytes while it holds a
// transaction that has not ended.
constexpr char kJournalMagic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
// The literal carries a closing NUL, so 9 bytes minus 1 leaves the 8 to compare.
constexpr std::size_t kJournalMagicSize = sizeof kJournalMagic - 1;

// SQLite finds a VFS by its name, so each guard in the process takes its own number.
std::atomic<unsigned> guard_counter{0};

// A missing file or a short one gives fewer bytes than asked, down to none, and so cannot equal
// the full magic.
std::string FileStart(const std::string& path, std::size_t size) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// A lookup that fails returns false: a name counts as free only when the system could tell that
// nothing has it.
bool NotThere(const std::string& path) {
  std::error_code error;
  return !std::filesystem::exists(Utf8Path(path), error) && !error;
}

// Writes a copy under a temporary name and puts it on the disk; the name
// it is to have is given only once every copy is complete.
template <typename ReadChunk>
bool WriteCopy(const std::string& partial, std::int64_t size,
               ReadChunk read_chunk, std::string* problem) {
  platform::NewFile* file = platform::CreateNewFile(partial, problem);
  if (file == nullptr) return false;
  std::vector<char> chunk(1 << 16);
  // For a size of 150000 the chunks are 65536, 65536 and 18928 bytes; a size of 0 skips the loop
  // and leaves an empty copy.
  for (std::int64_t at = 0; at < size;) {
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()),
                               size - at));
    if (!read_chunk(chunk.data(), length, at)) {
      *problem = "cannot read the file to copy into " + partial;
      platform::AbandonFile(file);
      return false;
    }
    if (!platform::AppendToFile(file, chunk.data(), length, problem)) {
      platform::AbandonFile(file);
      return false;
    }
    at += static_cast<std::int64_t>(length);
  }
  if (!platform::FinishFileOnDisk(file, problem)) {
    std::error_code ignored;
    std::filesystem::remove(Utf8Path(partial), ignored);
    return false;
  }
  return true;
}

}  // namespace

BackupGuard::BackupGuard(std::string stamp)
    : VfsShim("dbupgrade-guard-" + std::to_string(++guard_counter), false),
      stamp_(std::move(stamp)) {}

void BackupGuard::Opened(const char* name, File& file) {
  if ((file.open_flags & SQLITE_OPEN_MAIN_DB) == 0 || name == nullptr) return;
  database_file_ = &file;
  database_name_ = name;
  // Looked at before SQLite reads anything: a journal that holds a
  // transaction now is one that a killed program left, and goes into the
  // copy with the file.
  journal_found_ = FileStart(database_name_ + "-journal", kJournalMagicSize) ==
                   std::string(kJournalMagic, kJournalMagicSize);
}

void BackupGuard::Closing(File& file) {
  // Other files close through here too; only the main database's own close may clear the pointer.
  if (database_file_ == &file) database_file_ = nullptr;
}

int BackupGuard::BeforeChange(File& file) {
  if ((file.open_flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) == 0) {
    return SQLITE_OK;
  }
  // A failed copy is not tried again, even if its cause has gone since.
  if (refused_) return SQLITE_IOERR_WRITE;
  if (written_) return SQLITE_OK;
  if (!CopyDatabase()) {
    refused_ = true;
    return SQLITE_IOERR_WRITE;
  }
  written_ = true;
  return SQLITE_OK;
}

bool BackupGuard::CopyDatabase() {
  if (database_file_ == nullptr) {
    problem_ = "the database file is not open";
    return false;
  }
  // Reading through SQLite's own handle avoids opening the database a second time: under POSIX
  // locks, closing another descriptor of the file would drop the locks this process holds on it.
  sqlite3_file* real = database_file_->real;
  sqlite3_int64 size = 0;
  if (real->pMethods->xFileSize(real, &size) != SQLITE_OK) {
    problem_ = "cannot read the size of " + database_name_;
    return false;
  }
  // The journal a killed program left, or a log that holds commits, goes
  // with the file: the two together are the database as found.
  std::string side;
  std::error_code error;
  // The journal takes precedence over the log. For a log that is not there, file_size returns the
  // largest unsigned value, which passes the test above 0, so the error has to be checked as well.
  if (journal_found_) {
    side = "-journal";
  } else if (std::filesystem::file_size(Utf8Path(database_name_ + "-wal"),
                                        error) > 0 &&
             !error) {
    side = "-wal";
  }
  // With stamp S the names tried end in ".backup-S", ".backup-S-2", ".backup-S-3"; one is taken
  // only if the side file's matching name is free too.
  std::string base = database_name_ + ".backup-" + stamp_;
  for (int n = 2; !NotThere(base) || (!side.empty() && !NotThere(base + side));
       ++n) {
    base = database_name_ + ".backup-" + stamp_ + "-" + std::to_string(n);
  }
  const std::string partial = base + ".partial";
  if (!WriteCopy(partial, size,
                 [&](char* into, std::size_t length, std::int64_t at) {
                   return real->pMethods->xRead(real, into,
                                                static_cast<int>(length),
                                                at) == SQLITE_OK;
                 },
                 &problem_)) {
    return false;
  }
  std::string side_partial;
  if (!side.empty()) {
    side_partial = base + side + ".partial";
    // The offset goes unused below because WriteCopy asks for consecutive chunks from 0, which is
    // how the stream advances.
    std::ifstream in(Utf8Path(database_name_ + side), std::ios::binary);
    const auto side_size = static_cast<std::int64_t>(
        std::filesystem::file_size(Utf8Path(database_name_ + side), error));
    if (error ||
        !WriteCopy(side_partial, side_size,
                   [&](char* into, std::size_t length, std::int64_t) {
                     return static_cast<bool>(in.read(
                         into, static_cast<std::streamsize>(length)));
                   },
                   &problem_)) {
      // Still empty when the size lookup failed, as WriteCopy was then not called.
      if (problem_.empty()) problem_ = "cannot read " + database_name_ + side;
      std::filesystem::remove(Utf8Path(partial), error);
      return false;
    }
  }
  // The side file is named first, so a database copy does not appear under its final name without
  // the journal or log it needs.
  if (!side.empty()) {
    if (!platform::NameFileOnDisk(side_partial, base + side, &problem_)) {
      std::filesystem::remove(Utf8Path(partial), error);
      std::filesystem::remove(Utf8Path(side_partial), error);
      return false;
    }
  }
  if (!platform::NameFileOnDisk(partial, base, &problem_)) {
    std::filesystem::remove(Utf8Path(partial), error);
    if (!side.empty()) std::filesystem::remove(Utf8Path(base + side), error);
    return false;
  }
  backups_.push_back(base);
  if (!side.empty()) backups_.push_back(base + side);
  return true;
}

}  // namespace dbupgrade::check
