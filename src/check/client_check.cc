#include "check/client_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "arbdb/arbitrage_upgrade.h"
#include "common/sqlite_handles.h"
#include "maindb/main_catalogue.h"
#include "maindb/reindex.h"
#include "maindb/version.h"

namespace dbupgrade::check {
namespace {

constexpr char kMainFile[] = "orvexdb.dat";
constexpr char kArbitrageFile[] = "NewArbitrage.dat";

// A file name as an SQLite URI path: only the bytes that mean something in
// a URI are escaped.
std::string UriPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else if (c == '\\') {
      uri += '/';
    } else {
      uri += c;
    }
  }
  return uri;
}

// Read-only and immutable: no lock is taken, so a file that another
// program holds can be read, and no journal is ever written or rolled back.
Connection OpenReadOnly(const std::string& path, std::string* problem) {
  sqlite3* raw = nullptr;
  const std::string uri = "file:" + UriPath(path) + "?immutable=1";
  const int result = sqlite3_open_v2(
      uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  Connection connection(raw);
  if (result != SQLITE_OK) {
    *problem = sqlite3_errstr(result);
    return nullptr;
  }
  return connection;
}

// Runs a query; false when it cannot run.  Each row goes to on_row.
template <typename OnRow>
bool Query(sqlite3* connection, const std::string& sql, OnRow on_row) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr) !=
      SQLITE_OK) {
    return false;
  }
  PreparedStatement statement(raw);
  int result;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
    on_row(statement.get());
  }
  return result == SQLITE_DONE;
}

std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

std::string QuotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Column names of a table, lower-cased, in order; empty when it is missing.
std::vector<std::string> ColumnsOf(sqlite3* connection,
                                   const std::string& table) {
  std::vector<std::string> columns;
  Query(connection, "PRAGMA table_info(" + QuotedName(table) + ")",
        [&](sqlite3_stmt* row) {
          std::string name = Text(row, 1);
          for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          }
          columns.push_back(name);
        });
  return columns;
}

bool Readable(sqlite3* connection, std::string* problem) {
  if (Query(connection, "select count(*) from sqlite_schema",
            [](sqlite3_stmt*) {})) {
    return true;
  }
  *problem = sqlite3_errmsg(connection);
  return false;
}

void CheckSchema(sqlite3* connection, const ExpectedState& expected,
                 DatabaseReport* report) {
  for (const ExpectedTable& table : expected.tables) {
    if (ColumnsOf(connection, table.table).empty()) {
      report->missing_tables.push_back(table);
    }
  }
  for (const ExpectedColumn& column : expected.columns) {
    std::string wanted = column.column;
    for (char& c : wanted) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::vector<std::string> columns = ColumnsOf(connection, column.table);
    if (std::find(columns.begin(), columns.end(), wanted) == columns.end()) {
      report->missing_columns.push_back(column);
    }
  }
  report->tables_checked = expected.tables.size();
  report->columns_checked = expected.columns.size();
}

void CheckRows(sqlite3* connection, const ExpectedState& expected,
               DatabaseReport* report) {
  for (const ExpectedRow& row : expected.rows) {
    const std::vector<std::string> columns = ColumnsOf(connection, row.table);
    std::string where;
    bool known = !columns.empty();
    for (std::size_t i = 0; known && i < row.key_columns.size(); ++i) {
      const auto at = static_cast<std::size_t>(row.key_columns[i]);
      if (at >= columns.size()) {
        known = false;
        break;
      }
      // The key's literal comes from the catalogue, not from the file.
      where += (i == 0 ? "" : " and ") + QuotedName(columns[at]) + "=" +
               row.key[i];
    }
    int count = 0;
    if (known) {
      Query(connection,
            "select count(*) from " + QuotedName(row.table) + " where " + where,
            [&](sqlite3_stmt* result) {
              count = sqlite3_column_int(result, 0);
            });
    }
    if (count == 0) report->missing_rows.push_back(row);
    if (count > 1) report->duplicated_rows.push_back({row, count});
  }
  report->rows_checked = expected.rows.size();
}

