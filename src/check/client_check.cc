/*
 * Compares the two databases of a client folder with the state that the upgrade's catalogues lead
 * to, and reports each difference. CheckClientFolder opens each database through a FolderView, and
 * InspectDatabase sends one Reader and one DatabaseReport through the checks in turn. The Reader
 * remembers the first failure and refuses every later query, so the checks do not handle errors
 * themselves; InspectDatabase asks for the problem once, at the end, and then drops the partial
 * report. ReadVersion has to run before CheckRenumberedLists, which needs the stored version.
 * Fingerprint turns a database into text that can be compared with another.
 */
#include "check/client_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "arbdb/arbitrage_upgrade.h"
#include "check/readable_text.h"
#include "check/utf8_path.h"
#include "common/sqlite_handles.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// SQLite's rollback journal starts with these bytes while it holds a
// transaction; an emptied journal does not.
constexpr char kJournalMagic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";

// Reads by length, so text with a zero byte inside stays whole. SQL NULL and an empty value both
// come back as an empty string; a caller that must tell them apart has to ask for the column's
// type.
std::string Text(sqlite3_stmt* statement, int column) {
  const auto* text =
      static_cast<const char*>(sqlite3_column_blob(statement, column));
  // Asked after the blob, because fetching the blob may convert the value, a number to its digits
  // for instance, and the size must be that of the converted form.
  const int size = sqlite3_column_bytes(statement, column);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size))
                         : std::string();
}

// Runs the check's queries on one connection.  The first query that fails
// while reading rows names what could not be read, and the database counts
// as unreadable from then on: a table that cannot be read is never taken
// for a table that is empty.
class Reader {
 public:
  explicit Reader(sqlite3* connection) : connection_(connection) {}

  // A query that SQLite cannot prepare asks for something the schema does
  // not have; *prepared tells so and the query is no failure.  Each row goes
  // to on_row.
  template <typename OnRow>
  bool Query(const std::string& sql, const std::string& what, OnRow on_row,
             bool* prepared = nullptr) {
    // After a failure nothing runs and on_row sees no rows, so what a check gathers from then on
    // looks empty. *prepared is not written here either: callers set it to false beforehand.
    if (!problem_.empty()) return false;
    sqlite3_stmt* raw = nullptr;
    const int prepare = sqlite3_prepare_v2(connection_, sql.c_str(), -1, &raw,
                                           nullptr);
    PreparedStatement statement(raw);
    if (prepared != nullptr) *prepared = prepare == SQLITE_OK;
    if (prepare != SQLITE_OK) {
      // Only a caller that passed prepared gets this leniency. Without it a missing table is a
      // failure like any other, so such callers look at ColumnsOf first.
      if (prepared != nullptr && IsSchemaMismatch(prepare)) return true;
      return Fail(what);
    }
    int result;
    // Rows reach on_row before it is known whether the reading will end well; a damaged page
    // halfway through leaves the caller with the rows before it.
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
      on_row(statement.get());
    }
    return result == SQLITE_DONE || Fail(what);
  }

  const std::string& problem() const { return problem_; }

  // Column names of a table as the schema writes them; empty when there
  // is no such table.
  const std::vector<std::string>& ColumnsOf(const std::string& table) {
    // SQLite ignores case in table names, so one cache entry serves every spelling.
    const std::string key = LowerCase(table);
    auto found = columns_.find(key);
    if (found != columns_.end()) return found->second;
    // The entry is made before the query, so a missing table is remembered as empty and not asked
    // for again. References into a std::map stay valid when other tables are added, which lets
    // callers hold on to the result.
    std::vector<std::string>& columns = columns_[key];
    Query("PRAGMA table_info(" + QuotedName(table) + ")",
          "the schema of table " + table + " cannot be read",
          [&](sqlite3_stmt* row) { columns.push_back(Text(row, 1)); });
    return columns;
  }

 private:
  // Preparing a query on a missing table or column gives SQLITE_ERROR. Damage, locks and lack of
  // memory have codes of their own and stay failures.
  static bool IsSchemaMismatch(int result) { return result == SQLITE_ERROR; }

  // Has to follow the failed call directly, since sqlite3_errmsg describes the connection's latest
  // call. Returns false so that Query can pass it on as its own result.
  bool Fail(const std::string& what) {
    problem_ = what + ": " + sqlite3_errmsg(connection_);
    return false;
  }

  sqlite3* connection_;
  std::string problem_;
  std::map<std::string, std::vector<std::string>> columns_;
};

