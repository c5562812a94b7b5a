// Damage done to a database file that a test made, of the kinds that reach
// support: a page zeroed or overwritten, the file header or the schema page
// damaged, the file cut short, a freelist whose trunk names live pages, two
// pages swapped, an index page lost, another client's hot journal left
// beside the file.  Each works on the file's bytes, below SQLite (but the
// hot journal, which SQLite writes); page numbers count from 1, as
// SQLite's do.  Throws std::runtime_error on any
// failure.
#ifndef DBUPGRADE_TESTING_DAMAGE_H_
#define DBUPGRADE_TESTING_DAMAGE_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dbupgrade::testing {

// A client's database in small, as the damage below expects one: tens of
// thousands of rows in three tables (GBK text among them), one tall enough
// for interior pages below its root, an index, and rows written before an
// ALTER TABLE ... ADD that hold one field fewer.
void CreateDamageableDatabase(const std::string& database);

void ZeroPage(const std::string& database, std::int64_t page);
// Random bytes from a generator of the given seed: the same on every run.
void OverwritePage(const std::string& database, std::int64_t page,
                   unsigned seed);
// The first 100 bytes random.
void OverwriteFileHeader(const std::string& database, unsigned seed);
// Only bytes 18 and 19, the file format versions SQLite writes and reads,
// set to versions SQLite does not know.
void DamageFormatVersions(const std::string& database);
// Page 1 zeroed past the file header: the schema's rows are gone.
void DamageSchemaPage(const std::string& database);
// The file cut to `fraction` of its size, at a page boundary or not.
void CutShort(const std::string& database, double fraction);
// A new freelist trunk page, at the end of the file and first in the
// freelist, naming up to `count` live leaf pages of the table as free, so
// that a writer taking pages from the freelist overwrites the table.
void FreelistNamesLivePages(const std::string& database,
                            const std::string& table, int count);
void SwapPages(const std::string& database, std::int64_t one,
               std::int64_t other);
// A leaf page of the index zeroed (its root, when that is its only page).
void LoseIndexPage(const std::string& database, const std::string& index);
// A hot rollback journal beside a sound file, left by a transaction on
// another state of it (rows the file no longer has): rolled into the file,
// it would write that state's pages over this one's.
void LeaveHotJournalOfAnotherState(const std::string& database);

// The pages of a table's or an index's b-tree in a sound file, its root
// first; its leaf pages; its interior pages other than the root.
std::vector<std::int64_t> PagesOfTree(const std::string& database,
                                      const std::string& name);
std::vector<std::int64_t> LeafPagesOf(const std::string& database,
                                      const std::string& name);
std::vector<std::int64_t> InnerInteriorPagesOf(const std::string& database,
                                               const std::string& name);
// The tables of a sound file, SQLite's own left out, and its indexes, those
// SQLite makes for a PRIMARY KEY or UNIQUE column among them, the one with
// the most pages first.
std::vector<std::string> TablesByPages(const std::string& database);
std::vector<std::string> IndexesByPages(const std::string& database);

// Each kind of damage, done in one chosen way to a file with at least two
// tables, an index and a table tall enough for interior pages below its
// root, for tests that sweep them.
struct DamageKind {
  const char* name;  // fit for a test's name
  void (*damage)(const std::string& database);
  // Damage to the file header, which SQLite's recovery alone cannot read
  // past.
  bool header = false;
};
extern const std::span<const DamageKind> kDamageKinds;

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_DAMAGE_H_