// Lists 117 and 109 are the ones the upgrade renumbers.
void CheckPositions(sqlite3* connection, DatabaseReport* report) {
  for (const int list : {117, 109}) {
    std::map<std::int32_t, std::vector<std::string>> by_position;
    Query(connection,
          "select idx, name from listcolumns where listid=" +
              std::to_string(list) + " order by idx, rowid",
          [&](sqlite3_stmt* row) {
            by_position[sqlite3_column_int(row, 0)].push_back(Text(row, 1));
          });
    for (auto& [position, names] : by_position) {
      if (names.size() > 1) {
        report->position_clashes.push_back({list, position, std::move(names)});
      }
    }
  }
}

std::vector<std::int32_t> PendingSteps(std::span<const CatalogueEntry> catalogue,
                                       std::int32_t starting_version) {
  std::set<std::int32_t> steps;
  for (const CatalogueEntry& entry : catalogue) {
    if (entry.step >= starting_version) steps.insert(entry.step);
  }
  return {steps.begin(), steps.end()};
}

void ReadMainVersion(sqlite3* connection, DatabaseReport* report) {
  Query(connection, "select dbversion,productver from verinfo",
        [&](sqlite3_stmt* row) {
          if (report->stored_version.has_value()) return;  // the first row
          report->stored_version = sqlite3_column_int(row, 0);
          report->product_version = Text(row, 1);
        });
  report->starting_version =
      report->stored_version.value_or(kAssumedMainVersion);
}

void ReadArbitrageVersion(sqlite3* connection, DatabaseReport* report) {
  Query(connection, "select ver from verInfo where idx=0",
        [&](sqlite3_stmt* row) {
          report->stored_version = sqlite3_column_int(row, 0);
        });
  report->starting_version = report->stored_version.value_or(0);
}

DatabaseReport CheckDatabase(const std::string& folder, const char* file,
                             std::span<const CatalogueEntry> catalogue,
                             const ExpectedState& expected,
                             std::int32_t target, bool is_main) {
  DatabaseReport report;
  report.file = file;
  report.target_version = target;
  const std::filesystem::path path = std::filesystem::path(folder) / file;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return report;
  report.state = FileState::kUnreadable;
  if (!std::filesystem::is_regular_file(path, error)) {
    report.problem = "not a file";
    return report;
  }
  Connection connection = OpenReadOnly(path.string(), &report.problem);
  if (connection == nullptr || !Readable(connection.get(), &report.problem)) {
    return report;
  }
  report.state = FileState::kReadable;
  if (is_main) {
    ReadMainVersion(connection.get(), &report);
  } else {
    ReadArbitrageVersion(connection.get(), &report);
  }
  report.pending_steps = PendingSteps(catalogue, report.starting_version);
  CheckSchema(connection.get(), expected, &report);
  CheckRows(connection.get(), expected, &report);
  if (is_main) CheckPositions(connection.get(), &report);
  return report;
}

}  // namespace

bool DatabaseReport::UpToDate() const {
  return state == FileState::kReadable && stored_version == target_version &&
         missing_tables.empty() && missing_columns.empty() &&
         missing_rows.empty() && duplicated_rows.empty() &&
         position_clashes.empty();
}

int FolderReport::ExitStatus() const {
  // A missing arbitrage database is a client without arbitrage orders: the
  // upgrade leaves it alone, and so does the check.
  if (!folder_readable || main.state != FileState::kReadable ||
      arbitrage.state == FileState::kUnreadable) {
    return 2;
  }
  const bool arbitrage_ok =
      arbitrage.state == FileState::kMissing || arbitrage.UpToDate();
  return main.UpToDate() && arbitrage_ok ? 0 : 1;
}

FolderReport CheckClientFolder(const std::string& folder) {
  FolderReport report;
  report.folder = folder;
  std::error_code error;
  report.folder_readable = std::filesystem::is_directory(folder, error);
  if (!report.folder_readable) return report;
  const CatalogueEntry cs_column[] = {
      Statement(135, "", kList109CsColumnInsert)};
  report.main = CheckDatabase(folder, kMainFile, MainCatalogue(),
                              DeriveExpectedState(MainCatalogue(), cs_column),
                              kMainTargetVersion, true);
  report.arbitrage = CheckDatabase(
      folder, kArbitrageFile, ArbitrageCatalogue(),
      DeriveExpectedState(ArbitrageCatalogue()), kArbitrageTargetVersion,
      false);
  return report;
}

}  // namespace dbupgrade::check
