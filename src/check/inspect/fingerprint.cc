/*
 * Turns the contents of a database into one text, so that two states can be compared as strings.
 * Fingerprint writes the schema, then the rows of the tables that the description and the expected
 * state name, then the column order of the grid lists. FingerprintInView opens a database through
 * a folder view's VFS to take that text, and FolderPrint keeps one result for each database.
 * Prints are compared by position, so both sides must list their databases in the same order.
 */
#include "check/inspect/fingerprint.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "check/inspect/sql_rows.h"

namespace dbupgrade::check {
namespace {

// Every row of a table, a line each, sorted, without the column of the
// values the database hands out (`skip`).
Result<std::string> RowsOf(Reader& reader, const std::string& table, int skip) {
  std::vector<std::string> rows;
  const Status read = reader.QueryIfThere(
      "select * from " + QuotedName(table),
      "table " + table + " cannot be read", [&](sqlite3_stmt* row) {
        std::string line;
        for (int column = 0; column < sqlite3_column_count(row); ++column) {
          if (column == skip) continue;
          // The storage class goes before the bytes so that values with equal text stay apart:
          // integer 5 gives "1:5|", text '5' gives "3:5|".
          line += std::to_string(sqlite3_column_type(row, column)) + ":" +
                  ColumnBytes(row, column) + "|";
        }
        rows.push_back(std::move(line));
      });
  if (!read.ok()) return read;
  // The select has no order of its own; sorting makes the text independent of where the rows are
  // stored.
  std::sort(rows.begin(), rows.end());
  std::string lines;
  for (const std::string& row : rows) lines += row + "\n";
  return lines;
}

}  // namespace

Result<std::string> Fingerprint(sqlite3* connection,
                                const KnownDatabase& known) {
  const DatabaseDescription& database = *known.description;
  const ExpectedState& expected = known.expected;
  // Maps each table to the column left out of its rows; -1 matches no column index, so the whole
  // row counts. The map's sorted keys also fix the order of the tables in the print.
  std::map<std::string, int> tables{{LowerCase(database.version.table), -1}};
  for (const KeyedTable& keyed : database.keyed_tables) {
    tables[keyed.table] = keyed.handed_out_column;
  }
  for (const auto* statements : {&expected.renames, &expected.deletions}) {
    for (const RowsStatement& statement : *statements) {
      // emplace leaves an existing entry alone, so a keyed table that is also renamed in or
      // deleted from keeps its skipped column.
      tables.emplace(statement.table, -1);
    }
  }
  Reader reader(connection);
  std::string print;
  Status read = reader.Query(
      "select type, name, sql from sqlite_schema order by 1, 2",
      "its schema cannot be read", [&](sqlite3_stmt* row) {
        print += ColumnBytes(row, 0) + " " + ColumnBytes(row, 1) + ": " +
                 ColumnBytes(row, 2) + "\n";
      });
  if (!read.ok()) return read;
  for (const auto& [table, handed_out] : tables) {
    const Result<std::string> rows = RowsOf(reader, table, handed_out);
    if (!rows.ok()) return rows.status();
    print += "table " + table + "\n" + *rows;
  }
  // The order in which each grid list shows its columns: by position, then
  // the older first.  The rows above leave open the order of columns that
  // share a position, as they leave out the identifiers that tell it.
  const RenumberedLists& lists = database.renumbered;
  if (lists.table != nullptr) {
    print += "lists\n";
    read = reader.QueryIfThere(
        "select " + QuotedName(lists.list_column) + ", " +
            QuotedName(lists.name_column) + " from " + QuotedName(lists.table) +
            " order by 1, " + QuotedName(lists.position_column) + ", rowid",
        std::string("table ") + lists.table + " cannot be read",
        [&](sqlite3_stmt* row) {
          print += ColumnBytes(row, 0) + ":" + ColumnBytes(row, 1) + "\n";
        });
    if (!read.ok()) return read;
  }
  return print;
}

std::optional<std::string> FingerprintInView(const FolderView& view,
                                             const KnownDatabase& database) {
  // An absent file gives an empty print, distinct from nullopt, which means that the file could
  // not be opened or read.
  if (!view.Exists(database.file())) return std::string();
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(database.file(), &raw,
                                     SQLITE_OPEN_READWRITE, view.vfs_name());
  // Wrapped before the result is tested, since sqlite3_open_v2 can hand back a handle even when it
  // fails.
  const Connection connection(raw);
  if (opened != SQLITE_OK) return std::nullopt;
  Result<std::string> print = Fingerprint(raw, database);
  if (!print.ok()) return std::nullopt;
  return std::move(print).value();
}

FolderPrint::FolderPrint(const FolderView& view, const Expectations& expected) {
  for (const KnownDatabase& database : expected) {
    databases.push_back(FingerprintInView(view, database));
  }
}

FolderPrint::FolderPrint(const FolderView& view, const FolderReport& report) {
  for (const DatabaseReport& db : report.databases) {
    databases.push_back(FingerprintInView(view, *db.database));
  }
}

// An absent database counts as readable, its print being an empty string; a folder with no
// databases does not.
bool FolderPrint::Readable() const {
  return !databases.empty() &&
         std::all_of(databases.begin(), databases.end(),
                     [](const std::optional<std::string>& print) {
                       return print.has_value();
                     });
}

// With three databases and index 1, only 0 and 2 are compared. Two unreadable prints compare
// equal, so Readable has to be asked separately.
bool FolderPrint::SameBesides(const FolderPrint& other,
                              std::size_t index) const {
  if (databases.size() != other.databases.size()) return false;
  for (std::size_t i = 0; i < databases.size(); ++i) {
    if (i != index && databases[i] != other.databases[i]) return false;
  }
  return true;
}

}  // namespace dbupgrade::check
