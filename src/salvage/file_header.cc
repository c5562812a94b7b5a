/*
 * Decides whether a database's file header can be used and, if not, builds another from the pages
 * and writes it over the old one. MendHeader leaves a sane header alone when page 1 reads as a
 * b-tree page at its page size. Otherwise RebuildHeader tries eight page sizes, takes the one at
 * which the most pages read as b-tree pages, asks page 1's schema rows for the text encoding, and
 * fills a fresh header. Fields of the damaged header are carried over last, since checking them
 * needs the page count that follows from the page size.
 */
#include "salvage/file_header.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "salvage/btree_page.h"

namespace dbupgrade::salvage {
namespace {

constexpr char kMagic[] = "SQLite format 3";  // and its closing zero byte
constexpr std::int64_t kSmallestPage = 512;
constexpr std::int64_t kLargestPage = 65536;
// Must match the two limits above: 512 << 7 is 65536. As each size divides the largest, one block
// of that size holds whole pages of every size.
constexpr int kPageSizes = 8;  // 512, 1024, ..., 65536
// SQLite refuses pages with fewer usable bytes.
constexpr std::int64_t kLeastUsable = 480;

// Offsets of the header's fields (SQLite's file format documentation).
enum Field : std::size_t {
  // The page size takes two bytes, the fields at 18 to 23 one each, and those from 32 on four,
  // which is what Field32 and the default size of Put expect.
  kPageSizeField = 16,
  kWriteVersion = 18,
  kReadVersion = 19,
  kReservedBytes = 20,
  kMaximumFraction = 21,
  kMinimumFraction = 22,
  kLeafFraction = 23,
  kFreelistTrunk = 32,
  kFreelistPages = 36,
  kSchemaCookie = 40,
  kSchemaFormat = 44,
  kLargestRoot = 52,
  kTextEncoding = 56,
  kUserVersion = 60,
  kIncrementalVacuum = 64,
  kApplicationId = 68,
  kSqliteVersion = 96,
};

enum Encoding : std::uint32_t { kUtf8 = 1, kUtf16le = 2, kUtf16be = 3 };

std::uint32_t Field32(std::span<const unsigned char> header, Field field) {
  return BigEndian(header, field, 4);
}

void Put(FileHeader& header, Field field, std::uint32_t value,
         std::size_t size = 4) {
  for (std::size_t index = 0; index < size; ++index) {
    header[field + index] =
        static_cast<unsigned char>(value >> (8 * (size - 1 - index)));
  }
}

std::int64_t PageSizeOf(std::span<const unsigned char> header) {
  const std::int64_t field = BigEndian(header, kPageSizeField, 2);
  // 65536 does not fit two bytes and is stored as 1; SaneHeader writes it the same way.
  return field == 1 ? kLargestPage : field;
}

bool IsPageSize(std::int64_t size) {
  // A power of two shares no bit with the number below it: 1024 & 1023 is 0, but 1536 & 1535 is
  // 1024. The range test matters too, as 0 would pass the bit test.
  return size >= kSmallestPage && size <= kLargestPage &&
         (size & (size - 1)) == 0;
}

std::int64_t PageSizeAt(int index) { return kSmallestPage << index; }

// How many pages read as b-tree pages at each page size, the file read
// once, a block of the largest page size at a time.
Result<std::array<std::int64_t, kPageSizes>> CountBtreePages(
    const ViewFile& file) {
  std::array<std::int64_t, kPageSizes> counts{};
  std::vector<unsigned char> block(kLargestPage);
  for (std::int64_t start = 0; start < file.size(); start += kLargestPage) {
    if (Status read = file.Read(start, block); !read.ok()) return read;
    for (int index = 0; index < kPageSizes; ++index) {
      const std::int64_t size = PageSizeAt(index);
      for (std::int64_t within = 0;
           within < kLargestPage && start + within < file.size();
           within += size) {
        const auto page = std::span<const unsigned char>(block).subspan(
            static_cast<std::size_t>(within), static_cast<std::size_t>(size));
        // The page at the file's start has the file header before its own; the others begin with
        // their b-tree header. Pages are tried with no reserved bytes, as in the header SaneHeader
        // makes.
        const std::size_t header = start + within == 0 ? kFileHeaderSize : 0;
        if (ReadBtreePage(page, header, static_cast<std::size_t>(size))) {
          ++counts[static_cast<std::size_t>(index)];
        }
      }
    }
  }
  return counts;
}

// A text field's bytes as UTF-16 shows them: every other byte zero (the
// schema's words are ASCII); nothing when they show neither order.
std::optional<Encoding> Utf16Order(std::span<const unsigned char> text) {
  // In UTF-8 "table" has 5 bytes and drops out here; in UTF-16le it begins 74 00 61 00, in
  // UTF-16be 00 74 00 61. "view" has an even 4 bytes in UTF-8 but no zero among them, so it fails
  // both orders below.
  if (text.size() < 2 || text.size() % 2 != 0) return std::nullopt;
  bool little = true;
  bool big = true;
  for (std::size_t index = 0; index < text.size(); index += 2) {
    little = little && text[index] != 0 && text[index + 1] == 0;
    big = big && text[index] == 0 && text[index + 1] != 0;
  }
  if (little) return kUtf16le;
  if (big) return kUtf16be;
  return std::nullopt;
}

// The first field of a schema row (its type: "table", "index", ...) when it
// is text that lies on the page.
std::optional<std::span<const unsigned char>> FirstTextField(
    std::span<const unsigned char> page, std::size_t cell) {
  const std::optional<Varint> payload = ReadVarint(page, cell);
  if (!payload) return std::nullopt;
  const std::optional<Varint> rowid = ReadVarint(page, cell + payload->length);
  if (!rowid) return std::nullopt;
  const std::size_t record = cell + payload->length + rowid->length;
  const std::optional<Varint> header_size = ReadVarint(page, record);
  if (!header_size) return std::nullopt;
  const std::optional<Varint> type =
      ReadVarint(page, record + header_size->length);
  // Text has an odd serial type from 13 up and a length of (type - 13) / 2: 23 means 5 bytes, as
  // for "table" in UTF-8.
  if (!type || type->value < 13 || type->value % 2 == 0) return std::nullopt;
  // The header size counts from the record's start and includes its own varint, so the first
  // field's bytes follow directly after it.
  const auto start = record + static_cast<std::size_t>(header_size->value);
  const auto length = static_cast<std::size_t>((type->value - 13) / 2);
  if (start + length > page.size()) return std::nullopt;
  return page.subspan(start, length);
}

// The text encoding page 1's schema rows show, when they show one.
Result<std::optional<Encoding>> SchemaEncoding(const ViewFile& file,
                                               std::int64_t page_size) {
  std::vector<unsigned char> page(static_cast<std::size_t>(page_size));
  if (Status read = file.Read(0, page); !read.ok()) return read;
  const std::optional<BtreePage> schema =
      ReadBtreePage(page, kFileHeaderSize, page.size());
  // Only a leaf holds rows; an interior page 1 leaves the encoding open, and RebuildHeader then
  // takes UTF-8.
  if (!schema || schema->kind != PageKind::kTableLeaf) {
    return std::optional<Encoding>();
  }
  int utf16_rows = 0;
  std::optional<Encoding> order;
  for (const std::size_t cell : schema->cells) {
    const auto text = FirstTextField(page, cell);
    if (!text) continue;
    const std::optional<Encoding> shown = Utf16Order(*text);
    // One type field that is not UTF-16 settles on UTF-8, whatever the rows before it showed; two
    // rows of opposite byte orders settle nothing.
    if (!shown) return std::optional<Encoding>(kUtf8);
    if (order && *order != *shown) return std::optional<Encoding>();
    order = shown;
    ++utf16_rows;
  }
  return utf16_rows > 0 ? order : std::optional<Encoding>();
}

const char* EncodingName(std::uint32_t encoding) {
  switch (encoding) {
    case kUtf16le:
      return "UTF-16le";
    case kUtf16be:
      return "UTF-16be";
    default:
      return "UTF-8";
  }
}

// The fields of the damaged header kept where they agree with a file of
// `pages` pages; the others are left as a new database has them.
void KeepPlausibleFields(const FileHeader& damaged, std::int64_t pages,
                         FileHeader& header) {
  const std::uint32_t trunk = Field32(damaged, kFreelistTrunk);
  const std::uint32_t free_pages = Field32(damaged, kFreelistPages);
  // Either both are zero or neither is, and the list cannot have as many pages as the file, page 1
  // never being free. When the pair fails, both stay zero, which is an empty freelist.
  if (trunk <= pages && free_pages < pages &&
      (trunk == 0) == (free_pages == 0)) {
    Put(header, kFreelistTrunk, trunk);
    Put(header, kFreelistPages, free_pages);
  }
  const std::uint32_t format = Field32(damaged, kSchemaFormat);
  Put(header, kSchemaFormat, format >= 1 && format <= 4 ? format : 4);
  Put(header, kSchemaCookie, Field32(damaged, kSchemaCookie));
  const std::uint32_t largest_root = Field32(damaged, kLargestRoot);
  const std::uint32_t incremental = Field32(damaged, kIncrementalVacuum);
  // Incremental vacuum needs a largest root page, so a 1 beside a zero root drops both.
  if (largest_root <= pages && incremental <= 1 &&
      (largest_root != 0 || incremental == 0)) {
    Put(header, kLargestRoot, largest_root);
    Put(header, kIncrementalVacuum, incremental);
  }
  Put(header, kUserVersion, Field32(damaged, kUserVersion));
  Put(header, kApplicationId, Field32(damaged, kApplicationId));
}

FileHeader SaneHeader(std::int64_t page_size, std::uint32_t encoding,
                      bool write_ahead_log) {
  FileHeader header{};
  std::memcpy(header.data(), kMagic, sizeof kMagic);
  Put(header, kPageSizeField,
      page_size == kLargestPage ? 1u : static_cast<std::uint32_t>(page_size),
      2);
  header[kWriteVersion] = header[kReadVersion] = write_ahead_log ? 2 : 1;
  header[kMaximumFraction] = 64;
  header[kMinimumFraction] = 32;
  header[kLeafFraction] = 32;
  // The page count and the change counter stay zero: SQLite then counts
  // the pages from the file's size, which a file cut short has changed.
  Put(header, kTextEncoding, encoding);
  Put(header, kSqliteVersion,
      static_cast<std::uint32_t>(sqlite3_libversion_number()));
  return header;
}

// Whether page 1 reads as a b-tree page at the page size a sane header
// names.
Result<bool> PageOneFitsHeader(const ViewFile& file, const FileHeader& header) {
  // Call this only with a header that IsSaneHeader accepts: its page size sets the buffer's size,
  // and its reserved bytes are subtracted from that.
  const std::int64_t page_size = PageSizeOf(header);
  std::vector<unsigned char> page(static_cast<std::size_t>(page_size));
  if (Status read = file.Read(0, page); !read.ok()) return read;
  const auto usable =
      static_cast<std::size_t>(page_size - header[kReservedBytes]);
  return ReadBtreePage(page, kFileHeaderSize, usable).has_value();
}

}  // namespace

bool IsSaneHeader(std::span<const unsigned char> header) {
  if (header.size() < kFileHeaderSize ||
      std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  const std::int64_t page_size = PageSizeOf(header);
  const auto versions_known = [&](Field field) {
    return header[field] == 1 || header[field] == 2;
  };
  // With 512-byte pages up to 32 bytes may be reserved, 512 - 32 being 480. The encoding and
  // schema format may be zero, as in a database with nothing created in it yet.
  return IsPageSize(page_size) && versions_known(kWriteVersion) &&
         versions_known(kReadVersion) &&
         page_size - header[kReservedBytes] >= kLeastUsable &&
         header[kMaximumFraction] == 64 && header[kMinimumFraction] == 32 &&
         header[kLeafFraction] == 32 && Field32(header, kTextEncoding) <= 3 &&
         Field32(header, kSchemaFormat) <= 4;
}

Result<RebuiltHeader> RebuildHeader(const ViewFile& file,
                                    const FileHeader& damaged,
                                    bool write_ahead_log) {
  const Result<std::array<std::int64_t, kPageSizes>> counts =
      CountBtreePages(file);
  if (!counts.ok()) return counts.status();
  // On a tie the first, and so the smaller, page size wins.
  const auto most = std::max_element(counts->begin(), counts->end());
  if (*most == 0) {
    return Status::Failure("no page of it reads as a b-tree page");
  }
  const std::int64_t page_size =
      PageSizeAt(static_cast<int>(most - counts->begin()));
  const Result<std::optional<Encoding>> shown = SchemaEncoding(file, page_size);
  if (!shown.ok()) return shown.status();
  const std::uint32_t encoding = shown->value_or(kUtf8);
  RebuiltHeader rebuilt{
      SaneHeader(page_size, encoding, write_ahead_log), page_size,
      "page size " + std::to_string(page_size) + ", " + EncodingName(encoding)};
  // The division drops a last page cut short: 10000 bytes at 4096 make 2 pages.
  KeepPlausibleFields(damaged, file.size() / page_size, rebuilt.bytes);
  return rebuilt;
}

Result<std::optional<std::string>> MendHeader(const FolderView& view,
                                              const std::string& file) {
  Result<std::unique_ptr<ViewFile>> opened = ViewFile::Open(view, file);
  if (!opened.ok()) return opened.status();
  FileHeader header{};
  if (Status read = (*opened)->Read(0, header); !read.ok()) return read;
  const bool sane = IsSaneHeader(header);
  if (sane) {
    const Result<bool> fits = PageOneFitsHeader(**opened, header);
    if (!fits.ok()) return fits.status();
    // An empty result means that nothing was written; a description means that the header was
    // replaced.
    if (*fits) return std::optional<std::string>();
  }
  // A -wal file with bytes in it gives the rebuilt header the write-ahead log versions; a missing
  // one counts as empty.
  const std::optional<std::int64_t> log = view.on_disk().Size(file, "-wal");
  const Result<RebuiltHeader> rebuilt =
      RebuildHeader(**opened, header, log.value_or(0) > 0);
  // A sane header over a page 1 that is itself damaged stays.
  if (sane && (!rebuilt.ok() || rebuilt->page_size == PageSizeOf(header))) {
    return std::optional<std::string>();
  }
  // From here the old header is either not sane or names another page size than the pages show,
  // say 1024 over pages of 4096. A failed rebuild is thus an error only where there was no sane
  // header to keep.
  if (!rebuilt.ok()) return rebuilt.status();
  if (Status written = (*opened)->Write(0, rebuilt->bytes); !written.ok()) {
    return written;
  }
  return std::optional<std::string>(rebuilt->description);
}

}  // namespace dbupgrade::salvage
