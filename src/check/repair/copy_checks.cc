#include "check/repair/copy_checks.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "component/sqlite_database.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

// Whether two files hold the same bytes; not when either cannot be read.
bool SameBytes(const std::string& one, const std::string& other) {
  using Reader = std::unique_ptr<platform::FileToRead,
                                 decltype(&platform::CloseFileToRead)>;
  const auto open = [](const std::string& path) {
    const Result<platform::FileToRead*> file = platform::OpenFileToRead(path);
    return Reader(file.ok() ? *file : nullptr, &platform::CloseFileToRead);
  };
  const Reader a = open(one);
  const Reader b = open(other);
  if (a == nullptr || b == nullptr) return false;
  std::vector<char> chunk_a(1 << 16);
  std::vector<char> chunk_b(1 << 16);
  for (;;) {
    const Result<std::size_t> got_a =
        platform::ReadFromFile(a.get(), chunk_a.data(), chunk_a.size());
    if (!got_a.ok()) return false;
    const Result<std::size_t> got_b =
        platform::ReadFromFile(b.get(), chunk_b.data(), chunk_b.size());
    if (!got_b.ok() || *got_a != *got_b) return false;
    if (*got_a == 0) return true;
    if (!std::equal(chunk_a.begin(),
                    chunk_a.begin() + static_cast<std::ptrdiff_t>(*got_a),
                    chunk_b.begin())) {
      return false;
    }
  }
}

// Nothing at the name, or nothing the system can tell of.
bool NoneThere(const std::string& path) {
  const Result<platform::FileKind> kind = platform::KindOfFile(path);
  return !kind.ok() || *kind == platform::FileKind::kAbsent;
}

}  // namespace

bool AsCopied(const BackupGuard& guard) {
  const std::vector<std::string>& copies = guard.backups();
  const auto named = [&](const std::string& copy) {
    return std::find(copies.begin(), copies.end(), copy) != copies.end();
  };
  const std::string& database = guard.database_name();
  const std::string database_copy = guard.CopyOf(database);
  if (!named(database_copy) || !SameBytes(database, database_copy)) {
    return false;
  }
  const std::string log = database + "-wal";
  const std::vector<std::string>& sides = guard.sides_copied();
  if (std::find(sides.begin(), sides.end(), "-wal") != sides.end()) {
    const std::string log_copy = guard.CopyOf(log);
    return named(log_copy) && SameBytes(log, log_copy);
  }
  const Result<std::int64_t> size = platform::SizeOfFile(log);
  return size.ok() ? *size == 0 : NoneThere(log);
}

// The close writes nothing more into the file: a journal beside a
// database kept in WAL mode means nothing to SQLite, and its log's commits
// stay a log.  A refusal of that setting changes nothing here, since the
// caller compares the file with its copy afterwards all the same.
void RollBackLeftToTheNextOpen(const std::string& database) {
  if (NoneThere(database + "-journal")) return;
  orvexdb::SqliteDatabase reopened;
  if (reopened.Open(database.c_str(), orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
    (void)sqlite3_db_config(reopened.connection(),
                            SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    reopened.Close();
  }
}

}  // namespace dbupgrade::check
