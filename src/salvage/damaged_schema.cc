/*
 * Reads the rows left in a damaged database's schema table straight off its pages.
 * ReadDamagedSchema first checks through the PageReader that page 1 is a table b-tree page, then
 * registers the sqlite_dbdata tables on the connection and runs a query that needs them. The query
 * yields one row per field, which Take stores into the entry of the cell it came from.
 */
#include "salvage/damaged_schema.h"

#include "salvage/btree_page.h"
#include "salvage/file_header.h"
#include "salvage/sql.h"

// The sqlite_dbdata and sqlite_dbptr tables of SQLite's recovery extension
// (dbdata.c), which read records and child pointers straight off the pages.
extern "C" int sqlite3_dbdata_init(sqlite3*, char**,
                                   const sqlite3_api_routines*);

namespace dbupgrade::salvage {
namespace {

// Each field of each schema row on the pages of the b-tree from page 1.
constexpr char kSchemaFields[] =
    "WITH RECURSIVE tree(page) AS ("
    " SELECT 1 UNION"
    " SELECT child FROM sqlite_dbptr('main') AS pointer, tree"
    " WHERE pointer.pgno = tree.page)"
    " SELECT pgno, cell, field, value FROM sqlite_dbdata('main')"
    " WHERE pgno IN (SELECT page FROM tree) AND field BETWEEN 0 AND 3";

// Field 2, the table a schema row belongs to, falls inside the query's range and is passed over by
// Take.
enum SchemaField { kType = 0, kName = 1, kRootPage = 3 };

Result<bool> PageOneIsSchema(PageReader& pages) {
  const auto first = pages.Read(1);
  if (!first.ok()) return first.status();
  const auto usable = static_cast<std::size_t>(pages.usable_size());
  // A missing or short page means no schema to read, while a failed read is passed on as an error.
  if (!*first || (*first)->size() < usable) return false;
  const auto page = ReadBtreePage(**first, kFileHeaderSize, usable);
  return page.has_value() && IsTableTree(page->kind);
}

void Take(sqlite3_stmt* row, SchemaEntry& entry) {
  switch (sqlite3_column_int(row, 2)) {
    case kType:
      entry.type = ColumnText(row, 3);
      break;
    case kName:
      entry.name = ColumnText(row, 3);
      break;
    case kRootPage:
      entry.root_page = sqlite3_column_int64(row, 3);
      break;
    default:
      break;
  }
}

}  // namespace

Result<std::optional<std::vector<SchemaEntry>>> ReadDamagedSchema(
    sqlite3* damaged, PageReader& pages) {
  const Result<bool> readable = PageOneIsSchema(pages);
  if (!readable.ok()) return readable.status();
  if (!*readable) return std::optional<std::vector<SchemaEntry>>();
  if (sqlite3_dbdata_init(damaged, nullptr, nullptr) != SQLITE_OK) {
    return Status::Failure(sqlite3_errmsg(damaged));
  }
  Result<Statement> fields = Prepare(damaged, kSchemaFields);
  if (!fields.ok()) return fields.status();
  std::vector<SchemaEntry> entries;
  std::pair<std::int64_t, std::int64_t> cell{-1, -1};
  for (;;) {
    const Result<bool> row = Step(fields->get());
    if (!row.ok()) return row.status();
    if (!*row) break;
    const std::pair<std::int64_t, std::int64_t> this_cell{
        sqlite3_column_int64(fields->get(), 0),
        sqlite3_column_int64(fields->get(), 1)};
    // The fields of one cell must arrive one after another, since a change of page or cell opens a
    // new entry. No cell is at -1, -1, so the first row opens one and back() has an element.
    if (this_cell != cell) entries.emplace_back();
    cell = this_cell;
    Take(fields->get(), entries.back());
  }
  return std::optional<std::vector<SchemaEntry>>(std::move(entries));
}

}  // namespace dbupgrade::salvage
