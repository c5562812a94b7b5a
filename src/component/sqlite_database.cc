#include "component/sqlite_database.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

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

int Run(sqlite3* connection, const char* sql) {
  return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
}

std::uint32_t BigEndian(const unsigned char* bytes, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

// SQLite reads a file's header only when it first needs a page, and takes
// a file too short for a header for an empty database.  Checking the header
// here, in time that does not grow with the file, turns text, zeros or a
// truncated copy into a failed open before anything could be written to it.
// Damage further in is left to the checks SQLite makes on each page that a
// statement reads (cell_size_check): that statement fails instead.
int CheckDatabaseHeader(sqlite3* connection) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER,
                           &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return SQLITE_CANTOPEN;
  }
  sqlite3_int64 size = 0;
  int result = file->pMethods->xFileSize(file, &size);
  if (result != SQLITE_OK) return result;
  static constexpr int kHeaderSize = 100;
  unsigned char header[kHeaderSize];
  if (size == 0) {
    // An empty file is an empty database.  SQLite's POSIX layer reports a
    // file of one byte as empty too; reading that byte tells them apart.
    result = file->pMethods->xRead(file, header, 1, 0);
    return result == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : SQLITE_NOTADB;
  }
  if (size < kHeaderSize) return SQLITE_NOTADB;
  result = file->pMethods->xRead(file, header, kHeaderSize, 0);
  if (result != SQLITE_OK) return result;
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return SQLITE_NOTADB;
  std::uint32_t page_size = BigEndian(header + 16, 2);
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || page_size > 65536 ||
      (page_size & (page_size - 1)) != 0) {
    return SQLITE_NOTADB;
  }
  const auto file_size = static_cast<std::uint64_t>(size);
  if (file_size % page_size != 0) return SQLITE_CORRUPT;
  // The page count in the header counts only when the header says so: its
  // change counter matches the one that wrote the count.  In a database kept
  // in WAL mode (write version 2) the file's first page may be newer than
  // its length, as a checkpoint cut short leaves it, and the database's
  // size is the log's: SQLite checks that count itself when the first
  // transaction reads the header through the log.
  const std::uint32_t page_count = BigEndian(header + 28, 4);
  const bool kept_in_wal_mode = header[18] == 2;
  const bool count_valid =
      !kept_in_wal_mode &&
      BigEndian(header + 24, 4) == BigEndian(header + 92, 4);
  if (count_valid && static_cast<std::uint64_t>(page_count) * page_size >
                         file_size) {
    return SQLITE_CORRUPT;
  }
  return SQLITE_OK;
}

