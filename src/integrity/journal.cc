#include "integrity/journal.h"

namespace dbupgrade::integrity {
namespace {

constexpr char kJournal[] = "-journal";

std::uint32_t BigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

// SQLite's journal header: the magic, the number of page records, the
// checksum's seed, the file's size in pages when the transaction began,
// the sector size (the header's own size) and the page size; page records
// (page number, the page, a checksum) follow it.
struct JournalHeader {
  std::uint32_t records = 0;
  std::uint32_t checksum_seed = 0;
  std::uint32_t sector_size = 0;
  std::uint32_t page_size = 0;
};

constexpr std::size_t kHeaderFields = 28;
// Where the file's change counter stands in its page 1.
constexpr std::size_t kChangeCounterOffset = 24;

std::optional<JournalHeader> ReadHeader(const FolderFiles& files,
                                        const std::string& file,
                                        std::int64_t offset) {
  const std::optional<std::string> bytes =
      files.Bytes(file, kJournal, offset, kHeaderFields);
  if (!bytes.has_value() || bytes->size() < kHeaderFields ||
      std::string_view(*bytes).substr(0, kJournalMagic.size()) !=
          kJournalMagic) {
    return std::nullopt;
  }
  const std::string_view fields(*bytes);
  JournalHeader header{
      BigEndian32(fields.substr(8)), BigEndian32(fields.substr(12)),
      BigEndian32(fields.substr(20)), BigEndian32(fields.substr(24))};
  if (header.sector_size < kHeaderFields || header.page_size < 512 ||
      header.page_size > 65536) {
    return std::nullopt;
  }
  return header;
}

// Whether a page record (its number, the page, its checksum) is whole, as
// SQLite tells when it plays a journal back: the seed, plus every 200th
// byte of the page counted from its end.  A record cut short by a crash
// fails it.
bool ChecksumHolds(const JournalHeader& header, std::string_view record) {
  const std::string_view page = record.substr(4, header.page_size);
  std::uint32_t sum = header.checksum_seed;
  for (std::int64_t i = static_cast<std::int64_t>(header.page_size) - 200;
       i > 0; i -= 200) {
    sum += static_cast<unsigned char>(page[static_cast<std::size_t>(i)]);
  }
  return sum == BigEndian32(record.substr(4 + header.page_size));
}

// The change counter of page 1 as the journal keeps it, looked for in the
// journal's segments, each a header and its page records.
std::optional<std::uint32_t> CountInJournal(const FolderFiles& files,
                                              const std::string& file) {
  const std::optional<std::int64_t> size = files.Size(file, kJournal);
  if (!size.has_value()) return std::nullopt;
  std::int64_t offset = 0;
  while (const std::optional<JournalHeader> header =
             ReadHeader(files, file, offset)) {
    const std::int64_t record_size = header->page_size + 8;
    const std::int64_t first = offset + header->sector_size;
    // A count SQLite did not write down (no sync of the journal) is the
    // rest of the file.
    std::int64_t records = header->records;
    if (records == 0 || records == 0xffffffff) {
      records = (*size - first) / record_size;
    }
    for (std::int64_t i = 0; i < records; ++i) {
      const std::int64_t at = first + i * record_size;
      const std::optional<std::string> number =
          files.Bytes(file, kJournal, at, 4);
      if (!number.has_value() || number->size() < 4) return std::nullopt;
      if (BigEndian32(*number) != 1) continue;
      const std::optional<std::string> record = files.Bytes(
          file, kJournal, at, static_cast<std::size_t>(record_size));
      if (!record.has_value() ||
          record->size() != static_cast<std::size_t>(record_size) ||
          !ChecksumHolds(*header, std::string_view(*record))) {
        return std::nullopt;
      }
      return BigEndian32(
          std::string_view(*record).substr(4 + kChangeCounterOffset));
    }
    // The next segment begins at the next sector boundary.
    const std::int64_t end = first + records * record_size;
    offset = (end + header->sector_size - 1) / header->sector_size *
             header->sector_size;
    if (offset >= *size) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> ChangeCountInJournal(const FolderFiles& files,
                                                  const std::string& file) {
  return CountInJournal(files, file);
}

bool UnfinishedJournalBeside(const FolderFiles& files,
                             const std::string& file) {
  return files.Start(file, kJournal, kJournalMagic.size()) ==
         std::string(kJournalMagic);
}

std::optional<std::string> JournalOfAnotherState(const FolderFiles& files,
                                          const std::string& file) {
  const std::optional<std::uint32_t> found = ChangeCountInJournal(files, file);
  if (!found.has_value()) return std::nullopt;
  const std::optional<std::string> header =
      files.Start(file, "", kChangeCounterOffset + 4);
  if (!header.has_value() || header->size() < kChangeCounterOffset + 4) {
    return std::nullopt;
  }
  // A header that is not SQLite's was damaged since it was written: its
  // change counter says nothing of whose journal this is.  The journal may
  // be the file's own, whose rollback would put the header back, or another
  // state's, which would write that state's pages over this one's: nothing
  // tells, and it is not rolled back on a guess.
  if (!header->starts_with(kDatabaseMagic)) {
    return "the journal beside it cannot be told to be its own: the file's "
           "header, which counts its changes, is damaged; it is left out";
  }
  const std::uint32_t now =
      BigEndian32(std::string_view(*header).substr(kChangeCounterOffset));
  if (now == *found || now == *found + 1) return std::nullopt;
  return "the journal beside it was written on another state of the file: "
         "its copy of page 1 counts " +
         std::to_string(*found) + " changes, the file " + std::to_string(now);
}

}  // namespace dbupgrade::integrity
