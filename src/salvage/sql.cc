#include "salvage/sql.h"

namespace dbupgrade::salvage {

Result<Connection> OpenDatabase(const std::string& path, int flags,
                                const char* vfs) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, vfs);
  Connection connection(raw);
  if (opened != SQLITE_OK) {
    return Status::Failure(
        "cannot open " + path + ": " +
        (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
  }
  sqlite3_extended_result_codes(raw, 1);
  return connection;
}

Result<Statement> Prepare(sqlite3* connection, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr) !=
      SQLITE_OK) {
    return Status::Failure(sqlite3_errmsg(connection));
  }
  return Statement(raw);
}

Status Execute(sqlite3* connection, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error) ==
      SQLITE_OK) {
    return Status();
  }
  const std::string why = error != nullptr ? error : sqlite3_errmsg(connection);
  sqlite3_free(error);
  return Status::Failure(why);
}

Result<bool> Step(sqlite3_stmt* statement) {
  const int stepped = sqlite3_step(statement);
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  return Status::Failure(sqlite3_errmsg(sqlite3_db_handle(statement)));
}

Result<std::int64_t> QueryInteger(sqlite3* connection, const std::string& sql) {
  Result<Statement> statement = Prepare(connection, sql);
  if (!statement.ok()) return statement.status();
  const Result<bool> row = Step(statement->get());
  if (!row.ok()) return row.status();
  if (!*row) return Status::Failure("no row from " + sql);
  return static_cast<std::int64_t>(sqlite3_column_int64(statement->get(), 0));
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text =
      reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return "";
  return std::string(
      text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace dbupgrade::salvage
