/*
 * Plays a catalogue's statements, in the order they are sent, against an in-memory model of the
 * tables, columns and keyed rows they leave behind. DeriveExpectedState reads the effects, hands
 * each to an EffectApplier that changes the shared state, and stops at the first statement whose
 * effect on the row keys cannot be told. Rows are modelled by their key columns alone, which is
 * why statements that choose rows by other columns may be refused. Once the last statement is
 * applied, the places are indexed, and the lookups by statement answer from that index.
 */
#include "check/inspect/expected_state.h"

#include <algorithm>
#include <functional>

namespace dbupgrade::check {
namespace {

// Only the statement's name is lowered, so a description must give its keyed tables in lower case
// or they are never found.
const KeyedTable* FindKeyedTable(const DatabaseDescription& database,
                                 const std::string& table) {
  const std::string lower = LowerCase(table);
  for (const KeyedTable& keyed : database.keyed_tables) {
    if (lower == keyed.table) return &keyed;
  }
  return nullptr;
}

// A key column known only by its position has no name and matches nothing here.
bool IsKeyColumn(const KeyedTable& keyed, const std::string& column) {
  return std::any_of(keyed.key.begin(), keyed.key.end(),
                     [&](const KeyColumn& key) {
                       return key.name != nullptr &&
                              LowerCase(key.name) == LowerCase(column);
                     });
}

// Whether every key column has a name, so that statements naming columns
// can be matched against it.
bool KeyColumnsAreNamed(const KeyedTable& keyed) {
  return std::all_of(keyed.key.begin(), keyed.key.end(),
                     [](const KeyColumn& key) { return key.name != nullptr; });
}

// Every condition must equal a key part of the same name, so `listid=109 and name='C/S'` fits only
// a row with both values in its key. An empty WHERE fits every row, as it does in SQL, and a
// condition on a column outside the key fits none.
bool Matches(const ExpectedRow& row, const std::vector<ColumnValue>& where) {
  return std::all_of(where.begin(), where.end(), [&](const ColumnValue& c) {
    return std::any_of(row.key.begin(), row.key.end(), [&](const KeyPart& p) {
      return LowerCase(p.name) == LowerCase(c.column) && p.value == c.value;
    });
  });
}

// Applies one statement's effect to the state; a failure says why its
// effect on the expected rows cannot be told.
class EffectApplier {
 public:
  // Made anew for each statement, since `at` is recorded as the place of whatever the statement
  // makes or changes.
  EffectApplier(const DatabaseDescription& database, const StatementAt& at,
                ExpectedState* state)
      : database_(database), at_(at), state_(state) {}

  Status operator()(const CreateTable& create) {
    state_->tables.push_back({create.table, at_});
    return Status();
  }

  Status operator()(const AddColumn& add) {
    state_->columns.push_back({add.table, add.column, at_});
    return Status();
  }

  // Key values are taken from the VALUES list by position. The key must be complete before a
  // deletion is looked for, as the deletion's WHERE is matched against it.
  Status operator()(const InsertRow& insert) {
    const KeyedTable* keyed = FindKeyedTable(database_, insert.table);
    if (keyed == nullptr) {
      return Status::Failure("it inserts into " + insert.table +
                             ", a table whose rows have no known key");
    }
    ExpectedRow row{keyed->table, {}, at_, {}, false};
    for (const KeyColumn& key : keyed->key) {
      Result<SqlValue> value = KeyValue(insert, key);
      if (!value.ok()) return value.status();
      row.key.push_back({key.position, key.name != nullptr ? key.name : "",
                         std::move(value).value()});
    }
    // Later updates rewrite `key`, while `inserted_key` keeps the values the row was sent with.
    row.inserted_key = row.key;
    row.replaces = TakeDeletionOf(row);
    state_->rows.push_back(std::move(row));
    return Status();
  }

