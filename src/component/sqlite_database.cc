#include "component/sqlite_database.h"

#include <sqlite3.h>

#include <cstring>

namespace orvexdb {
namespace {

class SqliteRecordSet final : public RecordSet {
 public:
  // Takes over a statement that has been stepped once with the given result.
  SqliteRecordSet(sqlite3_stmt* statement, bool has_row)
      : statement_(statement), has_row_(has_row) {}
  SqliteRecordSet(const SqliteRecordSet&) = delete;
  SqliteRecordSet& operator=(const SqliteRecordSet&) = delete;

  int ReservedSlot1() override { return kNotSupported; }
  int ReservedSlot2() override { return kNotSupported; }
  int IsEof() override { return has_row_ ? 0 : 1; }
  int GetInt(int column) override {
    return HasColumn(column) ? sqlite3_column_int(statement_, column) : 0;
  }
  const char* GetString(int column) override {
    if (!HasColumn(column)) return "";
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  int ReservedSlot3() override { return kNotSupported; }
  int ReservedSlot4() override { return kNotSupported; }
  int MoveNext() override {
    if (!has_row_) return SQLITE_DONE;
    const int result = sqlite3_step(statement_);
    has_row_ = result == SQLITE_ROW;
    return has_row_ || result == SQLITE_DONE ? kOk : result;
  }
  void Release() override { delete this; }

 private:
  ~SqliteRecordSet() { sqlite3_finalize(statement_); }

  bool HasColumn(int column) const {
    return has_row_ && column >= 0 && column < sqlite3_column_count(statement_);
  }

  sqlite3_stmt* statement_;
  bool has_row_;
};

// A file that SQLite opens without complaint need not be a database: the
// header is read only when first needed.  Reading the whole file once here
// turns text, zeros or a truncated copy into a failed open, before anything
// could be written to it.
int CheckReadableDatabase(sqlite3* connection) {
  sqlite3_stmt* check = nullptr;
  int result = sqlite3_prepare_v2(connection, "PRAGMA quick_check(1)", -1,
                                  &check, nullptr);
  if (result != SQLITE_OK) return result;
  result = sqlite3_step(check);
  if (result == SQLITE_ROW) {
    const unsigned char* verdict = sqlite3_column_text(check, 0);
    const bool intact = verdict != nullptr &&
                        std::strcmp(reinterpret_cast<const char*>(verdict),
                                    "ok") == 0;
    result = intact ? SQLITE_OK : SQLITE_CORRUPT;
  }
  sqlite3_finalize(check);
  return result;
}

}  // namespace

SqliteDatabase::~SqliteDatabase() { Close(); }

int SqliteDatabase::Open(const char* path, int /*mode*/, int flags) {
  if (connection_ != nullptr) return kAlreadyOpen;
  if (path == nullptr || *path == '\0') return kBadArgument;
  if ((flags & kOpenReadWrite) == 0 ||
      (flags & ~(kOpenReadWrite | kOpenCreate)) != 0) {
    return kBadArgument;
  }
  int open_flags = SQLITE_OPEN_READWRITE;
  if ((flags & kOpenCreate) != 0) open_flags |= SQLITE_OPEN_CREATE;
  sqlite3* connection = nullptr;
  int result = sqlite3_open_v2(path, &connection, open_flags, nullptr);
  if (result == SQLITE_OK && sqlite3_db_readonly(connection, "main") != 0) {
    result = SQLITE_READONLY;
  }
  if (result == SQLITE_OK) {
    sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds);
    result = CheckReadableDatabase(connection);
  }
  if (result != SQLITE_OK) {
    sqlite3_close(connection);
    return result;
  }
  connection_ = connection;
  return kOk;
}

// Prepares the one statement of sql.  Anything but blanks, comments or ";"
// behind it makes the text several statements, which is refused before any
// of them runs.
int SqliteDatabase::Prepare(const char* sql, sqlite3_stmt** statement) {
  *statement = nullptr;
  if (connection_ == nullptr) return kNotOpen;
  if (sql == nullptr) return kBadArgument;
  const char* rest = nullptr;
  int result = sqlite3_prepare_v2(connection_, sql, -1, statement, &rest);
  if (result != SQLITE_OK) return result;
  if (*statement == nullptr) return kNotOneStatement;
  sqlite3_stmt* next = nullptr;
  result = sqlite3_prepare_v2(connection_, rest, -1, &next, nullptr);
  if (result != SQLITE_OK || next != nullptr) {
    sqlite3_finalize(next);
    sqlite3_finalize(*statement);
    *statement = nullptr;
    return result != SQLITE_OK ? result : kNotOneStatement;
  }
  return kOk;
}

int SqliteDatabase::Execute(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  int result = Prepare(sql, &statement);
  if (result != kOk) return result;
  do {
    result = sqlite3_step(statement);
  } while (result == SQLITE_ROW);
  sqlite3_finalize(statement);
  return result == SQLITE_DONE ? kOk : result;
}

int SqliteDatabase::Query(const char* sql, RecordSet** out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  sqlite3_stmt* statement = nullptr;
  int result = Prepare(sql, &statement);
  if (result != kOk) return result;
  result = sqlite3_step(statement);
  if (result != SQLITE_ROW && result != SQLITE_DONE) {
    sqlite3_finalize(statement);
    return result;
  }
  *out = new SqliteRecordSet(statement, result == SQLITE_ROW);
  return kOk;
}

void SqliteDatabase::Close() {
  if (connection_ == nullptr) return;
  sqlite3_close_v2(connection_);
  connection_ = nullptr;
}

}  // namespace orvexdb
