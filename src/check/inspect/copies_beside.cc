#include "check/inspect/copies_beside.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <string_view>

#include "check/inspect/write_rights.h"
#include "common/sqlite_handles.h"
#include "integrity/soundness.h"
#include "integrity/journal.h"
#include "platform/platform.h"
#include "salvage/copy_trees.h"
#include "vfs/folder_view.h"

namespace dbupgrade::check {
namespace {

using integrity::kDatabaseMagic;

// The files SQLite keeps beside a database, and the unfinished copies of a
// repair: none of them is a copy to name.
bool BesideADatabase(const std::string& name, const Expectations& expected) {
  constexpr std::string_view kPartial = ".partial";
  if (name.size() >= kPartial.size() &&
      name.compare(name.size() - kPartial.size(), kPartial.size(), kPartial) ==
          0) {
    return true;
  }
  for (const KnownDatabase& database : expected) {
    const std::string file = database.file();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      if (name == file + suffix) return true;
    }
  }
  return false;
}

Connection OpenInView(const FolderView& view, const std::string& name) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE,
                      view.vfs_name()) != SQLITE_OK) {
    sqlite3_close(raw);
    return Connection(nullptr);
  }
  return Connection(raw);
}

// The first column of the first row of a query; nothing when it fails or
// gives no row.  Whether it ran at all goes to `ran`.
std::optional<std::int64_t> FirstNumber(sqlite3* connection,
                                        const std::string& sql,
                                        bool* ran = nullptr) {
  sqlite3_stmt* raw = nullptr;
  if (ran != nullptr) *ran = false;
  if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr) !=
      SQLITE_OK) {
    return std::nullopt;
  }
  const PreparedStatement statement(raw);
  const int stepped = sqlite3_step(raw);
  if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) return std::nullopt;
  if (ran != nullptr) *ran = true;
  if (stepped != SQLITE_ROW || sqlite3_column_type(raw, 0) == SQLITE_NULL) {
    return std::nullopt;
  }
  return sqlite3_column_int64(raw, 0);
}

std::set<std::string> LowerTableNames(sqlite3* connection) {
  std::set<std::string> names;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection,
                         "SELECT lower(name) FROM sqlite_schema "
                         "WHERE type = 'table'",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return names;
  }
  const PreparedStatement statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    const auto* name = sqlite3_column_text(raw, 0);
    if (name != nullptr) names.emplace(reinterpret_cast<const char*>(name));
  }
  return names;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// How many of the tables the catalogues write, create or extend the file
// holds: what tells a client's database without its version table.
std::size_t TablesInCommon(const std::set<std::string>& tables,
                           const ExpectedState& expected) {
  std::set<std::string> known;
  for (const std::string& table : expected.written_tables) {
    known.insert(Lower(table));
  }
  for (const ExpectedTable& table : expected.tables) {
    known.insert(Lower(table.table));
  }
  for (const ExpectedColumn& column : expected.columns) {
    known.insert(Lower(column.table));
  }
  return static_cast<std::size_t>(std::count_if(
      known.begin(), known.end(),
      [&](const std::string& name) { return tables.count(name) > 0; }));
}

struct Identified {
  std::size_t database;
  std::optional<std::int32_t> version;
};

// Which of the folder's databases a file is a copy of: the one whose
// version table its version query reads (the two tables differ in their
// columns), or else the one with the most tables in common with it.
std::optional<Identified> IdentifyCopy(sqlite3* connection,
                                       const Expectations& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    bool ran = false;
    const std::optional<std::int64_t> version =
        FirstNumber(connection, expected[i].description->version.query, &ran);
    if (!ran) continue;
    return Identified{i, version ? std::optional<std::int32_t>(
                                       static_cast<std::int32_t>(*version))
                                 : std::nullopt};
  }
  const std::set<std::string> tables = LowerTableNames(connection);
  std::optional<Identified> best;
  std::size_t most = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::size_t common = TablesInCommon(tables, expected[i].expected);
    if (common > most) {
      most = common;
      best = Identified{i, std::nullopt};
    }
  }
  return best;
}

std::optional<std::int64_t> RowsOf(sqlite3* connection,
                                   const std::string& table) {
  char* sql = sqlite3_mprintf("SELECT count(*) FROM \"%w\"", table.c_str());
  if (sql == nullptr) return std::nullopt;
  const std::optional<std::int64_t> rows = FirstNumber(connection, sql);
  sqlite3_free(sql);
  return rows;
}

std::vector<TableRows> RowsOfTables(sqlite3* connection,
                                    const std::vector<std::string>& tables) {
  std::vector<TableRows> rows;
  for (const std::string& table : tables) {
    rows.push_back({table, RowsOf(connection, table)});
  }
  return rows;
}