namespace {

// In exclusive locking mode SQLite keeps the journal between statements and
// deletes it at close only when it opened it itself; a run that was killed
// leaves one behind.  Switching the journal mode from PERSIST to DELETE
// removes a leftover journal the safe way: SQLite first rolls back one that
// is hot and takes a lock so that none in use is deleted.  A database in
// another journal mode (WAL) keeps it: the mode is stored in the file.
int RemoveLeftoverJournal(sqlite3* connection) {
  sqlite3_stmt* query = nullptr;
  int result =
      sqlite3_prepare_v2(connection, "PRAGMA journal_mode", -1, &query, nullptr);
  if (result != SQLITE_OK) return result;
  result = sqlite3_step(query);
  const unsigned char* mode =
      result == SQLITE_ROW ? sqlite3_column_text(query, 0) : nullptr;
  const bool deletes_journal =
      mode != nullptr &&
      std::strcmp(reinterpret_cast<const char*>(mode), "delete") == 0;
  sqlite3_finalize(query);
  if (result != SQLITE_ROW) return result;
  if (!deletes_journal) return SQLITE_OK;
  result = Run(connection, "PRAGMA journal_mode=PERSIST");
  return result == SQLITE_OK ? Run(connection, "PRAGMA journal_mode=DELETE")
                             : result;
}

// Takes the database for this connection alone until it is closed: another
// program can then neither refuse one of the upgrade's statements for a lock
// nor see a half-upgraded database.  Each statement still commits on its
// own; only the lock outlasts it.
// The open's wait for another program to let go of the file: SQLite's own
// busy timeout, step for step (sleeps of 1, 2, 5 ... 100 ms through the
// connection's VFS, adding up to the limit), with a watcher told when the
// wait begins and, by the open, when it ends.
struct OpenWaitState {
  sqlite3_vfs* vfs;
  int limit_milliseconds;
  WaitWatcher* watcher;
  bool waited = false;
};

int WaitForTheFile(void* state_pointer, int tries) {
  static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  static constexpr int kTotals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
  static constexpr int kSteps = sizeof kDelays / sizeof kDelays[0];
  auto& state = *static_cast<OpenWaitState*>(state_pointer);
  int delay = kDelays[kSteps - 1];
  int prior = kTotals[kSteps - 1] + delay * (tries - (kSteps - 1));
  if (tries < kSteps) {
    delay = kDelays[tries];
    prior = kTotals[tries];
  }
  if (prior + delay > state.limit_milliseconds) {
    delay = state.limit_milliseconds - prior;
    if (delay <= 0) return 0;
  }
  if (!state.waited) {
    state.waited = true;
    if (state.watcher != nullptr) {
      state.watcher->WaitBegins(state.limit_milliseconds);
    }
  }
  state.vfs->xSleep(state.vfs, delay * 1000);
  return 1;
}

int TakeDatabase(sqlite3* connection, OpenWaitState& wait) {
  sqlite3_busy_handler(connection, WaitForTheFile, &wait);
  const int cleaned = RemoveLeftoverJournal(connection);
  if (cleaned != SQLITE_OK) return cleaned;
  // The lock is waited for in SQLite's normal locking mode, which holds no
  // lock between its tries, so that a program in the middle of a write can
  // still commit it.  Once it is held, the exclusive locking mode keeps it
  // to the close (a database in WAL mode takes its file for itself at the
  // next transaction, the second one here).
  for (const char* setting :
       {"BEGIN EXCLUSIVE", "PRAGMA locking_mode=EXCLUSIVE", "ROLLBACK",
        "BEGIN EXCLUSIVE", "PRAGMA cell_size_check=ON"}) {
    const int result = Run(connection, setting);
    if (result != SQLITE_OK) return result;
  }
  const int result = CheckDatabaseHeader(connection);
  // Ending the empty transaction by rolling it back writes nothing, not
  // even the first page of an empty file, and in exclusive locking mode the
  // lock stays.
  const int end = Run(connection, "ROLLBACK");
  return result != SQLITE_OK ? result : end;
}

#if defined(ORVEXDB_STATEMENT_LOG)
// Benchmark builds only: writes every statement, after the name of the file
// it is sent to, to the file that ORVEXDB_STATEMENT_LOG names, so that the
// sqlite3 shell can be timed on the very same statement stream.
void LogStatement(sqlite3* connection, const char* sql) {
  static std::FILE* log = [] {
    const char* path = std::getenv("ORVEXDB_STATEMENT_LOG");
    return path != nullptr ? std::fopen(path, "ab") : nullptr;
  }();
  if (log == nullptr) return;
  std::fprintf(log, "%s\t%s\n", sqlite3_db_filename(connection, "main"), sql);
  std::fflush(log);
}
#else
void LogStatement(sqlite3* /*connection*/, const char* /*sql*/) {}
#endif

}  // namespace

std::optional<std::string> FullNameOfDatabase(const char* path,
                                              const char* vfs) {
  sqlite3_vfs* system = sqlite3_vfs_find(vfs);
  if (system == nullptr) return std::nullopt;
  std::vector<char> full(static_cast<std::size_t>(system->mxPathname) + 1);
  // SQLITE_OK_SYMLINK, a name reached through a link, is a success too.
  if ((system->xFullPathname(system, path, system->mxPathname + 1,
                             full.data()) &
       0xFF) != SQLITE_OK) {
    return std::nullopt;
  }
  return std::string(full.data());
}

