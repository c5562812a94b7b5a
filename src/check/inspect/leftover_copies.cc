#include "check/inspect/leftover_copies.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "vfs/utf8_path.h"
#include "integrity/journal.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

constexpr std::string_view kUnfinished = ".partial";
constexpr char kCopyMark[] = ".backup-";
// A salvage's copy of the damaged file, and the new database it builds.
constexpr char kDamagedMark[] = ".damaged-";
constexpr char kSalvagedMark[] = ".salvaged-";
constexpr std::string_view kNewDatabaseJournal = "-journal";
constexpr const char* kSideFiles[] = {"-journal", "-wal"};

// An SQLite database file begins with these 16 bytes; its header is 100.
using integrity::kDatabaseMagic;
constexpr std::size_t kHeaderSize = 100;

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// What a repair writes after ".backup-": its local date and time
// (YYYYMMDD-HHMMSS, or "unknown-time"), then "-N" where that was taken.
bool IsStamp(std::string_view stamp) {
  constexpr std::string_view kUnknownTime = "unknown-time";
  std::string_view rest;
  if (stamp.starts_with(kUnknownTime)) {
    rest = stamp.substr(kUnknownTime.size());
  } else if (stamp.size() >= 15 && Digits(stamp.substr(0, 8)) &&
             stamp[8] == '-' && Digits(stamp.substr(9, 6))) {
    rest = stamp.substr(15);
  } else {
    return false;
  }
  return rest.empty() || (rest[0] == '-' && Digits(rest.substr(1)));
}

std::uint32_t BigEndian(std::string_view bytes, std::size_t at,
                        std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

// Whether a copy of a database file holds every page its header counts.
// A header that does not count them (the file was last written by an
// SQLite older than 3.7.0) cannot tell, and the copy counts as whole, so
// that it is kept.
bool HoldsEveryPage(std::string_view header, std::int64_t size) {
  if (header.size() < kHeaderSize || !header.starts_with(kDatabaseMagic)) {
    return false;
  }
  std::int64_t page_size = BigEndian(header, 16, 2);
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || page_size > 65536 ||
      (page_size & (page_size - 1)) != 0) {
    return false;
  }
  // In WAL mode the count on page 1 may run ahead of the file: a
  // checkpoint cut short leaves page 1 newer than the file's length, and
  // SQLite itself then reads the size off the file.
  const bool wal_mode = header[18] == 2 || header[19] == 2;
  const std::uint32_t pages = BigEndian(header, 28, 4);
  const bool counted = !wal_mode && pages > 0 &&
                       BigEndian(header, 24, 4) == BigEndian(header, 92, 4);
  return !counted || size >= page_size * pages;
}

// Adds a failure to the ones met before, in one line.
void AddFailure(const Status& failure, Status* failures) {
  *failures = Status::Failure(failures->ok() ? failure.why()
                                             : failures->why() + "; " + failure.why());
}

struct Found {
  LeftoverCopy copy;
  UnfinishedCopyName name;
};

// A copy of a journal or log is whole when the database copy of its stamp
// is whole or has its name: a repair writes the database's copy after its
// side file's, and names them only once both are on the disk.
void WeighSideFileCopies(const std::set<std::string>& listed,
                         const std::string& file, std::vector<Found>* found) {
  // The database's copy is written to its end before a side file's copy is
  // begun: beside a side file's copy of its stamp it is whole, whatever its
  // header counts (a file caught in the middle of a commit may be shorter
  // than page 1 says).
  for (Found& database : *found) {
    if (!database.name.side.empty() ||
        database.name.maker != CopyMaker::kRepair) {
      continue;
    }
    database.copy.whole =
        database.copy.whole ||
        std::any_of(found->begin(), found->end(), [&](const Found& side) {
          return !side.name.side.empty() &&
                 side.name.stamp == database.name.stamp;
        });
  }
  for (Found& side : *found) {
    if (side.name.side.empty()) continue;
    side.copy.whole =
        listed.count(file + kCopyMark + side.name.stamp) > 0 ||
        std::any_of(found->begin(), found->end(), [&](const Found& database) {
          return database.name.side.empty() &&
                 database.name.maker == CopyMaker::kRepair &&
                 database.name.stamp == side.name.stamp && database.copy.whole;
        });
  }
}

// Earlier repairs put a side file's name after the stamp of its copy.
UnfinishedCopyName WithTheSideAfterTheStamp(const std::string& stamp) {
  for (const std::string side : kSideFiles) {
    if (stamp.ends_with(side) &&
        IsStamp(std::string_view(stamp).substr(0, stamp.size() - side.size()))) {
      return {side, stamp.substr(0, stamp.size() - side.size())};
    }
  }
  return {"", stamp};
}

