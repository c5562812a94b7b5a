/*
 * Makes broken SQLite files by editing a sound one. The page and header edits load the whole file
 * into a string, change bytes at offsets worked out from the header's page size, and write the
 * string back last, so a failed bounds check leaves the file as it was. Which page to hit is asked
 * of SQLite itself, by walking a b-tree from its root, and that walk needs a file not yet damaged.
 * The wrappers behind kDamageKinds therefore choose their pages first and damage afterwards, with
 * fixed ranks and seeds.
 */
#include "testing/damage.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "testing/files.h"
#include "testing/sqlite_file.h"

// The sqlite_dbptr table of SQLite's recovery extension: each pointer from
// an interior page to a child.
extern "C" int sqlite3_dbdata_init(sqlite3*, char**,
                                   const sqlite3_api_routines*);

namespace dbupgrade::testing {
namespace {

// Page 1 alone starts with this file header, so its b-tree header begins at byte 100 rather than
// 0.
constexpr std::size_t kHeaderSize = 100;

// sqlite3_close refuses a connection that still has statements, so a Finalizer must have run
// before a Closer does.
struct Closer {
  void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
struct Finalizer {
  void operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
  }
};

// The cast to unsigned char matters where char is signed: 0x80 would otherwise widen to 0xFFFFFF80
// and spoil the higher bytes. The bytes 00 00 01 02 give 258.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t index = 0; index < 4; ++index) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + index));
  }
  return value;
}

// Shifts by 24, 16, 8 and 0 put the high byte first, so 258 is stored as 00 00 01 02. The four
// bytes must already exist in the string, which never grows here.
void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t index = 0; index < 4; ++index) {
    bytes.at(at + index) = static_cast<char>(value >> (24 - 8 * index));
  }
}

// Bytes 10 00 (hex) give 4096. Only a header that is still intact gives a usable answer, so
// callers ask before they overwrite it.
std::size_t PageSize(const std::string& bytes) {
  const std::size_t field =
      static_cast<std::size_t>(static_cast<unsigned char>(bytes.at(16))) << 8 |
      static_cast<std::size_t>(static_cast<unsigned char>(bytes.at(17)));
  // Two bytes cannot hold 65536, so the file format writes 1 for that size.
  return field == 1 ? 65536 : field;
}

// Turns a page number into a byte offset: with pages of 4096 bytes, page 3 starts at 8192. The
// whole page must lie within the string, so a page cut off by the end of the file is refused too.
std::size_t PageStart(const std::string& bytes, std::int64_t page) {
  const std::size_t start =
      static_cast<std::size_t>(page - 1) * PageSize(bytes);
  if (page < 1 || start + PageSize(bytes) > bytes.size()) {
    throw std::runtime_error("no page " + std::to_string(page));
  }
  return start;
}

// The type byte of a page: leaf pages are 10 and 13.
bool IsLeaf(const std::string& bytes, std::int64_t page) {
  const std::size_t header = page == 1 ? kHeaderSize : 0;
  const auto type =
      static_cast<unsigned char>(bytes.at(PageStart(bytes, page) + header));
  // 10 is an index leaf and 13 a table leaf. Interior pages are 2 and 5, and they give false, as
  // does a zeroed type byte.
  return type == 10 || type == 13;
}

// The distribution yields int because the standard does not define it for character types. The
// standard fixes the generator's sequence but not the distribution's, so another standard library
// may give other bytes for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& each : bytes) each = static_cast<char>(byte(generator));
  return bytes;
}

// Counts pages by walking each tree in full, so one call opens the database again for every name
// it lists.
std::vector<std::string> ByPages(const std::string& database,
                                 const char* type) {
  std::vector<std::pair<std::size_t, std::string>> sized;
  // The underscore is escaped because LIKE takes a bare one for any character, which would also
  // drop a table named, say, sqliteXdata. The name filter is skipped for indexes, so that SQLite's
  // automatic ones stay in.
  for (const auto& row : QueryDatabase(
           database,
           std::string("SELECT name FROM sqlite_schema WHERE type='") + type +
               "' AND (type = 'index' OR name NOT LIKE 'sqlite\\_%' ESCAPE "
               "'\\')")) {
    sized.emplace_back(PagesOfTree(database, row.at(0)).size(), row.at(0));
  }
  // A stable sort keeps trees of equal size in the order the query gave them, so the choice by
  // rank does not waver between them.
  std::stable_sort(sized.begin(), sized.end(),
                   [](const auto& one, const auto& other) {
                     return one.first > other.first;
                   });
  std::vector<std::string> names;
  for (const auto& [pages, name] : sized) names.push_back(name);
  return names;
}

