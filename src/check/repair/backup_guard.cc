#include "check/repair/backup_guard.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "integrity/journal.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

// Names tried for the copies before the repair gives up: the stamp alone,
// then with "-2" to "-100".
constexpr int kMostNames = 100;

std::atomic<unsigned> guard_counter{0};

using Reader = std::unique_ptr<platform::FileToRead,
                               decltype(&platform::CloseFileToRead)>;

// Null where the file cannot be opened.
Reader OpenToRead(const std::string& path) {
  const Result<platform::FileToRead*> file = platform::OpenFileToRead(path);
  return Reader(file.ok() ? *file : nullptr, &platform::CloseFileToRead);
}

// Fewer bytes, or none, where the file is shorter or cannot be read.
std::string FileStart(const std::string& path, std::size_t size) {
  const Reader in = OpenToRead(path);
  if (in == nullptr) return "";
  std::string bytes(size, '\0');
  const Result<std::size_t> got =
      platform::ReadFromFile(in.get(), bytes.data(), size);
  bytes.resize(got.ok() ? *got : 0);
  return bytes;
}

// The size of a regular file; 0 where the name is none.
std::int64_t SizeOrZero(const std::string& path) {
  const Result<std::int64_t> size = platform::SizeOfFile(path);
  return size.ok() ? *size : 0;
}

// What the copies of one attempt carry after ".backup-": the stamp alone,
// or with "-2" to "-100".
std::string CopyKey(const std::string& stamp, int n) {
  return n > 1 ? stamp + "-" + std::to_string(n) : stamp;
}

// The side files SQLite keeps beside a database that a copy may take along.
constexpr const char* kSideFiles[] = {"-journal", "-wal"};

}  // namespace

BackupGuard::BackupGuard(std::string stamp, BackupFiles& files)
    : VfsShim("dbupgrade-guard-" + std::to_string(++guard_counter), false),
      stamp_(std::move(stamp)),
      files_(files) {}

void BackupGuard::Opened(const char* name, File& file) {
  if ((file.open_flags & SQLITE_OPEN_MAIN_DB) == 0 || name == nullptr) return;
  database_file_ = &file;
  database_name_ = name;
}

void BackupGuard::Closing(File& file) {
  if (database_file_ == &file) database_file_ = nullptr;
}

int BackupGuard::BeforeChange(File& file) {
  if ((file.open_flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
    // From here on a journal beside the database is this connection's own.
    journal_written_ = true;
    return SQLITE_OK;
  }
  if ((file.open_flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) == 0) {
    return SQLITE_OK;
  }
  if (!TakeCopy().ok()) return SQLITE_IOERR_WRITE;
  written_ = true;
  return SQLITE_OK;
}

// SQLite deletes a write-ahead log that holds commits when the database
// file beside it is empty: that log is part of the database as found.
int BackupGuard::BeforeDelete(const char* name) {
  if (name == nullptr || database_name_.empty() ||
      name != database_name_ + "-wal") {
    return SQLITE_OK;
  }
  if (SizeOrZero(name) == 0) return SQLITE_OK;
  if (!TakeCopy().ok()) return SQLITE_IOERR_DELETE;
  written_ = true;
  return SQLITE_OK;
}

Status BackupGuard::TakeCopy() {
  if (copied_) return Status();
  if (refused_) return problem_;
  if (Status copied = CopyDatabase(); !copied.ok()) {
    refused_ = true;
    problem_ = std::move(copied);
    // A copy that cannot be removed is what the repair says last.
    RemovePartials();
    return problem_;
  }
  copied_ = true;
  return Status();
}

std::vector<std::string> BackupGuard::SideFiles() const {
  std::vector<std::string> sides;
  // A journal that holds a transaction, and that this connection did not
  // write, is the one a killed program left: SQLite rolls it back before
  // anything else changes the file.
  if (!journal_written_ &&
      FileStart(database_name_ + "-journal", integrity::kJournalMagic.size()) ==
          integrity::kJournalMagic) {
    sides.push_back("-journal");
  }
  // A log with commits in it goes with the file too, journal or not: the
  // file as found is the file and both.
  if (SizeOrZero(database_name_ + "-wal") > 0) sides.push_back("-wal");
  return sides;
}

std::string BackupGuard::CopyOf(const std::string& file) const {
  return copy_key_.empty() ? std::string() : file + ".backup-" + copy_key_;
}

// Every name one attempt may write is looked at, whichever side file goes
// with the database this time: a journal's copy of one repair and a log's
// copy of another never share a stamp, and so never pass for one pair.
Status BackupGuard::FreeName() {
  for (int n = 1; n <= kMostNames; ++n) {
    const std::string key = CopyKey(stamp_, n);
    std::vector<std::string> names;
    for (const std::string& file :
         {database_name_, database_name_ + kSideFiles[0],
          database_name_ + kSideFiles[1]}) {
      names.push_back(file + ".backup-" + key);
      names.push_back(file + ".backup-" + key + ".partial");
    }
    bool free = true;
    for (const std::string& name : names) {
      const Result<BackupFiles::NameState> state = files_.Look(name);
      if (!state.ok()) return state.status();
      free = *state == BackupFiles::NameState::kFree;
      if (!free) break;
    }
    if (free) {
      copy_key_ = key;
      return Status();
    }
  }
  return Status::Failure("no free name for a copy of " + database_name_ +
                         ": the " + std::to_string(kMostNames) +
                         " names tried beside it are taken");
}

// Writes a copy under its temporary name and puts it on the disk.
Status BackupGuard::WriteCopy(
    const std::string& partial, std::int64_t size,
    const std::function<bool(char*, std::size_t, std::int64_t)>& read_chunk) {
  const Result<platform::NewFile*> created = files_.Create(partial);
  if (!created.ok()) return created.status();
  platform::NewFile* file = *created;
  partials_.push_back(partial);
  std::vector<char> chunk(1 << 16);
  for (std::int64_t at = 0; at < size;) {
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()),
                               size - at));
    if (!read_chunk(chunk.data(), length, at)) {
      files_.Abandon(file);
      return Status::Failure("cannot read what is to be copied into " + partial);
    }
    if (Status appended = files_.Append(file, chunk.data(), length);
        !appended.ok()) {
      files_.Abandon(file);
      return appended;
    }
    at += static_cast<std::int64_t>(length);
  }
  return files_.PutBytesOnDisk(file);
}

