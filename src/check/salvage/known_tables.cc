#include "check/salvage/known_tables.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "common/sqlite_handles.h"
#include "integrity/soundness.h"
#include "platform/platform.h"
#include "salvage/copy_trees.h"
#include "vfs/folder_view.h"
#include "vfs/utf8_path.h"

namespace dbupgrade::check {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// SQLite's names of tables are the same in any case of ASCII letters.
bool Named(const std::vector<salvage::KnownTable>& tables,
           const std::string& name) {
  return std::any_of(tables.begin(), tables.end(),
                     [&](const salvage::KnownTable& table) {
                       return Lower(table.name) == Lower(name);
                     });
}

// The tables the catalogue's steps create, and the version table where the
// upgrade has a statement that makes it.
std::vector<salvage::KnownTable> CatalogueTables(const KnownDatabase& known) {
  std::vector<salvage::KnownTable> tables;
  for (const ExpectedTable& table : known.expected.tables) {
    if (Named(tables, table.table)) continue;
    tables.push_back(
        {table.table, known.expected.TextAt(table.at), std::nullopt});
  }
  const VersionTable& version = known.description->version;
  if (version.create != nullptr && !Named(tables, version.table)) {
    tables.push_back({version.table, version.create, std::nullopt});
  }
  return tables;
}

// A copy's indexes with their root pages; those SQLite makes itself have
// no statement, and its table's statement makes them again.
std::vector<std::pair<CopyIndex, std::int64_t>> IndexesOf(sqlite3* copy) {
  std::vector<std::pair<CopyIndex, std::int64_t>> indexes;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(copy,
                         "SELECT name, tbl_name, sql, rootpage FROM "
                         "sqlite_schema WHERE type = 'index' AND rootpage > 0 "
                         "ORDER BY rowid",
                         -1, &statement, nullptr) != SQLITE_OK) {
    return indexes;
  }
  const PreparedStatement prepared(statement);
  const auto text = [&](int column) {
    const auto* value = sqlite3_column_text(statement, column);
    return value != nullptr ? std::string(reinterpret_cast<const char*>(value))
                            : std::string();
  };
  while (sqlite3_step(statement) == SQLITE_ROW) {
    indexes.push_back(
        {{text(0), text(1), text(2)}, sqlite3_column_int64(statement, 3)});
  }
  return indexes;
}

// The tables of a copy, read through a private view of its folder, with
// the root pages of their indexes, and those indexes into *copy_indexes;
// none when the copy is not sound as it lies or holds no
// version table of the database, which every copy of it holds.
std::optional<std::vector<salvage::KnownTable>> SoundCopyTables(
    const std::string& folder, const std::string& name,
    const KnownDatabase& known, std::vector<CopyIndex>* copy_indexes) {
  const FolderView view(folder, FolderView::Journals::kHidden);
  if (!integrity::JudgeInView(view, name).sound()) return std::nullopt;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE,
                                     view.vfs_name());
  const Connection connection(raw);
  if (opened != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(raw,
                         "SELECT name, sql, rootpage FROM sqlite_schema WHERE "
                         "type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                         "ESCAPE '\\' ORDER BY rowid",
                         -1, &statement, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  const PreparedStatement prepared(statement);
  std::vector<salvage::KnownTable> tables;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* table = sqlite3_column_text(statement, 0);
    const auto* sql = sqlite3_column_text(statement, 1);
    if (table == nullptr || sql == nullptr) continue;
    tables.push_back({reinterpret_cast<const char*>(table),
                      reinterpret_cast<const char*>(sql),
                      sqlite3_column_int64(statement, 2)});
  }
  if (!Named(tables, known.description->version.table)) return std::nullopt;
  for (auto& [index, root_page] : IndexesOf(raw)) {
    for (salvage::KnownTable& table : tables) {
      if (Lower(table.name) == Lower(index.table)) {
        table.index_roots.push_back(root_page);
      }
    }
    if (!index.create_sql.empty()) copy_indexes->push_back(std::move(index));
  }
  return tables;
}

// The root pages of a copy's tables.
std::vector<std::int64_t> RootPages(
    const std::vector<salvage::KnownTable>& tables) {
  std::vector<std::int64_t> roots;
  for (const salvage::KnownTable& table : tables) {
    if (table.root_page.has_value()) roots.push_back(*table.root_page);
  }
  return roots;
}

}  // namespace

std::vector<std::string> CopiesToTry(const std::string& file,
                                     std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  const std::string repairs = file + ".backup-";
  const std::string stem = Lower(file.substr(0, file.find('.')));
  std::vector<std::string> copies;
  // A stamp is the date and time: the newest sorts last.
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (name->starts_with(repairs) && !name->ends_with(".partial")) {
      copies.push_back(*name);
    }
  }
  for (const std::string& name : names) {
    const std::string lower = Lower(name);
    if (lower.starts_with(stem) && lower.ends_with(".bak") &&
        lower.size() > 4) {
      copies.push_back(name);
    }
  }
  return copies;
}

KnownTables KnownTablesOf(const KnownDatabase& known,
                          const std::string& database) {
  KnownTables known_tables;
  const std::filesystem::path full = Utf8Path(database);
  const std::string folder = PathText(full.parent_path());
  const Result<std::vector<std::string>> listed = platform::ListFolder(folder);
  const std::vector<std::string> copies =
      listed.ok() ? CopiesToTry(PathText(full.filename()), *listed)
                  : std::vector<std::string>{};
  for (const std::string& copy : copies) {
    const std::string path = PathText(Utf8Path(folder) / Utf8Path(copy));
    const Result<platform::FileKind> kind = platform::KindOfFile(path);
    if (!kind.ok() || *kind != platform::FileKind::kData) continue;
    std::vector<CopyIndex> indexes;
    std::optional<std::vector<salvage::KnownTable>> tables =
        SoundCopyTables(folder, copy, known, &indexes);
    if (!tables.has_value()) continue;
    // The copy's tables are known all the same; where they stand in the
    // damaged file, only a copy of it byte for byte can tell.
    const FolderView view(folder, FolderView::Journals::kHidden);
    if (!salvage::RootPagesAgree(view.on_disk(), copy,
                                 PathText(full.filename()),
                                 RootPages(*tables))) {
      for (salvage::KnownTable& table : *tables) {
        table.root_page.reset();
        table.index_roots.clear();
      }
    }
    known_tables.tables = std::move(*tables);
    known_tables.sound_copy = path;
    known_tables.copy_indexes = std::move(indexes);
    break;
  }
  // Without a copy the catalogue's tables are no list of the file's: the
  // tables the client itself makes are not among them, and a row of one of
  // those would fit one of the catalogue's as the only candidate.
  if (known_tables.sound_copy.empty()) return known_tables;
  for (salvage::KnownTable& table : CatalogueTables(known)) {
    if (!Named(known_tables.tables, table.name)) {
      known_tables.tables.push_back(std::move(table));
    }
  }
  return known_tables;
}

}  // namespace dbupgrade::check