// Ignores case, as SQLite does when it looks up a column.
bool HasColumn(const std::vector<std::string>& columns,
               const std::string& column) {
  const std::string wanted = LowerCase(column);
  return std::any_of(columns.begin(), columns.end(), [&](const std::string& c) {
    return LowerCase(c) == wanted;
  });
}

// The catalogue's columns of a table that it holds, in the catalogue's
// order and in the table's.
std::pair<std::vector<std::string>, std::vector<std::string>> CatalogueColumns(
    const std::vector<std::string>& columns, const std::string& table,
    const ExpectedState& expected) {
  // With a, b, c in the catalogue and c, x, a in the table, this gives a, c first and c, a second:
  // b is missing from the table and x is unknown to the catalogue, so both drop out. The two lists
  // differ only in order.
  std::vector<std::string> in_catalogue;
  for (const ExpectedColumn& column : expected.columns) {
    if (LowerCase(column.table) == LowerCase(table) &&
        HasColumn(columns, column.column)) {
      in_catalogue.push_back(LowerCase(column.column));
    }
  }
  std::vector<std::string> in_table;
  for (const std::string& column : columns) {
    if (std::find(in_catalogue.begin(), in_catalogue.end(), LowerCase(column)) !=
        in_catalogue.end()) {
      in_table.push_back(LowerCase(column));
    }
  }
  return {in_catalogue, in_table};
}

// Missing or additional columns do not make a table misordered, because neither list holds them. A
// table that is not there gives two empty lists and counts as in order.
bool CatalogueColumnsInOrder(const std::vector<std::string>& columns,
                             const std::string& table,
                             const ExpectedState& expected) {
  const auto [in_catalogue, in_table] =
      CatalogueColumns(columns, table, expected);
  return in_catalogue == in_table;
}

// Separates a missing table that a run would have made, whose columns then count as missing too,
// from one that no run makes.
bool CreatedByAStep(const std::string& table, const ExpectedState& expected) {
  return std::any_of(expected.tables.begin(), expected.tables.end(),
                     [&](const ExpectedTable& created) {
                       return LowerCase(created.table) == LowerCase(table);
                     });
}

void CheckSchema(Reader& reader, const ExpectedState& expected,
                 DatabaseReport* report) {
  // A table that is missing here is also reported column by column below, as far as the catalogue
  // adds columns to it.
  for (const ExpectedTable& table : expected.tables) {
    if (reader.ColumnsOf(table.table).empty()) {
      report->missing_tables.push_back(table);
    }
  }
  for (const ExpectedColumn& column : expected.columns) {
    const std::vector<std::string>& columns = reader.ColumnsOf(column.table);
    // A table that the database never had and that no step creates gets
    // none of its columns from any run: every run's alter table is refused,
    // and leaves nothing behind.
    if (columns.empty() && !CreatedByAStep(column.table, expected)) continue;
    if (!HasColumn(columns, column.column)) {
      report->missing_columns.push_back(column);
    }
  }
  // The expected columns name their table once per column; the set makes sure that each table is
  // compared, and reported, only once.
  std::set<std::string> tables;
  for (const ExpectedColumn& column : expected.columns) {
    const std::string table = LowerCase(column.table);
    if (!tables.insert(table).second) continue;
    if (!CatalogueColumnsInOrder(reader.ColumnsOf(column.table), column.table,
                                 expected)) {
      report->misordered_tables.push_back(column.table);
    }
  }
}

// The WHERE clause that finds a row by its key in this table; nothing when
// the table lacks a key column.  A key column named in the description is
// found by its name, any other by its place.
std::optional<std::string> KeyCondition(const std::vector<std::string>& columns,
                                        const ExpectedRow& row) {
  // A key of a column "id" with value 7 and a second part at position 2 becomes "id"=7 and the
  // table's third column compared with its value. The key needs at least one part, since
  // RowsSelected puts the clause straight after "where".
  std::string where;
  for (const KeyPart& part : row.key) {
    std::string column;
    if (!part.name.empty()) {
      if (!HasColumn(columns, part.name)) return std::nullopt;
      column = part.name;
    } else {
      // Positions count from zero. A negative one turns into a huge index here, so the size test
      // refuses it as well.
      const auto at = static_cast<std::size_t>(part.position);
      if (at >= columns.size()) return std::nullopt;
      column = columns[at];
    }
    // The value comes from the catalogue, written back as SQL.
    if (!where.empty()) where += " and ";
    where += QuotedName(column) + "=" + part.value.AsSql();
  }
  return where;
}

