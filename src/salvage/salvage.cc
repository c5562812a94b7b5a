#include "salvage/salvage.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "common/sql_quoting.h"
#include "platform/platform.h"
#include "salvage/damaged_schema.h"
#include "salvage/file_header.h"
#include "salvage/page_walk.h"
#include "salvage/put_back.h"
#include "salvage/recovery.h"
#include "salvage/sql.h"
#include "vfs/folder_view.h"
#include "vfs/utf8_path.h"

namespace dbupgrade::salvage {
namespace {

// What SQLite may keep beside a database file.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

Status Failure(const std::string& file, const std::string& why) {
  return Status::Failure("cannot salvage " + file + ": " + why);
}

// The new file must be new: the recovery overwrites what it finds, and a
// journal lying at its name would roll into it.
Status RefuseTakenNames(const std::string& out) {
  std::vector<std::string> names{out};
  for (const char* side : kSideFiles) names.push_back(out + side);
  for (const std::string& name : names) {
    const Result<platform::NameUse> use = platform::LookAtName(name);
    if (!use.ok())
      return Status::Failure("cannot look at " + name + ": " + use.why());
    if (*use == platform::NameUse::kTaken) {
      return Status::Failure(
          name + " is there already: the salvage writes a new file");
    }
  }
  return Status();
}

Status CheckDamagedFile(const std::string& damaged) {
  const Result<platform::FileKind> kind = platform::KindOfFile(damaged);
  if (!kind.ok()) return Failure(damaged, kind.why());
  switch (*kind) {
    case platform::FileKind::kAbsent:
      return Failure(damaged, "it is not there");
    case platform::FileKind::kFolder:
      return Failure(damaged, "a folder, not a file");
    case platform::FileKind::kSpecial:
      return Failure(damaged,
                     "not a file of data (a pipe, a device or a socket)");
    case platform::FileKind::kData:
      break;
  }
  const Result<std::int64_t> size = platform::SizeOfFile(damaged);
  if (!size.ok()) return Failure(damaged, size.why());
  if (*size == 0)
    return Failure(damaged, "an empty file holds nothing to salvage");
  return Status();
}

// The new file and the journal SQLite keeps beside it while writing,
// removed unless the salvage succeeded.
class NewFile {
 public:
  explicit NewFile(std::string path) : path_(std::move(path)) {}
  ~NewFile() {
    if (kept_) return;
    static_cast<void>(platform::RemoveFile(path_ + "-journal"));
    static_cast<void>(platform::RemoveFile(path_));
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

bool IsInternal(const std::string& table) {
  return table.starts_with("sqlite_");
}

// What the damaged file shows before the recovery reads it: its schema, and
// each table's b-tree walked from its root page.
struct DamagedFile {
  std::optional<std::vector<SchemaEntry>> schema;
  std::map<std::string, TreeWalk> walks;
  WhereRowsBelong where;
};

// The root pages of the damaged file's own tables and of the known ones
// (where the file's schema does not give the page to something else).
void NameRoots(const DamagedFile& file, std::span<const KnownTable> known,
               WhereRowsBelong& where) {
  for (const SchemaEntry& entry :
       file.schema.value_or(std::vector<SchemaEntry>{})) {
    if (entry.root_page <= 0) continue;
    if (entry.type == "table" && !IsInternal(entry.name)) {
      where.tables_by_root.emplace(entry.root_page, entry.name);
    } else {
      where.other_roots.insert(entry.root_page);
    }
  }
  for (const KnownTable& table : known) {
    if (table.root_page && !where.other_roots.contains(*table.root_page)) {
      where.tables_by_root.emplace(*table.root_page, table.name);
      for (const std::int64_t index : table.index_roots) {
        if (!where.tables_by_root.contains(index)) {
          where.other_roots.insert(index);
          where.index_roots.emplace(index, table.name);
        }
      }
    }
  }
  where.known = known;
}

Result<DamagedFile> ReadDamagedFile(sqlite3* damaged,
                                    std::span<const KnownTable> known) {
  Result<PageReader> pages = PageReader::Open(damaged);
  if (!pages.ok()) return pages.status();
  Result<std::optional<std::vector<SchemaEntry>>> schema =
      ReadDamagedSchema(damaged, *pages);
  if (!schema.ok()) return schema.status();
  DamagedFile file{std::move(*schema), {}, {}};
  NameRoots(file, known, file.where);
  if (file.schema) {
    Result<TreeWalk> schema_walk = WalkTableTree(*pages, 1);
    if (!schema_walk.ok()) return schema_walk.status();
    file.where.schema_whole = schema_walk->pages_unreadable == 0 &&
                              schema_walk->pages_out_of_place == 0;
  }
  for (const auto& [root, table] : file.where.tables_by_root) {
    Result<TreeWalk> walk = WalkTableTree(*pages, root);
    if (!walk.ok()) return walk.status();
    file.where.lost_rowids.emplace(table, walk->lost);
    file.walks.emplace(table, std::move(*walk));
  }
  return file;
}

// The new file's tables in schema order, SQLite's own left out.
Result<std::vector<std::string>> TablesOf(sqlite3* out) {
  Result<Statement> tables =
      Prepare(out,
              "SELECT name FROM main.sqlite_schema WHERE type = 'table'"
              " ORDER BY rowid");
  if (!tables.ok()) return tables.status();
  std::vector<std::string> names;
  for (;;) {
    const Result<bool> row = Step(tables->get());
    if (!row.ok()) return row.status();
    if (!*row) return names;
    std::string name = ColumnText(tables->get(), 0);
    if (!IsInternal(name)) names.push_back(std::move(name));
  }
}

// The table the recovery put the rows it could not place into: named
// kLostAndFound, or with a number after it where a table of the damaged
// file took that name; the recovery makes it after the file's own tables.
std::optional<std::string> LostTableOf(const std::vector<std::string>& tables,
                                       const DamagedFile& file) {
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
    if (!table->starts_with(kLostAndFound)) continue;
    const bool the_files_own =
        file.schema && std::any_of(file.schema->begin(), file.schema->end(),
                                   [&](const SchemaEntry& entry) {
                                     return entry.name == *table;
                                   });
    if (!the_files_own) return *table;
  }
  return std::nullopt;
}

Result<std::map<std::string, std::int64_t>> CountRows(
    sqlite3* out, const std::vector<std::string>& tables) {
  std::map<std::string, std::int64_t> counts;
  for (const std::string& table : tables) {
    const Result<std::int64_t> rows =
        QueryInteger(out, "SELECT count(*) FROM main." + QuotedName(table));
    if (!rows.ok()) return rows.status();
    counts[table] = *rows;
  }
  return counts;
}

Result<PutBack> PutBackInTransaction(sqlite3* out, const std::string& lost,
                                     const WhereRowsBelong& where) {
  if (Status begun = Execute(out, "BEGIN"); !begun.ok()) return begun;
  Result<PutBack> put_back = PutBackLostRows(out, lost, where);
  if (!put_back.ok()) {
    static_cast<void>(Execute(out, "ROLLBACK"));
    return put_back;
  }
  if (Status committed = Execute(out, "COMMIT"); !committed.ok()) {
    return committed;
  }
  return put_back;
}

Status CheckIntegrity(sqlite3* out) {
  Result<Statement> check = Prepare(out, "PRAGMA main.integrity_check");
  if (!check.ok()) return check.status();
  const Result<bool> row = Step(check->get());
  if (!row.ok()) return row.status();
  const std::string first = *row ? ColumnText(check->get(), 0) : "";
  if (first == "ok") return Status();
  return Status::Failure("the new file does not pass integrity_check: " +
                         first);
}

Status CheckTablesKept(const DamagedFile& file,
                       const std::vector<std::string>& tables) {
  for (const SchemaEntry& entry :
       file.schema.value_or(std::vector<SchemaEntry>{})) {
    if (entry.type != "table" || IsInternal(entry.name)) continue;
    if (std::find(tables.begin(), tables.end(), entry.name) == tables.end()) {
      return Status::Failure("the new file lacks the table " + entry.name +
                             " that the damaged file's schema names");
    }
  }
  return Status();
}

SalvageReport Report(const std::vector<std::string>& tables,
                     const DamagedFile& file, const PutBack& put_back) {
  SalvageReport report;
  for (const std::string& table : tables) {
    TableSalvage salvaged{table, 0, 0, 0, 0};
    if (const auto found = file.where.recovered.find(table);
        found != file.where.recovered.end()) {
      salvaged.rows_recovered = found->second;
    }
    if (const auto found = put_back.rows_by_table.find(table);
        found != put_back.rows_by_table.end()) {
      salvaged.rows_put_back = found->second;
    }
    if (const auto found = file.walks.find(table); found != file.walks.end()) {
      salvaged.pages_unreadable = found->second.pages_unreadable;
      salvaged.pages_out_of_place = found->second.pages_out_of_place;
    }
    report.tables.push_back(salvaged);
  }
  report.rows_left_lost = put_back.rows_left;
  return report;
}

// Drops from lost_and_found the entries read under the root page of an
// index a sound copy names (no rowid of their own) whose row its table in
// the new file holds: they say nothing that row does not, and the new
// file's index holds them again.  An entry whose row is not there is the
// only trace of it, and stays; so does what another kind of b-tree, put at
// that page since the copy, holds.  Then lost_and_found itself goes when
// nothing is left in it.  How many were dropped.
Result<std::int64_t> DropIndexEntries(
    sqlite3* out, const std::string& lost,
    const std::map<std::int64_t, std::string>& index_roots, PutBack& put_back) {
  std::int64_t dropped = 0;
  for (const auto& [root, table] : index_roots) {
    if (put_back.rows_left == 0) break;
    const Result<std::int64_t> there =
        QueryInteger(out,
                     "SELECT count(*) FROM main.sqlite_schema WHERE type = "
                     "'table' AND name = " +
                         SqlTextLiteral(table));
    if (!there.ok()) return there.status();
    if (*there == 0) continue;
    Result<Statement> fields =
        Prepare(out, "SELECT DISTINCT nfield FROM main." + QuotedName(lost) +
                         " WHERE rootpgno = " + std::to_string(root) +
                         " AND id IS NULL AND nfield > 0");
    if (!fields.ok()) return fields.status();
    std::vector<std::int64_t> counts;
    for (;;) {
      const Result<bool> row = Step(fields->get());
      if (!row.ok()) return row.status();
      if (!*row) break;
      counts.push_back(sqlite3_column_int64(fields->get(), 0));
    }
    for (const std::int64_t nfield : counts) {
      // An index entry ends in the rowid of its row.
      std::string sql = "DELETE FROM main.";
      sql.append(QuotedName(lost))
          .append(" WHERE rootpgno = ")
          .append(std::to_string(root))
          .append(" AND id IS NULL AND nfield = ")
          .append(std::to_string(nfield))
          .append(" AND c")
          .append(std::to_string(nfield - 1))
          .append(" IN (SELECT rowid FROM main.")
          .append(QuotedName(table))
          .append(")");
      if (Status gone = Execute(out, sql); !gone.ok()) return gone;
      const std::int64_t entries = sqlite3_changes64(out);
      dropped += entries;
      put_back.rows_left -= entries;
    }
  }
  if (dropped > 0 && put_back.rows_left == 0) {
    if (Status gone = Execute(out, "DROP TABLE main." + QuotedName(lost));
        !gone.ok()) {
      return gone;
    }
  }
  return dropped;
}

// The new file as the recovery left it: rows put back, checked, counted.
Result<SalvageReport> FinishNewFile(sqlite3* out, DamagedFile& file) {
  Result<std::vector<std::string>> tables = TablesOf(out);
  if (!tables.ok()) return tables.status();
  const std::optional<std::string> lost = LostTableOf(*tables, file);
  std::erase(*tables, lost.value_or(""));
  Result<std::map<std::string, std::int64_t>> recovered =
      CountRows(out, *tables);
  if (!recovered.ok()) return recovered.status();
  file.where.recovered = std::move(*recovered);
  PutBack put_back;
  if (lost) {
    Result<PutBack> moved = PutBackInTransaction(out, *lost, file.where);
    if (!moved.ok()) return moved.status();
    put_back = std::move(*moved);
  }
  std::int64_t index_entries = 0;
  if (lost) {
    Result<std::int64_t> dropped =
        DropIndexEntries(out, *lost, file.where.index_roots, put_back);
    if (!dropped.ok()) return dropped.status();
    index_entries = *dropped;
  }
  tables = TablesOf(out);
  if (!tables.ok()) return tables.status();
  std::erase(*tables, lost.value_or(""));
  if (tables->empty() && put_back.rows_left == 0 && !file.schema) {
    return Status::Failure("nothing in it can be read");
  }
  if (Status sound = CheckIntegrity(out); !sound.ok()) return sound;
  if (Status kept = CheckTablesKept(file, *tables); !kept.ok()) return kept;
  SalvageReport report = Report(*tables, file, put_back);
  report.index_entries_dropped = index_entries;
  return report;
}

std::string FolderOf(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  return folder.empty() ? "." : PathText(folder);
}

}  // namespace

Result<SalvageReport> SalvageDatabase(const std::string& damaged,
                                      const std::string& out,
                                      std::span<const KnownTable> known,
                                      JournalBeside journal) {
  if (Status free = RefuseTakenNames(out); !free.ok()) return free;
  if (Status readable = CheckDamagedFile(damaged); !readable.ok()) {
    return readable;
  }
  const std::filesystem::path path = Utf8Path(damaged);
  FolderView view(FolderOf(path), journal == JournalBeside::kOwnRolledBack
                                      ? FolderView::Journals::kAsFound
                                      : FolderView::Journals::kHidden);
  const std::string name = PathText(path.filename());
  const Result<std::optional<std::string>> header = MendHeader(view, name);
  if (!header.ok()) return Failure(damaged, "not a database: " + header.why());
  Result<Connection> in =
      OpenDatabase(name, SQLITE_OPEN_READWRITE, view.vfs_name());
  if (!in.ok()) return Failure(damaged, in.why());
  // A schema that cannot be read must not stop the questions about pages
  // that come before the recovery (the recovery asks for this too).
  if (Status tolerant = Execute(in->get(), "PRAGMA writable_schema = ON");
      !tolerant.ok()) {
    return Failure(damaged, tolerant.why());
  }
  Result<DamagedFile> file = ReadDamagedFile(in->get(), known);
  if (!file.ok()) return Failure(damaged, file.why());
  NewFile new_file(out);
  if (Status recovered = RecoverInto(in->get(), out); !recovered.ok()) {
    return Failure(damaged, "the recovery stopped: " + recovered.why());
  }
  Result<Connection> written =
      OpenDatabase(out, SQLITE_OPEN_READWRITE, nullptr);
  if (!written.ok()) return Failure(damaged, written.why());
  Result<SalvageReport> report = FinishNewFile(written->get(), *file);
  if (!report.ok()) return Failure(damaged, report.why());
  report->header_rebuilt = *header;
  new_file.Keep();
  return report;
}

}  // namespace dbupgrade::salvage