// A client's database in small: tens of thousands of rows in three tables,
// one of them tall enough for interior pages below its root, an index, and
// rows written before an ALTER TABLE ... ADD that hold one field fewer.
constexpr char kDamageableDatabase[] = R"sql(
CREATE TABLE accounts(name TEXT PRIMARY KEY, holder TEXT, opened INTEGER);
CREATE TABLE orders(id INTEGER PRIMARY KEY, account TEXT, symbol TEXT,
                    quantity INTEGER, price REAL, note TEXT);
CREATE TABLE fills(order_id INTEGER, quantity INTEGER, price REAL, venue TEXT);
CREATE INDEX fills_by_order ON fills(order_id);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO accounts SELECT 'acct' || i, '客户' || i, 20200000 + i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)
INSERT INTO orders SELECT i, 'acct' || (i % 2000 + 1), 'IF' || (2400 + i % 12),
  i % 50 + 1, 3500.0 + (i % 400) * 0.2,
  '下单备注 ' || printf('%08d-%08d-%08d', i * 7919 % 100000, i, i * 31) FROM n;
ALTER TABLE orders ADD COLUMN closed INTEGER DEFAULT 0;
WITH RECURSIVE n(i) AS (SELECT 30001 UNION ALL SELECT i + 1 FROM n WHERE i < 35000)
INSERT INTO orders SELECT i, 'acct' || (i % 2000 + 1), 'IO' || (2400 + i % 12),
  i % 20 + 1, 80.0 + (i % 90) * 0.5, '平仓 ' || printf('%08d', i), 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO fills SELECT i % 35000 + 1, i % 7 + 1, 3500.0 + (i % 300) * 0.2,
  'CFFEX' FROM n;
)sql";

// Takes index size / 2: the third of four or five pages, and the only one of a single page. An
// empty list throws, which stops a test whose database lacks the kind of page it needs.
std::int64_t Middle(const std::vector<std::int64_t>& pages) {
  if (pages.empty()) throw std::runtime_error("no such page");
  return pages.at(pages.size() / 2);
}

// Rank counts from 0, the largest.
std::string Largest(const std::vector<std::string>& names, std::size_t rank) {
  if (names.size() <= rank) throw std::runtime_error("too few tables");
  return names.at(rank);
}

// The chosen ways of each kind of damage.
void ZeroLeaf(const std::string& database) {
  // The arguments are evaluated before ZeroPage starts, so the page is looked up while the file is
  // sound.
  ZeroPage(database,
           Middle(LeafPagesOf(database, Largest(TablesByPages(database), 0))));
}
void OverwriteLeaf(const std::string& database) {
  OverwritePage(
      database,
      Middle(LeafPagesOf(database, Largest(TablesByPages(database), 0))), 7);
}
void ZeroInterior(const std::string& database) {
  // Needs a tree of at least three levels. With leaves directly below the root the list is empty
  // and Middle throws.
  ZeroPage(database, Middle(InnerInteriorPagesOf(
                         database, Largest(TablesByPages(database), 0))));
}
void OverwriteHeader(const std::string& database) {
  OverwriteFileHeader(database, 11);
}
void CutToSixTenths(const std::string& database) { CutShort(database, 0.6); }
void FreelistOverLargest(const std::string& database) {
  FreelistNamesLivePages(database, Largest(TablesByPages(database), 0), 8);
}
void SwapLeavesOfTwoTables(const std::string& database) {
  const std::vector<std::string> tables = TablesByPages(database);
  // Both are table leaves, so each page stays well formed on its own and only its place in the
  // tree is wrong.
  SwapPages(database, Middle(LeafPagesOf(database, Largest(tables, 0))),
            Middle(LeafPagesOf(database, Largest(tables, 1))));
}
void LoseLargestIndexPage(const std::string& database) {
  LoseIndexPage(database, Largest(IndexesByPages(database), 0));
}

// Names become part of test names, so they must stay unique and free of spaces and punctuation.
// The third field is set for the two kinds that damage the first 100 bytes.
constexpr std::array kKinds = {
    DamageKind{"ZeroedLeafPage", ZeroLeaf},
    DamageKind{"LeafPageOfRandomBytes", OverwriteLeaf},
    DamageKind{"ZeroedInteriorPage", ZeroInterior},
    DamageKind{"RandomFileHeader", OverwriteHeader, true},
    DamageKind{"FileFormatVersions", DamageFormatVersions, true},
    DamageKind{"DamagedSchemaPage", DamageSchemaPage},
    DamageKind{"CutTo60Percent", CutToSixTenths},
    DamageKind{"FreelistNamingLivePages", FreelistOverLargest},
    DamageKind{"TwoPagesSwapped", SwapLeavesOfTwoTables},
    DamageKind{"LostIndexPage", LoseLargestIndexPage},
    DamageKind{"AnotherClientsHotJournal", LeaveHotJournalOfAnotherState},
};

}  // namespace

