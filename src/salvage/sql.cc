/*
 * Wraps the SQLite calls so that handles are owned by smart pointers and failures come back as a
 * Status or Result carrying SQLite's message. QueryInteger is built from Prepare and Step, while
 * Execute hands a whole script to sqlite3_exec. ExecuteCreateStatement is the strict way in for
 * SQL taken from another file: it checks the leading words, compiles one statement, checks that
 * nothing follows, and only then steps it.
 */
#include "salvage/sql.h"

#include <cctype>

namespace dbupgrade::salvage {

Result<Connection> OpenDatabase(const std::string& path, int flags,
                                const char* vfs) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, vfs);
  // Takes ownership before the result is checked, because SQLite usually hands out a handle even
  // when opening fails, and that handle must be closed. The message is read from it while it is
  // still open; a null handle leaves only the general text for the code.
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
  // The message is copied before its buffer is freed. When there is no buffer, the connection's
  // last error is used and sqlite3_free does nothing.
  const std::string why = error != nullptr ? error : sqlite3_errmsg(connection);
  sqlite3_free(error);
  return Status::Failure(why);
}

namespace {

// The statement's words up to its first "(" or name, upper case and one
// space apart: "CREATE UNIQUE INDEX", "CREATE TABLE".
std::string LeadingWords(const std::string& sql, int words) {
  std::string leading;
  std::size_t at = 0;
  for (int word = 0; word < words; ++word) {
    while (at < sql.size() &&
           std::isspace(static_cast<unsigned char>(sql[at]))) {
      ++at;
    }
    if (!leading.empty()) leading += ' ';
    while (at < sql.size() &&
           std::isalpha(static_cast<unsigned char>(sql[at]))) {
      leading += static_cast<char>(
          std::toupper(static_cast<unsigned char>(sql[at++])));
    }
  }
  return leading;
}

bool OnlySpace(const char* text) {
  for (; *text != '\0'; ++text) {
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

}  // namespace

Status ExecuteCreateStatement(sqlite3* connection, const std::string& sql) {
  if (LeadingWords(sql, 2) != "CREATE TABLE" &&
      LeadingWords(sql, 2) != "CREATE INDEX" &&
      LeadingWords(sql, 3) != "CREATE UNIQUE INDEX") {
    return Status::Failure("not a statement that makes a table or an index");
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size()),
                         &raw, &tail) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return Status::Failure(sqlite3_errmsg(connection));
  }
  const Statement statement(raw);
  // The tail is the text after the first statement. For "CREATE TABLE made(a); DROP TABLE kept" it
  // is " DROP TABLE kept", so the whole is refused before anything has run. Space after the
  // semicolon is accepted.
  if (raw == nullptr || (tail != nullptr && !OnlySpace(tail))) {
    return Status::Failure("more than one statement, or none");
  }
  const Result<bool> done = Step(raw);
  if (!done.ok()) return done.status();
  return Status();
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
  // A query without a row is a failure, so callers can tell it from a count of zero.
  if (!*row) return Status::Failure("no row from " + sql);
  return static_cast<std::int64_t>(sqlite3_column_int64(statement->get(), 0));
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text =
      reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return "";
  // The length is asked for after the text, since fetching the text may convert the value and
  // change its size. Using it also keeps text that holds a zero byte whole.
  return std::string(
      text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace dbupgrade::salvage
