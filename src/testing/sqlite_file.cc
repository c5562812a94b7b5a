/*
 * Opens SQLite files directly to build, damage, read and compare test databases. The public
 * functions open their own connections and close them before returning, so none relies on one left
 * open by another. Scripts go in through ExecuteScript as GBK bytes, and cells come back through
 * CellText as UTF-8. WhatUsersSee ignores row order and list column identifiers, while
 * DumpDatabase keeps both.
 */
#include "testing/sqlite_file.h"

#include <sqlite3.h>
#include <sqlite3recover.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "common/sqlite_handles.h"
#include "testing/encoding.h"
#include "testing/files.h"

namespace dbupgrade::testing {
namespace {

Connection OpenFile(const std::string& path, int flags) {
  sqlite3* connection = nullptr;
  const int result = sqlite3_open_v2(path.c_str(), &connection, flags, nullptr);
  // sqlite3_open_v2 usually hands back a handle even when it fails, and that handle must still be
  // closed, so the owner takes it before the result is looked at.
  Connection owned(connection);
  if (result != SQLITE_OK) {
    throw std::runtime_error("cannot open " + path + ": " +
                             sqlite3_errstr(result));
  }
  return owned;
}

// Runs the whole script through one sqlite3_exec, which stops at the first statement that fails;
// unless the script opens a transaction, the statements before it stay committed. The error text
// is copied before sqlite3_free releases it.
void ExecuteScript(sqlite3* connection, const std::string& utf8_sql,
                   const std::string& where) {
  char* error = nullptr;
  const std::string gbk = Utf8ToGbk(utf8_sql);
  if (sqlite3_exec(connection, gbk.c_str(), nullptr, nullptr, &error) !=
      SQLITE_OK) {
    const std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(where + ": " + GbkToUtf8(message));
  }
}

PreparedStatement Prepare(sqlite3* connection, const std::string& gbk_sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, gbk_sql.c_str(), -1, &statement,
                         nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot prepare " + GbkToUtf8(gbk_sql) + ": " +
                             sqlite3_errmsg(connection));
  }
  return PreparedStatement(statement);
}

std::string CellText(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return "NULL";
  // The text is asked for before its size: sqlite3_column_text may convert the value, and
  // sqlite3_column_bytes then gives the length of the converted text.
  const auto* text = reinterpret_cast<const char*>(
      sqlite3_column_text(statement, column));
  const int size = sqlite3_column_bytes(statement, column);
  return GbkToUtf8(std::string(text, static_cast<std::size_t>(size)));
}

// A cell with its storage class, so that 1 and '1' do not compare equal.
std::string TaggedCell(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      return "null";
    case SQLITE_INTEGER:
      return "int:" + CellText(statement, column);
    case SQLITE_FLOAT:
      return "real:" + CellText(statement, column);
    default:
      return "text:'" + CellText(statement, column) + "'";
  }
}

}  // namespace

void CreateDatabaseFromScript(const std::string& database_path,
                              const std::string& utf8_script) {
  if (FileExists(database_path)) {
    throw std::runtime_error(database_path + " is there already");
  }
  Connection connection = OpenFile(
      database_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ExecuteScript(connection.get(), utf8_script, database_path);
}

void ExecuteOnDatabase(const std::string& database_path,
                       const std::string& utf8_sql) {
  Connection connection = OpenFile(database_path, SQLITE_OPEN_READWRITE);
  ExecuteScript(connection.get(), utf8_sql, database_path);
}

void ExecuteKeepingWriteAheadLog(const std::string& database_path,
                                 const std::string& utf8_sql) {
  Connection connection = OpenFile(database_path, SQLITE_OPEN_READWRITE);
  ExecuteScript(connection.get(), "PRAGMA journal_mode=WAL;", database_path);
  // Closing the last connection normally copies the write-ahead log into the database and deletes
  // it. This switch stops that, so the commit made next stays in the log.
  sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1,
                    nullptr);
  ExecuteScript(connection.get(), utf8_sql, database_path);
}

