// The salvage of a damaged database file: a new, sound database built from
// what can still be read of it.  SQLite's recovery extension (what the
// sqlite3 shell's .recover runs) reads the pages; around it the salvage
// reads the damaged file only through a private view of its folder, rebuilds
// a damaged file header from what the pages show, puts the rows the
// recovery could not place back into their own tables where that is
// certain, and checks the new file before it answers.
#ifndef DBUPGRADE_SALVAGE_SALVAGE_H_
#define DBUPGRADE_SALVAGE_SALVAGE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"

namespace dbupgrade::salvage {

// A table the salvage may put rows back into when the damaged file's own
// schema is lost: its name, the CREATE TABLE statement that makes it, and,
// when known (from a sound copy of the same file), its root page.
struct KnownTable {
  std::string name;
  std::string create_sql;
  std::optional<std::int64_t> root_page;
  // With the root page: those of the table's indexes in that copy.  The
  // entries the recovery reads under them are no rows: the new file's
  // indexes are built from its rows.
  std::vector<std::int64_t> index_roots = {};
};

struct TableSalvage {
  std::string table;                // as the new file's schema names it
  std::int64_t rows_recovered = 0;  // rows the recovery put into it
  std::int64_t rows_put_back = 0;   // rows moved into it from lost_and_found
  // Pages of its b-tree in the damaged file, walked from its root page,
  // that are no b-tree page of a table or lie past the end of the file; 0
  // where its root page is not known.
  std::int64_t pages_unreadable = 0;
  // Leaf pages of its b-tree holding rows whose rowids lie outside the
  // range the tree gives the page there: another table's page, put there
  // by damage.  Their rows may stand in this table, and its own rows of
  // that range elsewhere; the damaged file's copy keeps them as found.
  std::int64_t pages_out_of_place = 0;
};

struct SalvageReport {
  std::vector<TableSalvage> tables;  // every table of the new file, in schema
                                     // order, lost_and_found left out
  std::int64_t rows_left_lost = 0;   // rows left in lost_and_found
  // Entries of indexes whose root pages are known, which the recovery left
  // in lost_and_found and the salvage dropped from it.
  std::int64_t index_entries_dropped = 0;
  // What was rebuilt of a damaged file header, as "page size 4096, UTF-8";
  // nothing when the header was sound.
  std::optional<std::string> header_rebuilt;
};

// The table the rows the salvage cannot place are left in, with the page
// they were read from, its b-tree's root page, their field count and rowid
// (rootpgno, pgno, nfield, id) before their fields (c0, c1, ...).
inline constexpr char kLostAndFound[] = "lost_and_found";

// What becomes of a rollback journal beside the damaged file: never rolled
// into it, or, where the caller knows it to be the file's own unfinished
// transaction, rolled back first in the salvage's memory (never on disk),
// as the next open of the file would roll it back: the file then reads as
// its last commit left it, not half written.
enum class JournalBeside : std::uint8_t { kLeftOut, kOwnRolledBack };

// Reads `damaged` as it lies on disk (never writing it or anything beside
// it; a write-ahead log's commits are part of the file as found) and writes
// a new, sound database at `out`, which must not exist (nor a journal or
// log of it).  Fails, saying why in one line and leaving no `out`, when
// nothing can be read or the new file does not pass PRAGMA
// integrity_check.
Result<SalvageReport> SalvageDatabase(
    const std::string& damaged, const std::string& out,
    std::span<const KnownTable> known,
    JournalBeside journal = JournalBeside::kLeftOut);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_SALVAGE_H_