// The WHERE clause of a statement's condition, for this table; nothing when
// the table lacks one of its columns; "1" for no condition.
std::optional<std::string> ConditionOf(const std::vector<std::string>& columns,
                                       const std::vector<ColumnValue>& where) {
  // A missing table must stop here: an empty condition would otherwise become "1", and the query
  // on a table that is not there would make the whole database count as unreadable.
  if (columns.empty()) return std::nullopt;
  std::string condition;
  for (const ColumnValue& part : where) {
    if (!HasColumn(columns, part.column)) return std::nullopt;
    if (!condition.empty()) condition += " and ";
    condition += QuotedName(part.column) + "=" + part.value.AsSql();
  }
  return condition.empty() ? "1" : condition;
}

// Gives the rowids in ascending order. No condition means that the table cannot hold such a row,
// so no query runs and the result is empty.
std::vector<std::int64_t> RowsSelected(Reader& reader, const std::string& table,
                                       const std::optional<std::string>& where) {
  std::vector<std::int64_t> rowids;
  if (!where.has_value()) return rowids;
  reader.Query("select rowid from " + QuotedName(table) + " where " + *where +
                   " order by rowid",
               "table " + table + " cannot be read", [&](sqlite3_stmt* found) {
                 rowids.push_back(sqlite3_column_int64(found, 0));
               });
  return rowids;
}

// Renames and deletions whose rows are still there.
void CheckUndoneStatements(Reader& reader, const ExpectedState& expected,
                           DatabaseReport* report) {
  // Renames and deletions pass the same test: a row that still meets the statement's condition
  // shows that its effect is absent. The pairs hold pointers, so the report's own vectors are
  // filled. A statement on a missing table or column selects nothing and is not reported.
  for (const auto& [statements, undone] :
       {std::pair{&expected.renames, &report->undone_renames},
        std::pair{&expected.deletions, &report->undone_deletions}}) {
    for (const RowsStatement& statement : *statements) {
      const std::size_t rows =
          RowsSelected(reader, statement.table,
                       ConditionOf(reader.ColumnsOf(statement.table),
                                   statement.where))
              .size();
      if (rows > 0) undone->push_back({statement, rows});
    }
  }
}

