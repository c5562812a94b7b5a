// Direct access to database files for fixtures and checks, bypassing the
// component under test.  Scripts and queries are written in UTF-8; their
// texts reach the file as GBK bytes, and what is read back is turned into
// UTF-8 again, so that a wrong byte shows up as a wrong character.
#ifndef DBUPGRADE_TESTING_SQLITE_FILE_H_
#define DBUPGRADE_TESTING_SQLITE_FILE_H_

#include <map>
#include <string>
#include <vector>

namespace dbupgrade::testing {

using Rows = std::vector<std::vector<std::string>>;

// Creates a database file and runs the script on it.  Refuses a file that is
// already there.  Throws std::runtime_error on any failure.
void CreateDatabaseFromScript(const std::string& database_path,
                              const std::string& utf8_script);

// Runs statements on an existing database file.
void ExecuteOnDatabase(const std::string& database_path,
                       const std::string& utf8_sql);

// Runs statements on an existing database file in WAL mode and leaves their
// commit in the write-ahead log beside it, as a client that was still
// running (or was killed) leaves it.
void ExecuteKeepingWriteAheadLog(const std::string& database_path,
                                 const std::string& utf8_sql);

// Leaves the database as a run killed inside a transaction leaves it: the
// statements half written into the file, and the journal that undoes them
// beside it.
void LeaveUnfinishedTransaction(const std::string& database_path,
                                const std::string& utf8_sql);

// Makes the root page of a table unreadable: its page type becomes one that
// no b-tree page has.
void DamageRootPage(const std::string& database_path, const std::string& table);

// Runs a query on an existing file: every cell as SQLite renders it as text,
// SQL NULL as "NULL".
Rows QueryDatabase(const std::string& database_path,
                   const std::string& utf8_sql);

// What PRAGMA integrity_check reports, line by line, with the error that
// stopped it (if one did) as the last line.
std::vector<std::string> IntegrityCheck(const std::string& database_path);

// Schema and every row of every table, in a stable textual form, for
// comparing two database files by content.
std::string DumpDatabase(const std::string& database_path);

// What the client shows of a database, for comparing two runs by what a
// user sees rather than by identifiers the database hands out: the schema,
// the rows of each table in sorted order, as many times as each is held
// (list columns without their identifier), and the captions of each grid
// list in the order the list shows them (by position, then by age).
using UserView = std::map<std::string, std::vector<std::string>>;
UserView WhatUsersSee(const std::string& database_path);

// SQLite's recovery alone, as the sqlite3 shell's .recover runs it, of
// the folder's file into `out`: the file opened as usual (a journal beside
// it rolled in), in a copy of the folder, so that the folder keeps its
// bytes.  Whether it ran to its end; throws when the file cannot be
// opened at all.
bool RecoverAsTheShellDoes(const std::string& folder, const std::string& file,
                           const std::string& out);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_SQLITE_FILE_H_