void LeaveUnfinishedTransaction(const std::string& database_path,
                                const std::string& utf8_sql) {
  const std::string journal = database_path + "-journal";
  const std::string image = database_path + ".image";
  {
    Connection connection = OpenFile(database_path, SQLITE_OPEN_READWRITE);
    // With a cache of one page SQLite writes changed pages into the file
    // before the commit; the files copied then are what a kill leaves.
    ExecuteScript(connection.get(), "PRAGMA cache_size=1; BEGIN;",
                  database_path);
    ExecuteScript(connection.get(), utf8_sql, database_path);
    if (!FileExists(journal)) {
      throw std::runtime_error("the transaction wrote no journal");
    }
    WriteFileBytes(image, ReadFileBytes(database_path));
    WriteFileBytes(image + "-journal", ReadFileBytes(journal));
    ExecuteScript(connection.get(), "ROLLBACK;", database_path);
  }
  // The rollback has restored the file by now, so equal bytes mean that the image caught no
  // changed page and its journal would have nothing to undo.
  if (ReadFileBytes(image) == ReadFileBytes(database_path)) {
    throw std::runtime_error("the transaction wrote nothing into the file");
  }
  // The connection is closed here, so the half-written image and its journal can take the real
  // names undisturbed. The next connection that reads the database finds the journal and rolls the
  // changes back.
  std::filesystem::rename(image, database_path);
  std::filesystem::rename(image + "-journal", journal);
}

void DamageRootPage(const std::string& database_path,
                    const std::string& table) {
  const Rows root = QueryDatabase(
      database_path,
      "select rootpage from sqlite_schema where name='" + table + "'");
  std::string bytes = ReadFileBytes(database_path);
  const auto byte = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes.at(at)));
  };
  // The SQLite header stores the page size big-endian in bytes 16 and 17: 0x10 and 0x00 give 16 <<
  // 8 | 0 = 4096. The largest size, 65536, does not fit in two bytes and is stored as 1.
  std::size_t page_size = byte(16) << 8 | byte(17);
  if (page_size == 1) page_size = 65536;
  // Pages are numbered from 1, so root page 5 with 4096-byte pages starts at 4 * 4096 = 16384,
  // where its type byte lies. An unknown table gives no row, and root.at(0) throws before the file
  // is rewritten.
  bytes.at((std::stoul(root.at(0).at(0)) - 1) * page_size) = '\x00';
  WriteFileBytes(database_path, bytes);
}

Rows QueryDatabase(const std::string& database_path,
                   const std::string& utf8_sql) {
  Connection connection = OpenFile(database_path, SQLITE_OPEN_READONLY);
  PreparedStatement statement = Prepare(connection.get(), Utf8ToGbk(utf8_sql));
  Rows rows;
  int result;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int column = 0; column < sqlite3_column_count(statement.get());
         ++column) {
      row.push_back(CellText(statement.get(), column));
    }
    rows.push_back(std::move(row));
  }
  // Any end of the loop other than SQLITE_DONE is an error; throwing keeps the rows read so far
  // from passing for the full result.
  if (result != SQLITE_DONE) {
    throw std::runtime_error("query failed: " + utf8_sql + ": " +
                             sqlite3_errmsg(connection.get()));
  }
  return rows;
}