std::optional<NotAFileOfData> FindNotAFileOfData(const char* path,
                                                 const char* vfs) {
  // A name SQLite cannot complete is one it will not open either.
  const std::optional<std::string> database = FullNameOfDatabase(path, vfs);
  if (!database.has_value()) return std::nullopt;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::string file = *database + suffix;
    dbupgrade::Result<dbupgrade::platform::FileKind> kind =
        dbupgrade::platform::KindOfFile(file);
    if (!kind.ok() || (*kind != dbupgrade::platform::FileKind::kData &&
                       *kind != dbupgrade::platform::FileKind::kAbsent)) {
      return NotAFileOfData{std::move(file), std::move(kind)};
    }
  }
  return std::nullopt;
}

SqliteDatabase::~SqliteDatabase() { Close(); }

int SqliteDatabase::Open(const char* path, int /*mode*/, int flags) {
  if (connection_ != nullptr) return kAlreadyOpen;
  if (path == nullptr || *path == '\0') return kBadArgument;
  if ((flags & kOpenReadWrite) == 0 ||
      (flags & ~(kOpenReadWrite | kOpenCreate)) != 0) {
    return kBadArgument;
  }
  if (FindNotAFileOfData(path, vfs_).has_value()) return kNotAFileOfData;
  int open_flags = SQLITE_OPEN_READWRITE;
  if ((flags & kOpenCreate) != 0) open_flags |= SQLITE_OPEN_CREATE;
  sqlite3* connection = nullptr;
  int result = sqlite3_open_v2(path, &connection, open_flags, vfs_);
  if (result == SQLITE_OK && sqlite3_db_readonly(connection, "main") != 0) {
    result = SQLITE_READONLY;
  }
  // A file refused here is closed as it was found: SQLite's close would
  // otherwise copy a write-ahead log into it.
  if (result == SQLITE_OK) {
    result = sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1,
                               nullptr);
  }
  if (result == SQLITE_OK) {
    sqlite3_vfs* vfs = nullptr;
    result = sqlite3_file_control(connection, "main", SQLITE_FCNTL_VFS_POINTER,
                                  &vfs);
    OpenWaitState wait{vfs, open_wait_milliseconds_, wait_watcher_};
    if (result == SQLITE_OK) result = TakeDatabase(connection, wait);
    if (wait.waited && wait.watcher != nullptr) {
      wait.watcher->WaitEnds(result == SQLITE_OK);
    }
    // The wait's state lives no longer than the open; later statements of
    // a database held from here to the close wait as long, unwatched.
    sqlite3_busy_timeout(connection, open_wait_milliseconds_);
  }
  if (result == SQLITE_OK) {
    result = sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0,
                               nullptr);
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
  LogStatement(connection_, sql);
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
  // No exception may leave the component: the caller's runtime is not ours.
  *out = new (std::nothrow) SqliteRecordSet(statement, result == SQLITE_ROW);
  if (*out == nullptr) {
    sqlite3_finalize(statement);
    return SQLITE_NOMEM;
  }
  return kOk;
}

void SqliteDatabase::Close() {
  if (connection_ == nullptr) return;
  if (!borrowed_) sqlite3_close_v2(connection_);
  connection_ = nullptr;
}

static_assert(kPlainFailure == SQLITE_ERROR && kBusy == SQLITE_BUSY);

std::string DescribeResult(int code) {
  switch (code) {
    case kNotOpen:
      return "no database is open";
    case kBadArgument:
      return "bad argument";
    case kNotOneStatement:
      return "not one statement";
    case kAlreadyOpen:
      return "a database is open already";
    case kNotSupported:
      return "not supported";
    case kNotAFileOfData:
      return "not a file of data";
    case kWithheld:
      return "withheld";
    default:
      return sqlite3_errstr(code);
  }
}

}  // namespace orvexdb