// Initialised at compile time from an array of static lifetime, so other files may already use it
// in their own static initialisers, as parameterised tests do.
const std::span<const DamageKind> kDamageKinds = kKinds;

// In this script orders is the largest table, with 35000 rows, and fills_by_order the largest
// index: 20000 entries against the 2000 of the index SQLite makes for the key of accounts.
void CreateDamageableDatabase(const std::string& database) {
  CreateDatabaseFromScript(database, kDamageableDatabase);
}

// With pages of 4096 bytes, page 5 is bytes 16384 to 20479. Zeroing page 1 takes the file header
// with it.
void ZeroPage(const std::string& database, std::int64_t page) {
  std::string bytes = ReadFileBytes(database);
  std::fill_n(
      bytes.begin() + static_cast<std::ptrdiff_t>(PageStart(bytes, page)),
      PageSize(bytes), '\0');
  WriteFileBytes(database, bytes);
}

void OverwritePage(const std::string& database, std::int64_t page,
                   unsigned seed) {
  std::string bytes = ReadFileBytes(database);
  // The replacement is exactly one page long, so later pages keep their offsets. Start, size and
  // random bytes are computed before replace runs, so even for page 1 they come from the old
  // header.
  bytes.replace(PageStart(bytes, page), PageSize(bytes),
                RandomBytes(PageSize(bytes), seed));
  WriteFileBytes(database, bytes);
}

void OverwriteFileHeader(const std::string& database, unsigned seed) {
  std::string bytes = ReadFileBytes(database);
  // The b-tree part of page 1, from byte 100 on, stays, but the page size can no longer be read
  // from the file.
  bytes.replace(0, kHeaderSize, RandomBytes(kHeaderSize, seed));
  WriteFileBytes(database, bytes);
}

void DamageFormatVersions(const std::string& database) {
  std::string bytes = ReadFileBytes(database);
  // SQLite knows 1 (rollback journal) and 2 (WAL) here, and refuses to read a file whose read
  // version, byte 19, is higher. The rest of the header, page size included, stays true.
  bytes.at(18) = '\x07';
  bytes.at(19) = '\x07';
  WriteFileBytes(database, bytes);
}

void DamageSchemaPage(const std::string& database) {
  std::string bytes = ReadFileBytes(database);
  // With pages of 4096 bytes this clears bytes 100 to 4095. The type byte becomes 0, which is no
  // b-tree page, while the header still gives the right page size.
  std::fill(bytes.begin() + kHeaderSize,
            bytes.begin() + static_cast<std::ptrdiff_t>(PageSize(bytes)), '\0');
  WriteFileBytes(database, bytes);
}

// The fraction should lie between 0 and 1. Eleven pages of 4096 bytes cut to 0.6 leave 27033
// bytes, which ends inside the seventh page. The header's page count is not touched and still
// tells the old size.
void CutShort(const std::string& database, double fraction) {
  const auto size = std::filesystem::file_size(database);
  std::filesystem::resize_file(
      database,
      static_cast<std::uintmax_t>(static_cast<double>(size) * fraction));
}

// Builds a trunk page in memory: the next trunk's number at byte 0, the count of leaves at 4,
// their page numbers from 8 on. Appending it and pointing the header at it makes live pages look
// free, while the table's own pages keep their bytes.
void FreelistNamesLivePages(const std::string& database,
                            const std::string& table, int count) {
  std::vector<std::int64_t> leaves = LeafPagesOf(database, table);
  // A table with fewer leaves than `count` has them all named.
  if (leaves.size() > static_cast<std::size_t>(count)) {
    leaves.resize(static_cast<std::size_t>(count));
  }
  std::string bytes = ReadFileBytes(database);
  const std::size_t page_size = PageSize(bytes);
  // A file of 100 pages gets page 101. The file must be a whole number of pages, or the appended
  // trunk would not start on a page boundary.
  const auto trunk_page =
      static_cast<std::uint32_t>(bytes.size() / page_size + 1);
  std::string trunk(page_size, '\0');
  // Linking to the old first trunk keeps earlier free pages in the chain; 0 there means the chain
  // ends.
  PutBigEndian(trunk, 0,
               BigEndian(bytes, 32));  // the freelist's old first trunk
  PutBigEndian(trunk, 4, static_cast<std::uint32_t>(leaves.size()));
  for (std::size_t index = 0; index < leaves.size(); ++index) {
    PutBigEndian(trunk, 8 + 4 * index,
                 static_cast<std::uint32_t>(leaves[index]));
  }
  bytes += trunk;
  PutBigEndian(bytes, 28, trunk_page);  // the file's size in pages
  PutBigEndian(bytes, 32, trunk_page);
  // Counts the trunk itself as well: an empty freelist and eight leaves give 9. SQLite looks at
  // the freelist only when this total is above 0, so without it a writer would extend the file
  // instead.
  PutBigEndian(
      bytes, 36,
      BigEndian(bytes, 36) + 1 + static_cast<std::uint32_t>(leaves.size()));
  WriteFileBytes(database, bytes);
}

