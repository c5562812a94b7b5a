/*
 * Fills client database tables with generated rows by building one SQL statement per batch. The
 * column list read from the database picks an expression in i for each column, and a recursive
 * query counts i through the batch and inserts a row for each number. The folder-wide function
 * repeats this over a fixed list of tables, then extends one table per database with a further
 * range.
 */
#include "testing/trading_rows.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "testing/sqlite_file.h"

namespace dbupgrade::testing {
namespace {

// The table in orders is also listed in tables: its second batch is numbered on from the first.
struct LargeTables {
  const char* file;
  std::vector<const char*> tables;
  const char* orders;  // the one that grows fastest
};

const std::vector<LargeTables>& Folder() {
  static const std::vector<LargeTables> folder = {
      {"orvexdb.dat",
       {"INSTRUMENT", "INSTRUMENTMARGIN", "INSTRUMENTCOMMISSION",
        "TriggerOrder"},
       "TriggerOrder"},
      {"NewArbitrage.dat", {"arorder", "ArLegOrder"}, "ArLegOrder"},
  };
  return folder;
}

// A value for row i of a column of this declared type: keys apart, the rest
// repeating, texts of a few bytes.
std::string FillValue(std::string type, bool key) {
  for (char& c : type) c = static_cast<char>(std::tolower(c));
  // Tested on the lowercased type, so INTEGER and int match alike. For i = 1001 a key gets
  // 1001001, while another column gets 1.
  if (type.find("int") != std::string::npos) {
    return key ? "1000000 + i" : "i % 1000";
  }
  if (type.find("double") != std::string::npos ||
      type.find("float") != std::string::npos) {
    return "i * 0.25";
  }
  return "printf('X%08d', i)";
}

}  // namespace

void AddTradingRows(const std::string& database, const std::string& table,
                    int first, int count) {
  std::string values;
  for (const std::vector<std::string>& column :
       QueryDatabase(database, "PRAGMA table_info(" + table + ")")) {
    // In a table_info row, field 2 is the declared type and field 5 the column's place in the
    // primary key, 0 when it has none. The values keep table order because the INSERT names no
    // columns.
    values += (values.empty() ? "" : ", ") +
              FillValue(column.at(2), column.at(5) != "0");
  }
  // The first number is emitted before the limit is tested, so even a count of 0 inserts one row.
  // With first 5 and count 3, i runs 5, 6, 7.
  ExecuteOnDatabase(
      database, "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
                    " UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(first + count - 1) + ") INSERT INTO " +
                    table + " SELECT " + values + " FROM n;");
}

void AddTradingRowsToFolder(const std::string& folder, int rows) {
  for (const LargeTables& large : Folder()) {
    const std::string database =
        (std::filesystem::path(folder) / large.file).string();
    for (const char* table : large.tables) {
      AddTradingRows(database, table, 1, rows);
    }
    // With rows = 1000 this adds 1001 to 4000, following the loop's 1 to 1000, so no key repeats.
    AddTradingRows(database, large.orders, rows + 1, 3 * rows);
  }
}

}  // namespace dbupgrade::testing
