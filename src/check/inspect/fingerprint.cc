#include "check/inspect/fingerprint.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "arbdb/arbitrage_upgrade.h"
#include "check/inspect/sql_rows.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {

std::string Fingerprint(sqlite3* connection, const DatabaseDescription& database,
                        const ExpectedState& expected) {
  std::map<std::string, int> tables{{LowerCase(database.version.table), -1}};
  for (const KeyedTable& keyed : database.keyed_tables) {
    tables[keyed.table] = keyed.handed_out_column;
  }
  for (const auto* statements : {&expected.renames, &expected.deletions}) {
    for (const RowsStatement& statement : *statements) {
      tables.emplace(statement.table, -1);
    }
  }
  Reader reader(connection);
  std::string print;
  reader.Query("select type, name, sql from sqlite_schema order by 1, 2",
               "its schema cannot be read", [&](sqlite3_stmt* row) {
                 print += ColumnBytes(row, 0) + " " + ColumnBytes(row, 1) + ": " +
                          ColumnBytes(row, 2) + "\n";
               });
  for (const auto& [table, handed_out] : tables) {
    std::vector<std::string> rows;
    bool there = false;
    reader.Query(
        "select * from " + QuotedName(table), "table " + table + " cannot be read",
        [&, skip = handed_out](sqlite3_stmt* row) {
          std::string line;
          for (int column = 0; column < sqlite3_column_count(row); ++column) {
            if (column == skip) continue;
            line += std::to_string(sqlite3_column_type(row, column)) + ":" +
                    ColumnBytes(row, column) + "|";
          }
          rows.push_back(std::move(line));
        },
        &there);
    std::sort(rows.begin(), rows.end());
    print += "table " + table + "\n";
    for (const std::string& row : rows) print += row + "\n";
  }
  return reader.problem().empty() ? print : std::string();
}

std::string FolderFingerprint(const FolderView& view,
                              const Expectations& expected) {
  std::string print;
  for (const auto& [database, state] :
       {std::pair{&MainDatabase(), &expected.main},
        std::pair{&ArbitrageDatabase(), &expected.arbitrage}}) {
    print += std::string("file ") + database->file + "\n";
    if (!view.Exists(database->file)) continue;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(database->file, &raw,
                                       SQLITE_OPEN_READWRITE, view.vfs_name());
    const Connection connection(raw);
    const std::string database_print =
        opened == SQLITE_OK ? Fingerprint(raw, *database, *state) : "";
    if (database_print.empty()) return "";
    print += database_print;
  }
  return print;
}

}  // namespace dbupgrade::check