  Status operator()(const UpdateRows& update) {
    const KeyedTable* keyed = FindKeyedTable(database_, update.table);
    if (keyed == nullptr) return Status();  // no row the check looks for
    // Refused before the assignments are looked at: without names, it cannot be told whether they
    // touch the key.
    if (!KeyColumnsAreNamed(*keyed)) {
      return Status::Failure("it updates " + update.table +
                             ", whose key columns are known only by their "
                             "places");
    }
    const bool changes_a_key = std::any_of(
        update.assignments.begin(), update.assignments.end(),
        [&](const ColumnValue& set) { return IsKeyColumn(*keyed, set.column); });
    // An update of other columns leaves each row under its key, so its WHERE may name any column
    // and nothing is recorded.
    if (!changes_a_key) return Status();
    if (Status on_keys = WhereIsOnKeyColumns(*keyed, update.where);
        !on_keys.ok()) {
      return on_keys;
    }
    // `row_changes` takes updates and deletions alike, in the order sent, and keeps a deletion
    // even when a later insert takes it out of `deletions`.
    state_->renames.push_back({keyed->table, at_});
    state_->row_changes.push_back({keyed->table, at_});
    // Matching uses the key as earlier statements left it: a row renamed from A to B and then from
    // B to C ends as C. An assignment to a column outside the key finds no part and changes
    // nothing.
    for (ExpectedRow& row : state_->rows) {
      if (row.table != keyed->table || !Matches(row, update.where)) continue;
      for (const ColumnValue& set : update.assignments) {
        for (KeyPart& part : row.key) {
          if (LowerCase(part.name) == LowerCase(set.column)) part.value = set.value;
        }
      }
    }
    return Status();
  }

  Status operator()(const DeleteRows& deletion) {
    const KeyedTable* keyed = FindKeyedTable(database_, deletion.table);
    // A deletion from a table without a known key is still recorded, under its lowered name,
    // though there are no modelled rows to remove.
    const std::string table =
        keyed != nullptr ? std::string(keyed->table) : LowerCase(deletion.table);
    state_->deletions.push_back({table, at_});
    state_->row_changes.push_back({table, at_});
    if (keyed == nullptr) return Status();
    // Without a WHERE the whole table is emptied, which can be followed even when the key columns
    // have no names.
    if (!deletion.where.empty() && !KeyColumnsAreNamed(*keyed)) {
      return Status::Failure("it deletes from " + deletion.table +
                             ", whose key columns are known only by their "
                             "places");
    }
    if (Status on_keys = WhereIsOnKeyColumns(*keyed, deletion.where);
        !on_keys.ok()) {
      return on_keys;
    }
    // A row that an earlier statement inserted and this one deletes is no longer expected at the
    // end.
    std::erase_if(state_->rows, [&](const ExpectedRow& row) {
      return row.table == keyed->table && Matches(row, deletion.where);
    });
    return Status();
  }

  Status operator()(const TransactionControl&) { return Status(); }

 private:
  // Positions count from 0 and the message from 1: position 2 is reported as key column 3. NULL is
  // refused because in SQL it equals nothing, so a search by key could not find the row.
  Result<SqlValue> KeyValue(const InsertRow& insert, const KeyColumn& key) {
    const auto at = static_cast<std::size_t>(key.position);
    if (at >= insert.values.size()) {
      return Status::Failure("its rows give no value for the key column " +
                             std::to_string(key.position + 1) + " of " +
                             insert.table);
    }
    if (insert.values[at].kind == SqlValue::Kind::kNull) {
      return Status::Failure("a row of " + insert.table + " whose key is NULL");
    }
    return insert.values[at];
  }

  static Status WhereIsOnKeyColumns(const KeyedTable& keyed,
                                    const std::vector<ColumnValue>& where) {
    for (const ColumnValue& condition : where) {
      if (!IsKeyColumn(keyed, condition.column)) {
        return Status::Failure("it selects rows of " + std::string(keyed.table) +
                               " by " + condition.column +
                               ", which is not a key column");
      }
    }
    return Status();
  }

  // Whether this step deleted the row's key before inserting it: that
  // deletion only makes room, and is no longer one of its own.
  bool TakeDeletionOf(const ExpectedRow& row) {
    // Any earlier deletion of the same step will do, not just the statement right before. One
    // without a WHERE is passed over, since it empties the table rather than making room for one
    // key.
    const std::int32_t step = state_->StepAt(at_);
    for (auto it = state_->deletions.begin(); it != state_->deletions.end();
         ++it) {
      if (state_->StepAt(it->at) == step && it->table == row.table &&
          !state_->WhereAt(it->at).empty() &&
          Matches(row, state_->WhereAt(it->at))) {
        // Erasing ends the loop at once, as the iterator is no longer valid. The deletion is gone
        // afterwards, so no second insert can take it.
        state_->deletions.erase(it);
        return true;
      }
    }
    return false;
  }

