/*
 * Replays the catalogue's statements in order, starting from an empty ExpectedState, to work out
 * which tables, columns and rows a finished run leaves. DeriveExpectedState reads the effects,
 * then visits each sent statement with a fresh EffectApplier, whose overloads append to or edit
 * the one shared state. Order matters: an update or deletion acts on rows that earlier inserts put
 * there, and an insert may take back a deletion of its own step. Rows are followed by key alone,
 * so a statement whose effect on them the keys cannot decide is refused, and the first refusal
 * ends the derivation with a failure.
 */
#include "check/inspect/expected_state.h"

#include <algorithm>


namespace dbupgrade::check {
namespace {

const KeyedTable* FindKeyedTable(const DatabaseDescription& database,
                                 const std::string& table) {
  // Only the given name is lowered, so the description has to spell its keyed tables in lower
  // case: LISTCOLUMNS finds "listcolumns". The pointer returned leads into the description; null
  // means that no key is known for the table.
  const std::string lower = LowerCase(table);
  for (const KeyedTable& keyed : database.keyed_tables) {
    if (lower == keyed.table) return &keyed;
  }
  return nullptr;
}

bool IsKeyColumn(const KeyedTable& keyed, const std::string& column) {
  return std::any_of(keyed.key.begin(), keyed.key.end(),
                     [&](const KeyColumn& key) {
                       // A key column known only by its place matches no name; the null test has
                       // to come before the name is lowered.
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

// Applies one statement's effect to the state; false, with the reason in
// refusal(), when its effect on the expected rows cannot be told.
class EffectApplier {
 public:
  EffectApplier(const DatabaseDescription& database, std::int32_t step,
                const StatementAt& at, const std::string& text,
                ExpectedState* state)
      : database_(database),
        step_(step),
        at_(at),
        text_(text),
        state_(state) {}

  const std::string& refusal() const { return refusal_; }

  bool operator()(const CreateTable& create) {
    state_->tables.push_back({create.table, step_, text_, at_});
    return true;
  }

  bool operator()(const AddColumn& add) {
    state_->columns.push_back({add.table, add.column, step_, text_, at_});
    return true;
  }

  bool operator()(const InsertRow& insert) {
    const KeyedTable* keyed = FindKeyedTable(database_, insert.table);
    if (keyed == nullptr) {
      return Refuse("it inserts into " + insert.table +
                    ", a table whose rows have no known key");
    }
    ExpectedRow row{keyed->table, {}, step_, text_, at_, {}, false};
    for (const KeyColumn& key : keyed->key) {
      std::optional<SqlValue> value = KeyValue(insert, key);
      if (!value.has_value()) return false;
      row.key.push_back(
          {key.position, key.name != nullptr ? key.name : "", *value});
    }
    // Later updates edit row.key, so the key as written is copied here; the deletion is sought
    // before the row is moved into the state.
    row.inserted_key = row.key;
    row.replaces = TakeDeletionOf(row);
    state_->rows.push_back(std::move(row));
    return true;
  }

  bool operator()(const UpdateRows& update) {
    const KeyedTable* keyed = FindKeyedTable(database_, update.table);
    if (keyed == nullptr) return true;  // no row the check looks for
    if (!KeyColumnsAreNamed(*keyed)) {
      return Refuse("it updates " + update.table +
                    ", whose key columns are known only by their places");
    }
    const bool changes_a_key = std::any_of(
        update.assignments.begin(), update.assignments.end(),
        [&](const ColumnValue& set) { return IsKeyColumn(*keyed, set.column); });
    // Setting other columns leaves a row under the same key, so such an update passes whatever its
    // condition selects.
    if (!changes_a_key) return true;
    if (!WhereIsOnKeyColumns(*keyed, update.where)) return false;
    state_->renames.push_back({keyed->table, step_, text_, at_, update.where});
    for (ExpectedRow& row : RowsOf(keyed->table)) {
      // Tested once, before the assignments, so a row is chosen by its old key even when the
      // update sets the very column that chooses it.
      if (!Matches(row, update.where)) continue;
      for (const ColumnValue& set : update.assignments) {
        for (KeyPart& part : row.key) {
          if (LowerCase(part.name) == LowerCase(set.column)) part.value = set.value;
        }
      }
    }
    return true;
  }

  bool operator()(const DeleteRows& deletion) {
    const KeyedTable* keyed = FindKeyedTable(database_, deletion.table);
    // Recorded even for a table with no known key, under its lowered name, so that rows left
    // behind can still be looked for.
    state_->deletions.push_back(
        {keyed != nullptr ? std::string(keyed->table) : LowerCase(deletion.table),
         step_, text_, at_, deletion.where});
    if (keyed == nullptr) return true;
    // A deletion without a condition takes the whole table and needs no column names, so it passes
    // even where the key is known only by place.
    if (!deletion.where.empty() && !KeyColumnsAreNamed(*keyed)) {
      return Refuse("it deletes from " + deletion.table +
                    ", whose key columns are known only by their places");
    }
    if (!WhereIsOnKeyColumns(*keyed, deletion.where)) return false;
    std::erase_if(state_->rows, [&](const ExpectedRow& row) {
      return row.table == keyed->table && Matches(row, deletion.where);
    });
    return true;
  }

  bool operator()(const TransactionControl&) { return true; }

 private:
  bool Refuse(const std::string& reason) {
    refusal_ = reason;
    return false;
  }

  std::optional<SqlValue> KeyValue(const InsertRow& insert,
                                   const KeyColumn& key) {
    std::optional<SqlValue> value;
    // Positions count from 0 among the values: with key positions 1 and 2, values(NULL,127,'x')
    // gives 127 and 'x'. The refusal counts from 1.
    const auto at = static_cast<std::size_t>(key.position);
    if (at < insert.values.size()) value = insert.values[at];
    if (!value.has_value()) {
      Refuse("its rows give no value for the key column " +
             std::to_string(key.position + 1) + " of " + insert.table);
      return std::nullopt;
    }
    if (value->kind == SqlValue::Kind::kNull) {
      Refuse("a row of " + insert.table + " whose key is NULL");
      return std::nullopt;
    }
    return value;
  }

  bool WhereIsOnKeyColumns(const KeyedTable& keyed,
                           const std::vector<ColumnValue>& where) {
    for (const ColumnValue& condition : where) {
      if (!IsKeyColumn(keyed, condition.column)) {
        return Refuse("it selects rows of " + std::string(keyed.table) +
                      " by " + condition.column + ", which is not a key column");
      }
    }
    return true;
  }

  // Whether this step deleted the row's key before inserting it: that
  // deletion only makes room, and is no longer one of its own.
  bool TakeDeletionOf(const ExpectedRow& row) {
    for (auto it = state_->deletions.begin(); it != state_->deletions.end();
         ++it) {
      // Only a deletion of the same step, with a condition, makes room for the row. One without a
      // condition empties the table and stays recorded. Each insert takes back at most one, the
      // earliest that matches.
      if (it->step == step_ && it->table == row.table && !it->where.empty() &&
          Matches(row, it->where)) {
        state_->deletions.erase(it);
        return true;
      }
    }
    return false;
  }

  static bool Matches(const ExpectedRow& row,
                      const std::vector<ColumnValue>& where) {
    // An empty condition matches every row, as in SQL. Otherwise each condition needs a key column
    // of that name holding an equal value.
    return std::all_of(where.begin(), where.end(), [&](const ColumnValue& c) {
      return std::any_of(row.key.begin(), row.key.end(), [&](const KeyPart& p) {
        return LowerCase(p.name) == LowerCase(c.column) && p.value == c.value;
      });
    });
  }

  // The references let the caller change rows in place; they hold only as long as nothing is added
  // to or erased from state_->rows.
  std::vector<std::reference_wrapper<ExpectedRow>> RowsOf(
      const std::string& table) {
    std::vector<std::reference_wrapper<ExpectedRow>> rows;
    for (ExpectedRow& row : state_->rows) {
      if (row.table == table) rows.emplace_back(row);
    }
    return rows;
  }

  const DatabaseDescription& database_;
  std::int32_t step_;
  StatementAt at_;
  const std::string& text_;
  ExpectedState* state_;
  std::string refusal_;
};

// The table a statement writes; empty for one that writes none.
std::string WrittenTable(const SqlStatement& statement) {
  return std::visit(
      [](const auto& read) -> std::string {
        // Chosen at compile time for each statement type, by whether it has a table member.
        if constexpr (requires { read.table; }) {
          return LowerCase(read.table);
        } else {
          return "";
        }
      },
      statement);
}

}  // namespace

Result<ExpectedState> DeriveExpectedState(const DatabaseDescription& database) {
  ExpectedState state;
  Result<CatalogueEffects> effects = ReadCatalogueEffects(database);
  if (!effects.ok()) return effects.status();
  state.effects = std::move(effects).value();
  for (const char* table : {database.version.table, database.renumbered.table}) {
    if (table != nullptr) state.written_tables.insert(LowerCase(table));
  }
  for (std::size_t entry = 0; entry < state.effects.size(); ++entry) {
    const CatalogueEffect& effect = state.effects[entry];
    for (std::size_t i = 0; i < effect.sent.size(); ++i) {
      const SentStatement& sent = effect.sent[i];
      // The applier keeps a reference to the statement's text inside state.effects, which must
      // therefore stay unchanged during this loop; the records it makes copy the text.
      EffectApplier applier(database, effect.step, {entry, i}, sent.text,
                            &state);
      if (!std::visit(applier, sent.effect)) {
        return Status::Failure("step " + std::to_string(effect.step) + ": " +
                               applier.refusal() + ": " + sent.text);
      }
      if (std::string table = WrittenTable(sent.effect); !table.empty()) {
        state.written_tables.insert(std::move(table));
      }
    }
  }
  return state;
}

}  // namespace dbupgrade::check