std::vector<std::string> IntegrityCheck(const std::string& database_path) {
  Connection connection = OpenFile(database_path, SQLITE_OPEN_READONLY);
  PreparedStatement check = Prepare(connection.get(), "PRAGMA integrity_check");
  std::vector<std::string> lines;
  int result;
  while ((result = sqlite3_step(check.get())) == SQLITE_ROW) {
    std::string text = CellText(check.get(), 0);
    for (std::size_t start = 0; start <= text.size();) {
      // With no newline left, find returns npos and min turns it into the end of the text. For
      // three bytes with a newline in the middle, start goes 0, 2, 4 and two lines come out.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  if (result != SQLITE_DONE) lines.push_back(sqlite3_errmsg(connection.get()));
  return lines;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    // Changes ASCII letters only. Callers pass UTF-8, whose multi-byte characters have no byte in
    // this range; in GBK a second byte can fall into it.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

UserView WhatUsersSee(const std::string& database_path) {
  Connection connection = OpenFile(database_path, SQLITE_OPEN_READONLY);
  UserView view;
  PreparedStatement tables = Prepare(
      connection.get(),
      "SELECT name, sql FROM sqlite_schema WHERE type='table' AND name NOT "
      "LIKE 'sqlite_%' ORDER BY name");
  while (sqlite3_step(tables.get()) == SQLITE_ROW) {
    const std::string table = CellText(tables.get(), 0);
    view["schema"].push_back(CellText(tables.get(), 1));
    const bool list_columns = LowerCase(table) == "listcolumns";
    PreparedStatement rows = Prepare(
        connection.get(), "SELECT * FROM \"" + table + "\" ORDER BY rowid");
    // Naming the entry creates it, so an empty table still shows in the view and differs from a
    // missing one.
    std::vector<std::string>& lines = view["table " + LowerCase(table)];
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
      std::string line;
      for (int column = list_columns ? 1 : 0;
           column < sqlite3_column_count(rows.get()); ++column) {
        line += TaggedCell(rows.get(), column);
        line += '|';
      }
      lines.push_back(line);
    }
    // Sorting drops the order of insertion but keeps duplicates, so a row stored twice still
    // counts twice.
    std::sort(lines.begin(), lines.end());
    if (!list_columns) continue;
    // When positions tie, the lower rowid comes first, and SQLite sorts a NULL position before all
    // numbers: positions 2, NULL and 1 list as NULL, 1, 2.
    PreparedStatement order = Prepare(
        connection.get(),
        "SELECT listid, name FROM \"" + table + "\" ORDER BY listid, idx, rowid");
    while (sqlite3_step(order.get()) == SQLITE_ROW) {
      view["list " + CellText(order.get(), 0)].push_back(
          CellText(order.get(), 1));
    }
  }
  return view;
}

// Gathers the table names while writing the schema, then appends the rows by rowid with all their
// columns, so databases that differ only in identifiers give different dumps.
std::string DumpDatabase(const std::string& database_path) {
  Connection connection = OpenFile(database_path, SQLITE_OPEN_READONLY);
  std::string dump;
  PreparedStatement objects = Prepare(
      connection.get(),
      "SELECT type, name, sql FROM sqlite_schema ORDER BY type, name");
  std::vector<std::string> tables;
  while (sqlite3_step(objects.get()) == SQLITE_ROW) {
    const std::string type = CellText(objects.get(), 0);
    const std::string name = CellText(objects.get(), 1);
    dump += type + " " + name + ": " + CellText(objects.get(), 2) + "\n";
    if (type == "table" && name.rfind("sqlite_", 0) != 0) {
      tables.push_back(name);
    }
  }
  for (const std::string& table : tables) {
    PreparedStatement rows = Prepare(connection.get(),
                             Utf8ToGbk("SELECT * FROM \"" + table +
                                       "\" ORDER BY rowid"));
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
      dump += table + ":";
      for (int column = 0; column < sqlite3_column_count(rows.get());
           ++column) {
        dump += ' ';
        dump += TaggedCell(rows.get(), column);
      }
      dump += "\n";
    }
  }
  return dump;
}

bool RecoverAsTheShellDoes(const std::string& folder, const std::string& file,
                           const std::string& out) {
  // Reading a file with a journal beside it rolls that journal in and changes the file, so the
  // recovery works on a copy. The whole folder is copied so that the journal comes along.
  TemporaryDirectory copy;
  CopyFolderFiles(folder, copy.path());
  sqlite3* damaged = nullptr;
  if (sqlite3_open(copy.File(file).c_str(), &damaged) != SQLITE_OK) {
    sqlite3_close(damaged);
    throw std::runtime_error("cannot open " + file + " for the recovery");
  }
  sqlite3_recover* recovery =
      sqlite3_recover_init(damaged, "main", out.c_str());
  sqlite3_recover_config(recovery, SQLITE_RECOVER_LOST_AND_FOUND,
                         const_cast<char*>("lost_and_found"));
  const int recovered = sqlite3_recover_run(recovery);
  // Frees the recovery handle, which must happen before the database it reads is closed; the
  // result was taken from the run beforehand.
  sqlite3_recover_finish(recovery);
  sqlite3_close(damaged);
  return recovered == SQLITE_OK;
}

}  // namespace dbupgrade::testing
