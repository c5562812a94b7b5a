#include "common/renumbering.h"

#include <limits>
#include <map>
#include <string_view>

#include "common/format.h"
#include "common/sql_quoting.h"

namespace dbupgrade {
namespace {

using namespace renumbering_text;

// Caption to position.  std::string orders captions by their bytes taken
// as unsigned values, so ASCII captions come before GBK ones.
using PositionMap = std::map<std::string, std::int32_t>;

std::int32_t MovedBack(std::int32_t position, std::uint32_t places) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(position) +
                                   places);
}

// The first row of a caption wins.
PositionMap PositionsByName(const std::vector<ListRow>& rows) {
  PositionMap positions;
  for (const ListRow& row : rows) positions.emplace(row.name, row.position);
  return positions;
}

// The position of the last anchor row read; -1 when there is none.
std::int32_t AnchorPosition(const ListRenumbering& rule,
                            const std::vector<ListRow>& rows) {
  std::int32_t anchor = -1;
  for (const ListRow& row : rows) {
    if (row.name == rule.anchor) anchor = row.position;
  }
  return anchor;
}

// Where the new columns begin: at the anchor, or at the front of the list.
std::int32_t FirstNewPlace(const ListRenumbering& rule,
                           const std::vector<ListRow>& rows) {
  return rule.anchor != nullptr ? AnchorPosition(rule, rows) : 0;
}

bool Execute(orvexdb::Database& database, const std::string& sql) {
  return database.Execute(sql.c_str()) == orvexdb::kOk;
}

// Undoes the transaction.  When even that is refused, the transaction stays
// open and everything sent after it would be thrown away with it.
OperationOutcome RollBack(orvexdb::Database& database) {
  return database.Execute(kRollback) == orvexdb::kOk
             ? OperationOutcome::kFinished
             : OperationOutcome::kTransactionLeftOpen;
}

// A refused commit leaves the transaction open: it is rolled back like any
// other refused statement of the operation.
OperationOutcome Commit(orvexdb::Database& database) {
  return database.Execute(kCommit) == orvexdb::kOk ? OperationOutcome::kFinished
                                                   : RollBack(database);
}

// Sends columns' new positions; false at the first one refused.
bool SendPositions(orvexdb::Database& database, const char* move,
                   const std::vector<ListRow>& positions) {
  for (const ListRow& column : positions) {
    const std::string statement = FormatWithText(
        FormatWithNumber(move, column.position), SqlTextLiteral(column.name));
    if (!Execute(database, statement)) return false;
  }
  return true;
}

bool HasRowNamed(const std::vector<ListRow>& rows, std::string_view name) {
  for (const ListRow& row : rows) {
    if (row.name == name) return true;
  }
  return false;
}

}  // namespace

Renumbering PlanRenumbering(const ListRenumbering& rule,
                            const std::vector<ListRow>& rows) {
  const std::int32_t first = FirstNewPlace(rule, rows);
  // Without an anchor every column moves, wherever it stands.
  const std::int32_t moves_from =
      rule.anchor != nullptr ? first : std::numeric_limits<std::int32_t>::min();
  Renumbering plan;
  for (const auto& [name, position] : PositionsByName(rows)) {
    if (position >= moves_from) {
      plan.moves.push_back(
          {.name = name, .position = MovedBack(position, rule.shift)});
    }
  }
  std::uint32_t place = 0;
  for (const char* name : rule.placed) {
    plan.placements.push_back(
        {.name = name, .position = MovedBack(first, place++)});
  }
  if (rule.inserted_row != nullptr) {
    plan.inserted.push_back(
        {.name = rule.inserted_name, .position = MovedBack(first, place)});
  }
  return plan;
}

bool ShowsRenumbering(const ListRenumbering& rule,
                      const std::vector<ListRow>& rows) {
  if (rule.inserted_name != nullptr && !HasRowNamed(rows, rule.inserted_name)) {
    return false;
  }
  // The placed columns stand right in front of the anchor that moved back
  // behind them (or where the renumbering put them when there was none).
  const bool anchor_there =
      rule.anchor != nullptr && HasRowNamed(rows, rule.anchor);
  const std::int32_t first =
      anchor_there ? MovedBack(AnchorPosition(rule, rows),
                               static_cast<std::uint32_t>(0) - rule.shift)
                   : FirstNewPlace(rule, rows);
  std::uint32_t place = 0;
  for (const char* name : rule.placed) {
    if (!HasRowNamed(rows, name)) return false;
    const std::int32_t expected = MovedBack(first, place++);
    for (const ListRow& row : rows) {
      if (row.name == name && row.position != expected) return false;
    }
  }
  return true;
}

void ApplyRenumbering(const ListRenumbering& rule, std::vector<ListRow>* rows) {
  const Renumbering plan = PlanRenumbering(rule, *rows);
  for (const auto* positions : {&plan.moves, &plan.placements}) {
    for (const ListRow& column : *positions) {
      for (ListRow& row : *rows) {
        if (row.name == column.name) row.position = column.position;
      }
    }
  }
  for (const ListRow& added : plan.inserted) rows->push_back(added);
}

std::vector<const char*> StatementsOfRenumbering(const ListRenumbering& rule) {
  std::vector<const char*> statements = {kBegin, rule.move};
  if (rule.inserted_row != nullptr) statements.push_back(rule.inserted_row);
  statements.push_back(kRollback);
  statements.push_back(kCommit);
  return statements;
}

bool ReadListRows(orvexdb::Database& database, const char* query,
                  std::vector<ListRow>* rows) {
  orvexdb::RecordSet* record_set = nullptr;
  const int result = database.Query(query, &record_set);
  if (result != orvexdb::kOk || record_set == nullptr) {
    if (record_set != nullptr) record_set->Release();
    return false;
  }
  bool read_all = true;
  while (!record_set->IsEof()) {
    const char* text = record_set->GetString(0);
    std::string name = text != nullptr ? text : "";
    rows->push_back({.name = std::move(name), .position = record_set->GetInt(1)});
    if (record_set->MoveNext() != orvexdb::kOk) {
      read_all = false;
      break;
    }
  }
  record_set->Release();
  return read_all;
}

OperationOutcome Renumber(orvexdb::Database& database,
                          const ListRenumbering& rule) {
  std::vector<ListRow> rows;
  if (!ReadListRows(database, rule.query, &rows) ||
      database.Execute(kBegin) != orvexdb::kOk) {
    return OperationOutcome::kFinished;
  }
  const Renumbering plan = PlanRenumbering(rule, rows);
  if (!SendPositions(database, rule.move, plan.moves) ||
      !SendPositions(database, rule.move, plan.placements) ||
      (rule.inserted_row != nullptr && !Execute(database, rule.inserted_row))) {
    return RollBack(database);
  }
  return Commit(database);
}

}  // namespace dbupgrade
