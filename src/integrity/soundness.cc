#include "integrity/soundness.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "common/sqlite_handles.h"
#include "integrity/journal.h"

namespace dbupgrade::integrity {
namespace {

std::string ErrorOf(sqlite3* connection, int code) {
  return connection != nullptr ? sqlite3_errmsg(connection)
                               : sqlite3_errstr(code);
}

// The root page a problem of the quick check names: SQLite prefixes what it
// finds on a b-tree with "Tree N page M", N the tree's root page.
std::optional<std::int64_t> RootPageNamed(std::string_view problem) {
  constexpr std::string_view kTree = "Tree ";
  if (problem.substr(0, kTree.size()) != kTree) return std::nullopt;
  problem.remove_prefix(kTree.size());
  std::int64_t root = 0;
  const auto [end, error] =
      std::from_chars(problem.data(), problem.data() + problem.size(), root);
  if (error != std::errc() || end == problem.data()) return std::nullopt;
  return root;
}

// The table whose b-tree, or an index's, has each root page, as far as the
// schema can be read: a damaged schema page leaves it empty.
std::map<std::int64_t, std::string> TablesByRootPage(sqlite3* connection) {
  std::map<std::int64_t, std::string> tables;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection,
                         "SELECT rootpage, tbl_name FROM sqlite_schema "
                         "WHERE rootpage > 0",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return tables;
  }
  const PreparedStatement statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    const auto* name = sqlite3_column_text(raw, 1);
    if (name == nullptr) continue;
    tables.emplace(sqlite3_column_int64(raw, 0),
                   reinterpret_cast<const char*>(name));
  }
  return tables;
}

void NameTablesTouched(sqlite3* connection, Damage* damage) {
  const std::map<std::int64_t, std::string> tables =
      TablesByRootPage(connection);
  for (const std::string& problem : damage->problems) {
    const std::optional<std::int64_t> root = RootPageNamed(problem);
    if (!root.has_value()) continue;
    const auto table = tables.find(*root);
    if (table == tables.end()) continue;
    if (std::find(damage->tables.begin(), damage->tables.end(),
                  table->second) == damage->tables.end()) {
      damage->tables.push_back(table->second);
    }
  }
}

Judgement Damaged(Damage damage) {
  Judgement judgement;
  judgement.soundness = Soundness::kDamaged;
  judgement.damage = std::move(damage);
  return judgement;
}

Judgement Refused(Soundness soundness, std::string why) {
  Judgement judgement;
  judgement.soundness = soundness;
  judgement.why = Status::Failure(std::move(why));
  return judgement;
}

// What SQLite's refusal of a read means for the file: its primary codes
// tell a header it cannot take from damage further in and from the system
// refusing a read.
Judgement FromRefusal(sqlite3* connection, int code) {
  const std::string why = ErrorOf(connection, code);
  switch (code & 0xff) {
    case SQLITE_NOTADB:
      return Refused(Soundness::kNotADatabase, why);
    case SQLITE_CORRUPT:
      return Damaged(Damage{{why}, {}});
    default:
      return Refused(Soundness::kCannotBeRead, why);
  }
}

bool MeansDamage(int code) {
  return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// SQLite opens the list of a file's problems with a line naming the
// database, which says nothing here.
std::string WithoutDatabaseLine(std::string line) {
  constexpr std::string_view kOpening = "*** in database main ***\n";
  if (std::string_view(line).substr(0, kOpening.size()) == kOpening) {
    line.erase(0, kOpening.size());
  }
  return line;
}

// A row that breaks a NOT NULL or CHECK constraint of its table, which the
// quick check reports beside damage: a generated column or a constraint
// added after the row can leave one in a file whose pages are sound, and
// a write does not spread it.
bool BreaksAConstraintOnly(std::string_view line) {
  for (const std::string_view constraint :
       {std::string_view("NULL value in "),
        std::string_view("CHECK constraint failed in ")}) {
    if (line.substr(0, constraint.size()) == constraint) return true;
  }
  return false;
}

// One run of a quick check: the problems it listed, or the code and words
// with which it stopped before its end.
struct CheckRun {
  std::vector<std::string> lines;
  int stopped = SQLITE_OK;
  std::string why;
};

CheckRun RunQuickCheck(sqlite3* connection, const std::string& pragma) {
  CheckRun run;
  sqlite3_stmt* raw = nullptr;
  if (const int prepared =
          sqlite3_prepare_v2(connection, pragma.c_str(), -1, &raw, nullptr);
      prepared != SQLITE_OK) {
    run.stopped = sqlite3_extended_errcode(connection);
    run.why = ErrorOf(connection, prepared);
    return run;
  }
  const PreparedStatement statement(raw);
  int stepped = SQLITE_ROW;
  while ((stepped = sqlite3_step(raw)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(raw, 0);
    // SQLite may give several problems in one row, a line each.
    const std::string row = WithoutDatabaseLine(
        text != nullptr ? reinterpret_cast<const char*>(text) : "");
    std::size_t from = 0;
    while (from <= row.size()) {
      const std::size_t end = std::min(row.find('\n', from), row.size());
      std::string line = row.substr(from, end - from);
      from = end + 1;
      if (line.empty() || line == "ok" || BreaksAConstraintOnly(line) ||
          run.lines.size() >= kProblemsKept) {
        continue;
      }
      run.lines.push_back(std::move(line));
    }
  }
  if (stepped != SQLITE_DONE) {
    run.stopped = sqlite3_extended_errcode(connection);
    run.why = ErrorOf(connection, stepped);
  }
  return run;
}

std::vector<std::string> TableNames(sqlite3* connection) {
  std::vector<std::string> names;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection,
                         "SELECT name FROM sqlite_schema WHERE type = 'table'",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return names;
  }
  const PreparedStatement statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    const auto* name = sqlite3_column_text(raw, 0);
    if (name != nullptr)
      names.emplace_back(reinterpret_cast<const char*>(name));
  }
  return names;
}

