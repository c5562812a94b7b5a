#include "maindb/reindex.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/format.h"
#include "common/gbk.h"

namespace dbupgrade {
namespace {

using namespace reindex_text;

// The order price column, in front of which list 117's new columns go.
constexpr const char* kAnchorName = u8"委托价格"_gbk;

// Column name to position.  std::string orders names by their bytes taken
// as unsigned values, so ASCII names come before GBK ones.
using PositionMap = std::map<std::string, std::int32_t>;

// Positions are 32-bit values that wrap, as the client stores them.
std::int32_t MovedBack(std::int32_t position, std::uint32_t places) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(position) +
                                   places);
}

// A name read from the database goes into a statement as an SQL text
// literal.  Doubling each quote byte is enough in GBK too: a GBK trail byte
// lies in 0x40..0xFE and is never 0x27, so a quote byte is always a quote
// and never the second half of a character.
std::string SqlTextLiteral(std::string_view text) {
  std::string literal = "'";
  for (char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

std::string MoveStatement(const char* move, std::int32_t position,
                          std::string_view name) {
  return FormatWithText(FormatWithNumber(move, position), SqlTextLiteral(name));
}

constexpr const char* kTriggerType = u8"触发类型"_gbk;
constexpr const char* kTriggerCondition = u8"触发条件"_gbk;
constexpr const char* kCsColumn = "C/S";

// The first row of a name wins.
PositionMap PositionsByName(const std::vector<ListRow>& rows) {
  PositionMap positions;
  for (const ListRow& row : rows) positions.emplace(row.name, row.position);
  return positions;
}

// The position of the last anchor row read; -1 when there is none.
std::int32_t AnchorPosition(const std::vector<ListRow>& rows) {
  std::int32_t anchor = -1;
  for (const ListRow& row : rows) {
    if (row.name == kAnchorName) anchor = row.position;
  }
  return anchor;
}

// Undoes the transaction.  When even that is refused, the transaction stays
// open and everything sent after it would be thrown away with it.
OperationOutcome RollBack(orvexdb::Database& database) {
  return database.Execute(kRollback) == orvexdb::kOk
             ? OperationOutcome::kFinished
             : OperationOutcome::kTransactionLeftOpen;
}

// Runs one statement of the transaction; false when it was refused.  The
// caller then rolls the whole transaction back and stops there: sending the
// remaining moves outside the transaction would leave the list half
// renumbered, with positions held twice, and the stored version would keep
// a later run from mending it.
bool Execute(orvexdb::Database& database, const std::string& sql) {
  return database.Execute(sql.c_str()) == orvexdb::kOk;
}

// A refused commit leaves the transaction open: it is rolled back like any
// other refused statement of the operation.
OperationOutcome Commit(orvexdb::Database& database) {
  return database.Execute(kCommit) == orvexdb::kOk ? OperationOutcome::kFinished
                                                   : RollBack(database);
}

// Sends a plan's moves and placements; a refused one rolls the whole
// transaction back and ends the operation.
bool SendPositions(orvexdb::Database& database, const char* move,
                   const std::vector<ColumnPosition>& positions) {
  for (const ColumnPosition& column : positions) {
    if (!Execute(database, MoveStatement(move, column.position, column.name))) {
      return false;
    }
  }
  return true;
}

}  // namespace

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
    rows->push_back({std::move(name), record_set->GetInt(1)});
    if (record_set->MoveNext() != orvexdb::kOk) {
      read_all = false;
      break;
    }
  }
  record_set->Release();
  return read_all;
}

Renumbering PlanList117(const std::vector<ListRow>& rows) {
  const std::int32_t anchor = AnchorPosition(rows);
  Renumbering plan;
  for (const auto& [name, position] : PositionsByName(rows)) {
    if (position >= anchor) plan.moves.push_back({name, MovedBack(position, 2)});
  }
  plan.placements = {{kTriggerType, anchor},
                     {kTriggerCondition, MovedBack(anchor, 1)}};
  return plan;
}

Renumbering PlanList109(const std::vector<ListRow>& rows) {
  Renumbering plan;
  for (const auto& [name, position] : PositionsByName(rows)) {
    plan.moves.push_back({name, MovedBack(position, 1)});
  }
  plan.inserted = {{kCsColumn, 0}};
  return plan;
}

bool List117Renumbered(const std::vector<ListRow>& rows) {
  bool anchor_seen = false;
  for (const ListRow& row : rows) anchor_seen |= row.name == kAnchorName;
  const std::int32_t anchor = AnchorPosition(rows);
  const std::int32_t type_at =
      anchor_seen ? MovedBack(anchor, static_cast<std::uint32_t>(-2)) : -1;
  bool type_seen = false;
  bool condition_seen = false;
  for (const ListRow& row : rows) {
    if (row.name == kTriggerType) {
      type_seen = true;
      if (row.position != type_at) return false;
    } else if (row.name == kTriggerCondition) {
      condition_seen = true;
      if (row.position != MovedBack(type_at, 1)) return false;
    }
  }
  return type_seen && condition_seen;
}

bool List109Renumbered(const std::vector<ListRow>& rows) {
  for (const ListRow& row : rows) {
    if (row.name == kCsColumn) return true;
  }
  return false;
}

void Renumber(const ListRenumbering& renumbering, std::vector<ListRow>* rows) {
  const Renumbering plan = renumbering.plan(*rows);
  for (const auto* positions : {&plan.moves, &plan.placements}) {
    for (const ColumnPosition& column : *positions) {
      for (ListRow& row : *rows) {
        if (row.name == column.name) row.position = column.position;
      }
    }
  }
  for (const ColumnPosition& added : plan.inserted) {
    rows->push_back({added.name, added.position});
  }
}

OperationOutcome ReindexList117(orvexdb::Database& database) {
  std::vector<ListRow> rows;
  if (!ReadListRows(database, kList117Query, &rows) ||
      database.Execute(kBegin) != orvexdb::kOk) {
    return OperationOutcome::kFinished;
  }
  const Renumbering plan = PlanList117(rows);
  if (!SendPositions(database, kMoveList117Column, plan.moves)) {
    return RollBack(database);
  }
  const ColumnPosition& type = plan.placements[0];
  const ColumnPosition& condition = plan.placements[1];
  if (!Execute(database, FormatWithNumber(kPlaceTriggerType, type.position)) ||
      !Execute(database, FormatWithNumber(kPlaceTriggerCondition,
                                          condition.position))) {
    return RollBack(database);
  }
  return Commit(database);
}

OperationOutcome ReindexList109(orvexdb::Database& database) {
  std::vector<ListRow> rows;
  if (!ReadListRows(database, kList109Query, &rows) ||
      database.Execute(kBegin) != orvexdb::kOk) {
    return OperationOutcome::kFinished;
  }
  const Renumbering plan = PlanList109(rows);
  if (!SendPositions(database, kMoveList109Column, plan.moves)) {
    return RollBack(database);
  }
  // The one row the plan adds is the "C/S" column of this statement.
  if (!Execute(database, kInsertList109CsColumn)) return RollBack(database);
  return Commit(database);
}

}  // namespace dbupgrade