// Gives a finished copy its name.  A copy that got the name although the
// call failed (linked, its first name not removed) counts as named.
Status BackupGuard::Name(const std::string& partial,
                         const std::string& final_name) {
  Status named = files_.Rename(partial, final_name);
  if (named.ok() || platform::SameFile(partial, final_name)) {
    backups_.push_back(final_name);
  }
  if (named.ok()) std::erase(partials_, partial);
  return named;
}

// Removes the unfinished copies; those that stay are named by partials().
void BackupGuard::RemovePartials() {
  std::erase_if(partials_, [&](const std::string& partial) {
    const Result<BackupFiles::NameState> state = files_.Look(partial);
    if (state.ok() && *state == BackupFiles::NameState::kFree) return true;
    Status removed = files_.Remove(partial);
    if (removed.ok()) return true;
    problem_ = std::move(removed);
    return false;
  });
}

Status BackupGuard::CopyDatabase() {
  if (database_file_ == nullptr) {
    return Status::Failure("the database file is not open");
  }
  sqlite3_file* real = database_file_->real;
  sqlite3_int64 size = 0;
  if (real->pMethods->xFileSize(real, &size) != SQLITE_OK) {
    return Status::Failure("cannot read the size of " + database_name_);
  }
  const std::vector<std::string> sides = SideFiles();
  leftover_journal_ =
      std::find(sides.begin(), sides.end(), "-journal") != sides.end();
  if (Status named = FreeName(); !named.ok()) return named;
  sides_copied_ = sides;
  // Each copy is named as the file it copies, with ".backup-" after it, so
  // that no SQLite program that opens a copy takes another copy for a
  // journal or log of it: opening the copies leaves them as found.
  const std::string base = CopyOf(database_name_);
  if (Status written = WriteCopy(
          base + ".partial", size,
          [&](char* into, std::size_t length, std::int64_t at) {
            return real->pMethods->xRead(real, into, static_cast<int>(length),
                                         at) == SQLITE_OK;
          });
      !written.ok()) {
    return written;
  }
  for (const std::string& side : sides) {
    if (Status copied = CopySideFile(side); !copied.ok()) return copied;
  }
  // The side files first: once the database's copy has its name, the
  // copies together are the database as found.
  Status named;
  for (const std::string& side : sides) {
    const std::string side_copy = CopyOf(database_name_ + side);
    if (named.ok()) named = Name(side_copy + ".partial", side_copy);
  }
  if (named.ok()) named = Name(base + ".partial", base);
  std::stable_partition(backups_.begin(), backups_.end(),
                        [&](const std::string& copy) { return copy == base; });
  if (!named.ok()) return named;
  return files_.PutNameOnDisk(base);
}

Status BackupGuard::CopySideFile(const std::string& side) {
  const Result<std::int64_t> side_size =
      platform::SizeOfFile(database_name_ + side);
  if (!side_size.ok()) {
    return Status::Failure("cannot read the size of " + database_name_ + side +
                           ": " + side_size.why());
  }
  const Reader in = OpenToRead(database_name_ + side);
  return WriteCopy(CopyOf(database_name_ + side) + ".partial", *side_size,
                   [&](char* into, std::size_t length, std::int64_t) {
                     if (in == nullptr) return false;
                     const Result<std::size_t> got =
                         platform::ReadFromFile(in.get(), into, length);
                     return got.ok() && *got == length;
                   });
}

}  // namespace dbupgrade::check