void SwapPages(const std::string& database, std::int64_t one,
               std::int64_t other) {
  std::string bytes = ReadFileBytes(database);
  const std::size_t size = PageSize(bytes);
  // A copy, since the next step overwrites this page. A b-tree page does not hold its own number,
  // so nothing inside it shows the move.
  const std::string first = bytes.substr(PageStart(bytes, one), size);
  bytes.replace(PageStart(bytes, one), size,
                bytes.substr(PageStart(bytes, other), size));
  bytes.replace(PageStart(bytes, other), size, first);
  WriteFileBytes(database, bytes);
}

void LoseIndexPage(const std::string& database, const std::string& index) {
  ZeroPage(database, Middle(LeafPagesOf(database, index)));
}

void LeaveHotJournalOfAnotherState(const std::string& database) {
  const std::string other = database + ".another-state";
  // The other state is built in a copy beside the file, so the database's own bytes are never
  // changed and the later rename stays within one folder.
  WriteFileBytes(other, ReadFileBytes(database));
  const std::string table = Largest(TablesByPages(database), 0);
  // Committed first, so the page images that the journal saves lack rows 3, 6, 9 and so on, which
  // the database still has.
  ExecuteOnDatabase(other,
                    "DELETE FROM \"" + table + "\" WHERE rowid % 3 = 0;");
  // The transaction left unfinished on that state: its journal, copied as a
  // kill would leave it, lies beside this file.
  LeaveUnfinishedTransaction(
      other, "DELETE FROM \"" + table + "\" WHERE rowid % 3 = 1;");
  // SQLite finds a rollback journal purely by its name beside the database, so renaming ties it to
  // this file.
  std::filesystem::rename(other + "-journal", database + "-journal");
  std::filesystem::remove(other);
}

// Finds the root in the schema, then follows child pointers down with a recursive query. Overflow
// pages are not children in this sense and are left out.
std::vector<std::int64_t> PagesOfTree(const std::string& database,
                                      const std::string& name) {
  const Rows root = QueryDatabase(
      database,
      "SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "'");
  // The schema table has no row for itself, so its own tree on page 1 cannot be asked for.
  if (root.size() != 1) throw std::runtime_error("no b-tree named " + name);
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // Owned before the result is checked, because SQLite usually hands out a connection even when
  // opening fails, and it must still be closed.
  std::unique_ptr<sqlite3, Closer> connection(raw);
  if (opened != SQLITE_OK ||
      sqlite3_dbdata_init(raw, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot read the pages of " + database);
  }
  sqlite3_stmt* statement = nullptr;
  // The root is the only starting row, so it comes out first, as InnerInteriorPagesOf relies on.
  // UNION drops pages already seen, so none is visited twice.
  const std::string sql =
      "WITH RECURSIVE tree(page) AS (SELECT " + root.at(0).at(0) +
      " UNION SELECT child FROM sqlite_dbptr('main') AS pointer, tree"
      " WHERE pointer.pgno = tree.page) SELECT page FROM tree";
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(raw));
  }
  // Declared after the connection, so it is destroyed before it and the close succeeds.
  std::unique_ptr<sqlite3_stmt, Finalizer> pages(statement);
  std::vector<std::int64_t> found;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    found.push_back(sqlite3_column_int64(statement, 0));
  }
  return found;
}

std::vector<std::int64_t> LeafPagesOf(const std::string& database,
                                      const std::string& name) {
  const std::string bytes = ReadFileBytes(database);
  std::vector<std::int64_t> leaves;
  // Page types come from the raw bytes, the tree from SQLite; both must describe the same state,
  // so nothing may write to the file in between.
  for (const std::int64_t page : PagesOfTree(database, name)) {
    if (IsLeaf(bytes, page)) leaves.push_back(page);
  }
  return leaves;
}

std::vector<std::int64_t> InnerInteriorPagesOf(const std::string& database,
                                               const std::string& name) {
  const std::string bytes = ReadFileBytes(database);
  const std::vector<std::int64_t> pages = PagesOfTree(database, name);
  std::vector<std::int64_t> inner;
  // Starts at 1 to skip the root. For pages 2, 5 and 9 where 2 is the root, 5 interior and 9 a
  // leaf, the result is 5 alone.
  for (std::size_t index = 1; index < pages.size(); ++index) {
    if (!IsLeaf(bytes, pages[index])) inner.push_back(pages[index]);
  }
  return inner;
}

std::vector<std::string> TablesByPages(const std::string& database) {
  return ByPages(database, "table");
}

std::vector<std::string> IndexesByPages(const std::string& database) {
  return ByPages(database, "index");
}

}  // namespace dbupgrade::testing