// A salvage's unfinished names: the damaged file's copy, the new database,
// and the journal SQLite keeps beside the new database while it writes.
std::optional<UnfinishedCopyName> ReadSalvageName(const std::string& file,
                                                  std::string_view name) {
  const bool journal = name.ends_with(kNewDatabaseJournal);
  if (journal) name.remove_suffix(kNewDatabaseJournal.size());
  if (!name.ends_with(kUnfinished)) return std::nullopt;
  name.remove_suffix(kUnfinished.size());
  for (const std::string mark : {kDamagedMark, kSalvagedMark}) {
    const std::string prefix = file + mark;
    const bool new_database = mark == kSalvagedMark;
    if (!name.starts_with(prefix) || (journal && !new_database)) continue;
    const std::string stamp(name.substr(prefix.size()));
    if (!IsStamp(stamp)) return std::nullopt;
    return UnfinishedCopyName{"", stamp, CopyMaker::kSalvage, new_database};
  }
  return std::nullopt;
}

// A salvage writes its copy of the damaged file while it holds that file,
// and changes nothing of it before the copy has its name: the copy is
// whole when it holds as many bytes as the file.
bool AsLongAsTheFile(const std::string& database, std::int64_t bytes) {
  const Result<std::int64_t> size = platform::SizeOfFile(database);
  return size.ok() && *size == bytes;
}

}  // namespace

std::optional<UnfinishedCopyName> ReadUnfinishedCopyName(
    const std::string& file, const std::string& name) {
  if (std::optional<UnfinishedCopyName> salvage = ReadSalvageName(file, name)) {
    return salvage;
  }
  std::string_view copy = name;
  if (!copy.ends_with(kUnfinished)) return std::nullopt;
  copy.remove_suffix(kUnfinished.size());
  for (const std::string side : {"", kSideFiles[0], kSideFiles[1]}) {
    const std::string prefix = file + side + kCopyMark;
    if (!copy.starts_with(prefix)) continue;
    const std::string stamp(copy.substr(prefix.size()));
    UnfinishedCopyName read =
        side.empty() ? WithTheSideAfterTheStamp(stamp)
                     : UnfinishedCopyName{side, stamp};
    if (IsStamp(read.stamp)) return read;
  }
  return std::nullopt;
}

LeftoverCopies FindLeftoverCopies(const std::string& database) {
  LeftoverCopies leftovers;
  const std::filesystem::path full = Utf8Path(database);
  const std::filesystem::path folder =
      full.has_parent_path() ? full.parent_path() : std::filesystem::path(".");
  const std::string file = PathText(full.filename());
  Result<std::vector<std::string>> listed =
      platform::ListFolder(PathText(folder));
  if (!listed.ok()) {
    leftovers.looked_for = listed.status();
    return leftovers;
  }
  std::vector<std::string> names = std::move(listed).value();
  std::sort(names.begin(), names.end());
  std::vector<Found> found;
  for (const std::string& name : names) {
    const std::optional<UnfinishedCopyName> read =
        ReadUnfinishedCopyName(file, name);
    if (!read.has_value()) continue;
    const std::string path = PathText(folder / Utf8Path(name));
    const Result<platform::FileFacts> facts = platform::LookAtFile(path);
    if (!facts.ok()) {
      AddFailure(facts.status(), &leftovers.looked_for);
      continue;
    }
    if (!facts->regular_file) continue;  // no repair writes anything else
    LeftoverCopy copy{path, facts->size, false, read->maker};
    if (read->maker == CopyMaker::kSalvage) {
      copy.whole =
          !read->new_database && AsLongAsTheFile(database, facts->size);
    } else if (read->side.empty()) {
      const Result<std::string> header =
          platform::ReadFileStart(path, kHeaderSize);
      if (header.ok()) {
        copy.whole = HoldsEveryPage(*header, facts->size);
      } else {
        copy.whole = true;  // what cannot be read is kept
        AddFailure(header.status(), &leftovers.looked_for);
      }
    }
    found.push_back({std::move(copy), *read});
  }
  WeighSideFileCopies({names.begin(), names.end()}, file, &found);
  for (Found& each : found) leftovers.copies.push_back(std::move(each.copy));
  return leftovers;
}

Result<std::string> DatabaseFullName(const std::string& folder,
                                     const std::string& file) {
  const std::string path = PathText(Utf8Path(folder) / Utf8Path(file));
  sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
  if (system == nullptr) {
    return Status::Failure("cannot tell the full name of " + path +
                           ": SQLite has no VFS");
  }
  std::vector<char> full(static_cast<std::size_t>(system->mxPathname) + 1);
  // A name reached through a symbolic link is a success too.
  const int result = system->xFullPathname(system, path.c_str(),
                                           system->mxPathname + 1, full.data());
  if ((result & 0xFF) != SQLITE_OK) {
    return Status::Failure("cannot tell the full name of " + path + ": " +
                           sqlite3_errstr(result));
  }
  return std::string(full.data());
}

}  // namespace dbupgrade::check