// The position a catalogue statement inserts a list column at.
std::optional<std::int32_t> InsertedPosition(
    const std::string& statement, const std::vector<std::string>& columns,
    const std::string& position_column) {
  std::string reason;
  // Only an insert of exactly one row can be tied to one position; anything else gives no answer,
  // and the caller then leaves the list's history out.
  const std::optional<SqlStatement> read = ReadSqlStatement(statement, &reason);
  const auto* insert = read ? std::get_if<InsertRows>(&*read) : nullptr;
  if (insert == nullptr || insert->rows.size() != 1) return std::nullopt;
  // An insert without column names fills the table's columns in their order, so the table's own
  // names stand in. For a table id, name, pos and the values 5, 'a', 12, the position column pos
  // gives 12.
  const std::vector<std::string>& named =
      insert->columns.empty() ? columns : insert->columns;
  for (std::size_t i = 0; i < named.size() && i < insert->rows[0].size(); ++i) {
    const SqlValue& value = insert->rows[0][i];
    if (LowerCase(named[i]) != LowerCase(position_column) ||
        value.kind != SqlValue::Kind::kNumber) {
      continue;
    }
    // std::stol throws when the text does not begin with a whole number or does not fit a long;
    // this becomes "no position" as well.
    try {
      return static_cast<std::int32_t>(std::stol(value.text));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The lists whose renumbering is due, with the history that explains them.
void CheckRenumberedLists(Reader& reader, const DatabaseDescription& database,
                          const ExpectedState& expected,
                          DatabaseReport* report) {
  const RenumberedLists& lists = database.renumbered;
  // Without a stored version nobody can tell whether the renumbering step has been run, so no list
  // is judged.
  if (lists.lists.empty() || !report->stored_version.has_value()) return;
  const std::vector<std::string>& columns = reader.ColumnsOf(lists.table);
  // The query below does not pass prepared, so a missing table would otherwise count as a failure
  // of the whole database.
  if (columns.empty()) return;
  for (const ListRenumbering& renumbering : lists.lists) {
    // A stored version names the first step still to run, as in PendingSteps. With a renumbering
    // at step 30, a stored 30 means that it is still pending and the list is skipped; from 31 on
    // it is examined.
    if (*report->stored_version <= renumbering.step) continue;
    RenumberedList list{renumbering.list, {}, std::nullopt};
    // Turns false as soon as one value does not fit what ExplainList works on. The list is still
    // reported then, but without a history.
    bool modelled = true;
    reader.Query(
        "select rowid, " + QuotedName(lists.name_column) + ", " +
            QuotedName(lists.position_column) + " from " +
            QuotedName(lists.table) + " where " +
            QuotedName(lists.list_column) + "=" +
            std::to_string(renumbering.list) + " order by rowid",
        std::string("table ") + lists.table + " cannot be read",
        [&](sqlite3_stmt* row) {
          const sqlite3_int64 position = sqlite3_column_int64(row, 2);
          // The type is tested as well as the range, because sqlite3_column_int64 turns NULL or
          // text into a number, mostly 0, that would pass for a real position.
          if (sqlite3_column_type(row, 2) != SQLITE_INTEGER ||
              position != static_cast<std::int32_t>(position)) {
            modelled = false;
          }
          list.found.push_back({sqlite3_column_int64(row, 0), Text(row, 1),
                                static_cast<std::int32_t>(position)});
        });
    std::vector<InsertedColumn> inserted;
    for (const ExpectedRow& row : expected.rows) {
      // Picks the catalogue's inserts into this list: their key has two parts, first the list's
      // number, compared as text, then the column's name. The table name is compared as it stands,
      // so row.table has to be in lower case.
      if (row.table != LowerCase(lists.table) || row.key.size() != 2 ||
          row.key[0].value.text != std::to_string(renumbering.list)) {
        continue;
      }
      const std::optional<std::int32_t> position =
          InsertedPosition(row.statement, columns, lists.position_column);
      // One insert without a known position is enough to give up, as the history would be worked
      // out with a column left out.
      if (!position) {
        modelled = false;
        break;
      }
      inserted.push_back({row.key[1].value.text, *position, row.step});
    }
    if (modelled) list.history = ExplainList(renumbering, list.found, inserted);
    report->renumbered_lists.push_back(std::move(list));
  }
}

// Adds one count to row_copies for each expected row, in the same order, so entry i belongs to
// expected.rows[i]. No copies make the row missing, two or more make it duplicated; a row whose
// table or key column is not there counts as missing.
void CheckRows(Reader& reader, const ExpectedState& expected,
               DatabaseReport* report) {
  for (const ExpectedRow& row : expected.rows) {
    std::vector<std::int64_t> rowids = RowsSelected(
        reader, row.table, KeyCondition(reader.ColumnsOf(row.table), row));
    report->row_copies.push_back(rowids.size());
    if (rowids.empty()) report->missing_rows.push_back(row);
    if (rowids.size() > 1) report->duplicated_rows.push_back({row, rowids});
  }
}

// Records how each renumbered list is laid out now, whatever the stored version, and which of its
// columns share a position.
void CheckPositions(Reader& reader, const RenumberedLists& renumbered,
                    DatabaseReport* report) {
  for (const ListRenumbering& renumbering : renumbered.lists) {
    const std::int32_t list = renumbering.list;
    ListLayout layout{list, {}};
    bool table_there = false;
    reader.Query(
        "select rowid, " + QuotedName(renumbered.position_column) + ", " +
            QuotedName(renumbered.name_column) + " from " +
            QuotedName(renumbered.table) + " where " +
            QuotedName(renumbered.list_column) + "=" + std::to_string(list) +
            " order by 2, rowid",
        std::string("table ") + renumbered.table + " cannot be read",
        [&](sqlite3_stmt* row) {
          std::optional<std::int64_t> position;
          // NULL has to be caught by its type: read as a number it would be 0, a valid position.
          if (sqlite3_column_type(row, 1) != SQLITE_NULL) {
            position = sqlite3_column_int64(row, 1);
          }
          layout.columns.push_back(
              {sqlite3_column_int64(row, 0), position, Text(row, 2)});
        },
        &table_there);
    // Also taken when an earlier query failed, since table_there then stays false.
    if (!table_there) continue;
    // Columns a and b at position 3 and c at 4 give one clash, position 3 with a and b. The names
    // stand in rowid order because the query sorts by it within a position. Columns without a
    // place cannot clash.
    std::map<std::int64_t, std::vector<std::string>> by_position;
    for (const ListColumn& column : layout.columns) {
      if (column.HasAPlace()) {
        by_position[*column.position].push_back(column.name);
      }
    }
    for (auto& [position, names] : by_position) {
      if (names.size() > 1) {
        report->position_clashes.push_back({list, position, std::move(names)});
      }
    }
    report->lists.push_back(std::move(layout));
  }
}

// Several entries may belong to one step, so the set merges and sorts them: entries of steps 5, 6,
// 6 and 8 with starting version 6 give 6 and 8.
std::vector<std::int32_t> PendingSteps(std::span<const CatalogueEntry> catalogue,
                                       std::int32_t starting_version) {
  std::set<std::int32_t> steps;
  for (const CatalogueEntry& entry : catalogue) {
    if (entry.step >= starting_version) steps.insert(entry.step);
  }
  return {steps.begin(), steps.end()};
}

// Column 0 of the first row, as the upgrade reads it; for the main database
// column 1 too, its product version.
void ReadVersion(Reader& reader, const VersionTable& version,
                 DatabaseReport* report) {
  bool prepared = false;
  reader.Query(
      version.query, "the version table cannot be read",
      [&](sqlite3_stmt* row) {
        // Later rows are passed over, as only the first one decides the version.
        if (report->stored_version.has_value()) return;
        // SQLite converts here: a NULL in the first row is stored as version 0 and does not count
        // as a version that is absent.
        report->stored_version = sqlite3_column_int(row, 0);
        if (sqlite3_column_count(row) > 1) report->product_version = Text(row, 1);
      },
      &prepared);
  report->version_table_there = prepared;
  // Used when the table is not there or has no row. stored_version itself stays empty, so the
  // report can still tell an assumed version from one that was read.
  report->starting_version =
      report->stored_version.value_or(version.when_unreadable);
}

LeftoverJournal JournalBeside(const FolderView& view, const std::string& file) {
  // The constant's size includes the closing zero of the string, hence minus one: eight bytes are
  // read and compared.
  const std::optional<std::string> start =
      view.FolderFileStart(file, "-journal", sizeof kJournalMagic - 1);
  if (!start.has_value()) return LeftoverJournal::kNone;
  return *start == std::string(kJournalMagic, sizeof kJournalMagic - 1)
             ? LeftoverJournal::kUnfinished
             : LeftoverJournal::kEmpty;
}

}  // namespace

// Doubles each quotation mark inside the name, as SQL asks: a"b becomes "a""b". Without it such a
// name would end early and the rest would be read as SQL.
std::string QuotedName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Names a row for people: the table, then its key values, each after a space and passed through
// ReadableText.
std::string DescribeRow(const ExpectedRow& row) {
  std::string text = row.table;
  for (const KeyPart& part : row.key) {
    text += ' ';
    text += ReadableText(part.value.AsSql());
  }
  return text;
}

// Pairs each row that does not stand where a single run would have put it with the position it
// should have. Rows for which the history has no such position are left out, and without a history
// the result is empty.
std::vector<std::pair<FoundColumn, std::int32_t>> RenumberedList::Elsewhere()
    const {
  std::vector<std::pair<FoundColumn, std::int32_t>> elsewhere;
  if (!history.has_value()) return elsewhere;
  for (const FoundColumn& row : found) {
    const auto single = history->single_run.find(row.rowid);
    if (single != history->single_run.end() && single->second != row.position) {
      elsewhere.push_back({row, single->second});
    }
  }
  return elsewhere;
}

// A count of renumberings other than one is enough, even if every row happens to stand in the
// right place. A list without a history is not accused of anything.
bool RenumberedList::NotAsOneRunLeavesIt() const {
  return history.has_value() &&
         (history->renumberings != 1 || !Elsewhere().empty());
}

// A place is a number from 0 to 2147483647; NULL, negative and larger values are none.
bool ListColumn::HasAPlace() const {
  return position.has_value() && *position >= 0 &&
         *position <= std::numeric_limits<std::int32_t>::max();
}

// The pointers lead into this layout's own columns, so they hold only while the layout lives and
// its columns are not changed.
std::vector<const ListColumn*> ListLayout::Unplaced() const {
  std::vector<const ListColumn*> unplaced;
  for (const ListColumn& column : columns) {
    if (!column.HasAPlace()) unplaced.push_back(&column);
  }
  return unplaced;
}

// Points into renumbered_lists, so the report must outlive the result and keep that vector as it
// is.
std::vector<const RenumberedList*> DatabaseReport::MisplacedLists() const {
  std::vector<const RenumberedList*> misplaced;
  for (const RenumberedList& list : renumbered_lists) {
    if (list.NotAsOneRunLeavesIt()) misplaced.push_back(&list);
  }
  return misplaced;
}

// Looks at content only. The stored version is left to UpToDate, and columns without a place or a
// leftover journal do not count against the database.
bool DatabaseReport::Complete() const {
  return state == FileState::kReadable && missing_tables.empty() &&
         missing_columns.empty() && misordered_tables.empty() &&
         missing_rows.empty() &&
         duplicated_rows.empty() && position_clashes.empty() &&
         undone_renames.empty() && undone_deletions.empty() &&
         MisplacedLists().empty();
}

// Finds rows outside a full inspection, with a Reader of its own. KeyCondition looks only at the
// key, so the other fields of the row stay unset. A failed reading shows as an empty or shorter
// result, not as an error.
std::vector<std::int64_t> RowsWithKey(sqlite3* connection,
                                      const std::string& table,
                                      const std::vector<KeyPart>& key) {
  Reader reader(connection);
  ExpectedRow row;
  row.key = key;
  return RowsSelected(reader, table, KeyCondition(reader.ColumnsOf(table), row));
}

// Gives the catalogue's columns from the first difference on, in the catalogue's order. With a, b,
// c, d in the catalogue and a, c, b, d in the table, the result is b, c, d, although d is last in
// both. A table in order gives an empty list.
std::vector<std::string> ColumnsOutOfOrder(sqlite3* connection,
                                           const std::string& table,
                                           const ExpectedState& expected) {
  const auto [in_catalogue, in_table] =
      CatalogueColumns(TableColumns(connection, table), table, expected);
  std::size_t first = 0;
  while (first < in_catalogue.size() && first < in_table.size() &&
         in_catalogue[first] == in_table[first]) {
    ++first;
  }
  return {in_catalogue.begin() + static_cast<std::ptrdiff_t>(first),
          in_catalogue.end()};
}

std::string Fingerprint(sqlite3* connection, const DatabaseDescription& database,
                        const ExpectedState& expected) {
  // Maps each table to the index of the column to leave out, -1 for none.
  std::map<std::string, int> tables{{LowerCase(database.version.table), -1}};
  for (const KeyedTable& keyed : database.keyed_tables) {
    tables[keyed.table] = keyed.handed_out_column;
  }
  for (const auto* statements : {&expected.renames, &expected.deletions}) {
    for (const RowsStatement& statement : *statements) {
      // emplace keeps an entry that is already there, so a keyed table does not lose its left-out
      // column.
      tables.emplace(statement.table, -1);
    }
  }
  Reader reader(connection);
  std::string print;
  // Sorted by type and name, so that the order in which tables and indexes were created does not
  // show.
  reader.Query("select type, name, sql from sqlite_schema order by 1, 2",
               "its schema cannot be read", [&](sqlite3_stmt* row) {
                 print += Text(row, 0) + " " + Text(row, 1) + ": " +
                          Text(row, 2) + "\n";
               });
  for (const auto& [table, handed_out] : tables) {
    std::vector<std::string> rows;
    bool there = false;
    // A table that is not there is no failure; it leaves its heading below with no rows under it.
    reader.Query(
        "select * from " + QuotedName(table), "table " + table + " cannot be read",
        [&, skip = handed_out](sqlite3_stmt* row) {
          std::string line;
          for (int column = 0; column < sqlite3_column_count(row); ++column) {
            if (column == skip) continue;
            // The type code keeps apart values that look the same as text: the integer 5 gives
            // "1:5|", the text 5 gives "3:5|". NULL and empty text differ in this way too.
            line += std::to_string(sqlite3_column_type(row, column)) + ":" +
                    Text(row, column) + "|";
          }
          rows.push_back(std::move(line));
        },
        &there);
    // Sorting makes the print independent of the order in which rows were stored; equal rows all
    // stay, so duplicates still show.
    std::sort(rows.begin(), rows.end());
    print += "table " + table + "\n";
    for (const std::string& row : rows) print += row + "\n";
  }
  // The order in which each grid list shows its columns: by position, then
  // the older first.  The rows above leave open the order of columns that
  // share a position, as they leave out the identifiers that tell it.
  const RenumberedLists& lists = database.renumbered;
  if (lists.table != nullptr) {
    print += "lists\n";
    bool there = false;
    reader.Query(
        "select " + QuotedName(lists.list_column) + ", " +
            QuotedName(lists.name_column) + " from " + QuotedName(lists.table) +
            " order by 1, " + QuotedName(lists.position_column) + ", rowid",
        std::string("table ") + lists.table + " cannot be read",
        [&](sqlite3_stmt* row) {
          print += Text(row, 0) + ":" + Text(row, 1) + "\n";
        },
        &there);
  }
  // An empty string can only mean failure, because a finished print holds at least the heading of
  // the version table.
  return reader.problem().empty() ? print : std::string();
}

std::optional<std::string> FingerprintInView(const FolderView& view,
                                             const DatabaseDescription& database,
                                             const ExpectedState& expected) {
  // No file gives an empty string and a failed reading gives nothing, so a caller can tell the two
  // apart.
  if (!view.Exists(database.file)) return std::string();
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(database.file, &raw, SQLITE_OPEN_READWRITE,
                                     view.vfs_name());
  // SQLite mostly returns a handle even when opening fails, so the Connection takes it before the
  // result is looked at.
  const Connection connection(raw);
  if (opened != SQLITE_OK) return std::nullopt;
  std::string print = Fingerprint(raw, database, expected);
  if (print.empty()) return std::nullopt;
  return print;
}

// Returns a copy, since the Reader that holds the list ends with this call.
std::vector<std::string> TableColumns(sqlite3* connection,
                                      const std::string& table) {
  Reader reader(connection);
  return reader.ColumnsOf(table);
}

// Compares the version that was read, not the starting version, so an assumed version is not taken
// for the stored one.
bool DatabaseReport::UpToDate() const {
  return Complete() && stored_version == target_version;
}

// 2 means that the folder could not be judged, 1 that something is still to be done, 0 that all is
// up to date. The test for 2 comes first, because a database that was not read would otherwise
// pass for one that is merely out of date.
int FolderReport::ExitStatus() const {
  // A missing arbitrage database is a client without arbitrage orders: the
  // upgrade leaves it alone, and so does the check.
  if (!folder_readable || main.state != FileState::kReadable ||
      arbitrage.state == FileState::kUnreadable ||
      arbitrage.state == FileState::kInUse) {
    return 2;
  }
  const bool arbitrage_ok =
      arbitrage.state == FileState::kMissing || arbitrage.UpToDate();
  return main.UpToDate() && arbitrage_ok ? 0 : 1;
}

// Stops at the first catalogue that cannot be derived, so there is either a full pair of
// expectations or none.
std::optional<Expectations> DeriveExpectations(std::string* not_understood) {
  std::optional<ExpectedState> main =
      DeriveExpectedState(MainDatabase(), not_understood);
  if (!main.has_value()) return std::nullopt;
  std::optional<ExpectedState> arbitrage =
      DeriveExpectedState(ArbitrageDatabase(), not_understood);
  if (!arbitrage.has_value()) return std::nullopt;
  return Expectations{std::move(*main), std::move(*arbitrage)};
}

DatabaseReport InspectDatabase(sqlite3* connection,
                               const DatabaseDescription& database,
                               const ExpectedState& expected) {
  DatabaseReport report;
  report.file = database.file;
  report.target_version = database.target_version;
  report.state = FileState::kUnreadable;
  Reader reader(connection);
  // Opening a database does not yet read its file. This query does, so a file that is no database
  // fails here, under a message about the schema, before any check runs.
  reader.Query("select count(*) from sqlite_schema",
               "its schema cannot be read", [](sqlite3_stmt*) {});
  ReadVersion(reader, database.version, &report);
  CheckSchema(reader, expected, &report);
  CheckRows(reader, expected, &report);
  CheckPositions(reader, database.renumbered, &report);
  CheckUndoneStatements(reader, expected, &report);
  CheckRenumberedLists(reader, database, expected, &report);
  // A fresh report replaces the partial one: after a failure the checks saw empty results and may
  // have listed tables and rows as missing that were simply not read.
  if (!reader.problem().empty()) {
    DatabaseReport unreadable;
    unreadable.file = report.file;
    unreadable.target_version = report.target_version;
    unreadable.state = FileState::kUnreadable;
    unreadable.problem = reader.problem();
    return unreadable;
  }
  report.state = FileState::kReadable;
  report.pending_steps =
      PendingSteps(database.catalogue, report.starting_version);
  return report;
}

DatabaseReport InspectInView(const FolderView& view,
                             const DatabaseDescription& database,
                             const ExpectedState& expected) {
  DatabaseReport report;
  report.file = database.file;
  report.target_version = database.target_version;
  if (!view.Exists(database.file)) return report;
  sqlite3* raw = nullptr;
  // Read-write, so that SQLite can roll back a leftover journal: in the
  // view, where it writes nothing to the folder.
  const int opened = sqlite3_open_v2(database.file, &raw, SQLITE_OPEN_READWRITE,
                                     view.vfs_name());
  Connection connection(raw);
  if (opened != SQLITE_OK) {
    report.state = FileState::kUnreadable;
    // There is no handle to ask when SQLite could not even allocate one; the result code then
    // supplies the text.
    report.problem = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened);
    return report;
  }
  // Makes SQLite test the cells of each page as it is loaded, so damage is more likely to end a
  // query with an error than to yield wrong rows.
  sqlite3_exec(raw, "PRAGMA cell_size_check=ON", nullptr, nullptr, nullptr);
  return InspectDatabase(raw, database, expected);
}

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected) {
  FolderReport report;
  report.folder = folder;
  std::error_code error;
  // With an error code the call does not throw; a folder that is missing or cannot be looked up
  // simply counts as unreadable.
  report.folder_readable = std::filesystem::is_directory(Utf8Path(folder), error);
  if (!report.folder_readable) return report;
  const FolderView view(folder);
  // The tuples hold pointers, so what is written through into lands in the report itself.
  for (auto [database, expected_state, into] :
       {std::tuple{&MainDatabase(), &expected.main, &report.main},
        std::tuple{&ArbitrageDatabase(), &expected.arbitrage,
                   &report.arbitrage}}) {
    const std::string file = database->file;
    // Handled before the view is asked, so that the report names the real cause and not a failure
    // to open.
    if (std::filesystem::is_directory(Utf8Path(folder) / Utf8Path(file), error)) {
      into->file = file;
      into->state = FileState::kUnreadable;
      into->problem = "a folder, not a file";
      continue;
    }
    // Asked before and after the reading: a program that began writing
    // meanwhile may have changed what was read.
    const bool held_before = view.HeldForWriting(file);
    if (!held_before) *into = InspectInView(view, *database, *expected_state);
    // A writer seen at either moment voids the result, and the report is rebuilt from empty so
    // that nothing read meanwhile remains in it.
    if (held_before || view.HeldForWriting(file)) {
      *into = DatabaseReport{};
      into->file = file;
      into->target_version = database->target_version;
      into->state = FileState::kInUse;
      into->problem = "another program is writing it (it holds the write "
                      "lock): check again once that program has ended";
      continue;
    }
    if (into->state == FileState::kMissing) continue;
    // Set after the inspection, which replaces the whole report. An unreadable database gets these
    // too, as a leftover journal or log may matter to whoever looks into it.
    into->journal = JournalBeside(view, file);
    into->log_bytes = view.FolderFileSize(file, "-wal");
  }
  return report;
}

}  // namespace dbupgrade::check
