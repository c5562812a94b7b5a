#include "integrity/journal.h"

#include <cstdint>

namespace dbupgrade::integrity {
namespace {

// SQLite's file format documentation: a rollback journal is one or more
// segments, each a header padded to the sector size and that many records
// of a page number, the page as it was before the transaction, and a
// checksum; the next segment begins at the next sector boundary.
constexpr std::size_t kJournalHeaderSize = 28;
constexpr std::size_t kRecordCountField = 8;
constexpr std::size_t kSectorSizeField = 20;
constexpr std::size_t kPageSizeField = 24;
// Records a segment's header leaves uncounted: they run to the journal's
// end.
constexpr std::uint32_t kRecordsToTheEnd = 0xffffffff;
// The database header's change counter.
constexpr std::int64_t kChangeCounter = 24;

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t index = 0; index < 4; ++index) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
  }
  return value;
}

bool IsPowerOfTwoIn(std::uint32_t value, std::uint32_t least,
                    std::uint32_t most) {
  return value >= least && value <= most && (value & (value - 1)) == 0;
}

std::optional<std::uint32_t> FourBytesAt(const FolderView& view,
                                         const std::string& file,
                                         const char* suffix,
                                         std::int64_t offset) {
  const std::optional<std::string> bytes =
      view.FolderFileBytes(file, suffix, offset, 4);
  if (!bytes.has_value() || bytes->size() != 4) return std::nullopt;
  return BigEndian(*bytes, 0);
}

// The change counter in the journal's copy of page 1, where it has one.
std::optional<std::uint32_t> CounterInJournal(const FolderView& view,
                                              const std::string& file) {
  const std::optional<std::int64_t> size =
      view.FolderFileSize(file, "-journal");
  if (!size.has_value()) return std::nullopt;
  std::int64_t segment = 0;
  while (segment + static_cast<std::int64_t>(kJournalHeaderSize) <= *size) {
    const std::optional<std::string> header =
        view.FolderFileBytes(file, "-journal", segment, kJournalHeaderSize);
    if (!header.has_value() || header->size() != kJournalHeaderSize ||
        header->substr(0, kJournalMagic.size()) != kJournalMagic) {
      return std::nullopt;
    }
    const std::uint32_t records = BigEndian(*header, kRecordCountField);
    const std::uint32_t sector = BigEndian(*header, kSectorSizeField);
    const std::uint32_t page = BigEndian(*header, kPageSizeField);
    if (!IsPowerOfTwoIn(sector, 32, 65536) ||
        !IsPowerOfTwoIn(page, 512, 65536)) {
      return std::nullopt;
    }
    const std::int64_t record_size = 4 + static_cast<std::int64_t>(page) + 4;
    std::int64_t record = segment + sector;
    for (std::uint32_t index = 0;
         (records == kRecordsToTheEnd || index < records) &&
         record + record_size <= *size;
         ++index, record += record_size) {
      const std::optional<std::uint32_t> page_number =
          FourBytesAt(view, file, "-journal", record);
      if (!page_number.has_value()) return std::nullopt;
      if (*page_number == 1) {
        return FourBytesAt(view, file, "-journal", record + 4 + kChangeCounter);
      }
    }
    if (records == kRecordsToTheEnd || records == 0) return std::nullopt;
    segment = (record + sector - 1) / sector * sector;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> JournalOfAnotherState(const FolderView& view,
                                                 const std::string& file) {
  const std::optional<std::uint32_t> before = CounterInJournal(view, file);
  const std::optional<std::uint32_t> now =
      FourBytesAt(view, file, "", kChangeCounter);
  if (!before.has_value() || !now.has_value()) return std::nullopt;
  // Unsigned: the counter wraps.
  if (*now - *before <= 1) return std::nullopt;
  return "the journal's copy of the first page is of change " +
         std::to_string(*before) + " of the file, which is at change " +
         std::to_string(*now);
}

}  // namespace dbupgrade::integrity