// The names of a file's own tables.
std::vector<std::string> TablesOf(sqlite3* connection) {
  std::vector<std::string> tables;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection,
                         "SELECT name FROM sqlite_schema WHERE type = 'table' "
                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return tables;
  }
  const PreparedStatement statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    if (const auto* name = sqlite3_column_text(raw, 0)) {
      tables.emplace_back(reinterpret_cast<const char*>(name));
    }
  }
  return tables;
}

// The root pages of a file's tables.
std::vector<std::int64_t> RootPagesOf(sqlite3* connection) {
  std::vector<std::int64_t> roots;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection,
                         "SELECT rootpage FROM sqlite_schema WHERE type = "
                         "'table' AND rootpage > 0",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return roots;
  }
  const PreparedStatement statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    roots.push_back(sqlite3_column_int64(raw, 0));
  }
  return roots;
}

// A damaged database's copy read through: sound or not, and the rows of
// the tables the damage touches.
void ReadThrough(const FolderView& view, const std::string& name,
                 const DatabaseReport& damaged, CopyBeside* copy) {
  copy->sound = integrity::JudgeInView(view, name).sound();
  if (!*copy->sound) return;
  const Connection connection = OpenInView(view, name);
  if (!connection) return;
  copy->rows = RowsOfTables(connection.get(), damaged.damage.tables);
  if (damaged.damage.tables.empty()) {
    copy->rows_in_all = 0;
    for (const TableRows& table :
         RowsOfTables(connection.get(), TablesOf(connection.get()))) {
      if (!table.rows.has_value()) {
        copy->rows_in_all.reset();
        break;
      }
      *copy->rows_in_all += *table.rows;
    }
  }
  copy->same_pages = salvage::RootPagesAgree(
      view.on_disk(), name, damaged.file(), RootPagesOf(connection.get()));
}

void NoteCopy(const FolderView& view, const std::string& folder,
              const std::string& name, const Expectations& expected,
              FolderReport* report) {
  const std::string path = FileOfFolder(folder, name);
  const Result<platform::FileFacts> facts = platform::LookAtFile(path);
  if (!facts.ok() || !facts->regular_file) return;
  const Result<std::string> start =
      platform::ReadFileStart(path, kDatabaseMagic.size());
  if (!start.ok() || *start != kDatabaseMagic) return;
  std::optional<Identified> identified;
  {
    const Connection connection = OpenInView(view, name);
    if (!connection) return;
    identified = IdentifyCopy(connection.get(), expected);
  }
  if (!identified.has_value()) return;
  DatabaseReport& database = report->databases[identified->database];
  CopyBeside copy;
  copy.path = FileOfFolder(folder, name);
  copy.bytes = facts->size;
  copy.written_seconds = facts->written_seconds;
  copy.stored_version = identified->version;
  if (database.state == FileState::kDamaged) {
    ReadThrough(view, name, database, &copy);
  }
  database.copies.push_back(std::move(copy));
}

// What can still be counted of the tables a damaged database's damage
// touches, and when the file was last written: what a copy is weighed
// against.
void NoteWhatTheDamagedFileHolds(const FolderView& view,
                                 const std::string& folder,
                                 DatabaseReport* database) {
  const Result<platform::FileFacts> facts =
      platform::LookAtFile(FileOfFolder(folder, database->file()));
  if (facts.ok()) database->written_seconds = facts->written_seconds;
  if (database->state != FileState::kDamaged) return;
  const Connection connection = OpenInView(view, database->file());
  if (connection) {
    database->rows_readable =
        RowsOfTables(connection.get(), database->damage.tables);
  }
}

}  // namespace

void NoteCopiesBeside(const Expectations& expected, FolderReport* report) {
  if (!report->folder_readable) return;
  const Result<std::vector<std::string>> names =
      platform::ListFolder(report->folder);
  if (!names.ok()) return;
  // The copies keep their journals where they have any: what is named is
  // each file as it lies.
  const FolderView view(report->folder, FolderView::Journals::kHidden);
  std::vector<std::string> sorted = *names;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    if (BesideADatabase(name, expected)) continue;
    NoteCopy(view, report->folder, name, expected, report);
  }
  for (DatabaseReport& database : report->databases) {
    NoteWhatTheDamagedFileHolds(view, report->folder, &database);
    // The newest first: the one a person would put back.
    std::stable_sort(database.copies.begin(), database.copies.end(),
                     [](const CopyBeside& one, const CopyBeside& other) {
                       return one.written_seconds > other.written_seconds;
                     });
  }
}

std::string LocalTimeText(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&time);
  if (local == nullptr) local = std::gmtime(&time);
  if (local == nullptr) return "an unknown time";
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

}  // namespace dbupgrade::check