  const DatabaseDescription& database_;
  StatementAt at_;
  ExpectedState* state_;
};

// A static, so that the lookups below can return a reference to it.
const std::vector<ColumnValue>& NoColumnValues() {
  static const std::vector<ColumnValue> none;
  return none;
}

}  // namespace

const SqlStatement& ExpectedState::EffectAt(const StatementAt& at) const {
  return StatementAtPlace(effects, at).effect;
}

const std::string& ExpectedState::TextAt(const StatementAt& at) const {
  return StatementAtPlace(effects, at).text;
}

std::int32_t ExpectedState::StepAt(const StatementAt& at) const {
  return effects.at(at.entry).step;
}

// Empty for a deletion of all rows as well as for a statement of another kind; a caller that must
// tell them apart needs EffectAt.
const std::vector<ColumnValue>& ExpectedState::WhereAt(
    const StatementAt& at) const {
  const SqlStatement& effect = EffectAt(at);
  if (const auto* update = std::get_if<UpdateRows>(&effect)) return update->where;
  if (const auto* deletion = std::get_if<DeleteRows>(&effect)) {
    return deletion->where;
  }
  return NoColumnValues();
}

const std::vector<ColumnValue>& ExpectedState::AssignmentsAt(
    const StatementAt& at) const {
  if (const auto* update = std::get_if<UpdateRows>(&EffectAt(at))) {
    return update->assignments;
  }
  return NoColumnValues();
}

// Call this once the lists are final: it stores positions, which a later removal from `rows` would
// shift. A statement makes at most one table, column or row, so no two entries share a place.
// Positions, unlike pointers, still hold after the state is copied or moved.
void ExpectedState::IndexPlaces() {
  made_at_.clear();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    made_at_.emplace(tables[i].at, std::pair{Made::kTable, i});
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    made_at_.emplace(columns[i].at, std::pair{Made::kColumn, i});
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    made_at_.emplace(rows[i].at, std::pair{Made::kRow, i});
  }
}

// Null when the statement made nothing, made something of another kind, or made a row that was
// deleted later. The result is untyped, so each caller must cast to the type that belongs to the
// `what` it passed.
const void* ExpectedState::MadeAt(const StatementAt& at, Made what) const {
  const auto found = made_at_.find(at);
  if (found == made_at_.end() || found->second.first != what) return nullptr;
  const std::size_t index = found->second.second;
  switch (what) {
    case Made::kTable: return &tables[index];
    case Made::kColumn: return &columns[index];
    case Made::kRow: return &rows[index];
  }
  return nullptr;
}

const ExpectedTable* ExpectedState::TableMadeAt(const StatementAt& at) const {
  return static_cast<const ExpectedTable*>(MadeAt(at, Made::kTable));
}

const ExpectedColumn* ExpectedState::ColumnMadeAt(const StatementAt& at) const {
  return static_cast<const ExpectedColumn*>(MadeAt(at, Made::kColumn));
}

const ExpectedRow* ExpectedState::RowInsertedAt(const StatementAt& at) const {
  return static_cast<const ExpectedRow*>(MadeAt(at, Made::kRow));
}

Result<ExpectedState> DeriveExpectedState(const DatabaseDescription& database) {
  ExpectedState state;
  Result<CatalogueEffects> effects = ReadCatalogueEffects(database);
  if (!effects.ok()) return effects.status();
  state.effects = std::move(effects).value();
  // Added here because the statement that stores the version is not a catalogue entry, so the loop
  // below would not meet it. Either name may be null.
  for (const char* table : {database.version.table, database.renumbered.table}) {
    if (table != nullptr) state.written_tables.insert(LowerCase(table));
  }
  // Order is essential: updates and deletions act on the rows modelled so far.
  for (std::size_t entry = 0; entry < state.effects.size(); ++entry) {
    const CatalogueEffect& effect = state.effects[entry];
    for (std::size_t i = 0; i < effect.sent.size(); ++i) {
      const SentStatement& sent = effect.sent[i];
      EffectApplier applier(database, {entry, i}, &state);
      // The effect's type picks the overload. On failure the half-built state is dropped and the
      // message names the step, the reason and the statement.
      if (const Status applied = std::visit(applier, sent.effect);
          !applied.ok()) {
        return Status::Failure("step " + std::to_string(effect.step) + ": " +
                               applied.why() + ": " + sent.text);
      }
      // An empty name, from a statement that has no table, is not recorded.
      if (std::string table = LowerCase(TableOf(sent.effect)); !table.empty()) {
        state.written_tables.insert(std::move(table));
      }
    }
  }
  state.IndexPlaces();
  return state;
}

}  // namespace dbupgrade::check