// The quick check of each table with its indexes on its own, the tables
// whose check finds a problem or cannot read to its end among the touched.
Damage CheckEachTable(sqlite3* connection) {
  Damage damage;
  for (const std::string& table : TableNames(connection)) {
    char* pragma = sqlite3_mprintf("PRAGMA quick_check(%Q)", table.c_str());
    if (pragma == nullptr) break;
    CheckRun run = RunQuickCheck(connection, pragma);
    sqlite3_free(pragma);
    if (run.stopped != SQLITE_OK) run.lines.push_back(table + ": " + run.why);
    if (run.lines.empty()) continue;
    damage.tables.push_back(table);
    for (std::string& line : run.lines) {
      if (damage.problems.size() < kProblemsKept) {
        damage.problems.push_back(std::move(line));
      }
    }
  }
  return damage;
}

// Whether page 1, where the schema's b-tree begins, is still a b-tree page
// of a table, as the folder holds it: the type byte after the 100 bytes of
// the file header.  A schema damaged further down still names the tables
// whose rows it holds.
bool SchemaPageReads(const FolderView& view, const std::string& file) {
  constexpr std::size_t kHeader = 100;
  constexpr unsigned char kInteriorTablePage = 5;
  constexpr unsigned char kLeafTablePage = 13;
  const std::optional<std::string> start =
      view.on_disk().Start(file, "", kHeader + 1);
  if (!start.has_value() || start->size() <= kHeader) return false;
  const auto type = static_cast<unsigned char>((*start)[kHeader]);
  return type == kInteriorTablePage || type == kLeafTablePage;
}

}  // namespace

std::string Judgement::FirstProblem() const {
  if (!damage.problems.empty()) return damage.problems.front();
  return why.why();
}

Result<Damage> QuickCheck(sqlite3* connection) {
  const CheckRun whole = RunQuickCheck(
      connection, "PRAGMA quick_check(" + std::to_string(kProblemsKept) + ")");
  if (whole.stopped == SQLITE_OK) {
    Damage damage{whole.lines, {}};
    NameTablesTouched(connection, &damage);
    return damage;
  }
  if (!MeansDamage(whole.stopped)) return Status::Failure(whole.why);
  // SQLite ends the whole check at the first row it cannot read; the check
  // of each table alone tells which of them can be read.
  Damage damage = CheckEachTable(connection);
  if (damage.problems.empty()) damage.problems.push_back(whole.why);
  return damage;
}

Judgement JudgeInView(const FolderView& view, const std::string& file) {
  sqlite3* raw = nullptr;
  // Read-write, so that SQLite can roll a journal back: in the view's
  // memory, never in the folder.
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE,
                                     view.vfs_name());
  const Connection connection(raw);
  if (opened != SQLITE_OK) return FromRefusal(raw, opened);
  // The quick check reads each page once and comes back only to the pages
  // on its path down a b-tree: a cache of 256 KiB serves it as well as
  // SQLite's default of 2 MiB, and keeps what dbupgrade needs beside the
  // component's own memory small.
  sqlite3_exec(raw, "PRAGMA cache_size=-256", nullptr, nullptr, nullptr);
  // The schema is read first: it tells a file SQLite cannot take as a
  // database from one whose pages are damaged, and rolls back a journal.
  if (const int read = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema",
                                    nullptr, nullptr, nullptr);
      read != SQLITE_OK) {
    Judgement refused = FromRefusal(raw, sqlite3_extended_errcode(raw));
    refused.damage.schema_lost = !SchemaPageReads(view, file);
    return refused;
  }
  Result<Damage> checked = QuickCheck(raw);
  if (!checked.ok()) return Refused(Soundness::kCannotBeRead, checked.why());
  if (checked->problems.empty()) return Judgement();
  return Damaged(std::move(checked).value());
}

Judgement JudgeFile(const FolderView& view, const std::string& folder,
                    const std::string& file) {
  if (!UnfinishedJournalBeside(view.on_disk(), file)) {
    return JudgeInView(view, file);
  }
  // A journal that names another state of the file is not rolled back
  // even in the view: its pages may well make a file that reads as sound,
  // and still not this one.
  if (std::optional<std::string> other =
          JournalOfAnotherState(view.on_disk(), file)) {
    const FolderView without(folder, FolderView::Journals::kHidden);
    Judgement alone = JudgeInView(without, file);
    if (!alone.sound()) {
      // Damaged without it too: the journal is not what damages it, and
      // stays out of the file's reading all the same, which is said after
      // what the reading found.
      if (alone.damage.problems.empty() && !alone.why.ok()) {
        alone.damage.problems.push_back(alone.why.why());
      }
      alone.damage.problems.push_back(std::move(*other));
      return alone;
    }
    alone.soundness = Soundness::kForeignJournal;
    alone.damage.problems.push_back(std::move(*other));
    return alone;
  }
  Judgement judgement = JudgeInView(view, file);
  if (judgement.sound() || judgement.soundness == Soundness::kCannotBeRead) {
    return judgement;
  }
  const FolderView without(folder, FolderView::Journals::kHidden);
  if (!JudgeInView(without, file).sound()) return judgement;
  judgement.soundness = Soundness::kForeignJournal;
  if (judgement.damage.problems.empty()) {
    judgement.damage.problems.push_back(judgement.why.why());
    judgement.why = Status();
  }
  return judgement;
}

}  // namespace dbupgrade::integrity
