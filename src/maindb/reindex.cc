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

constexpr const char* kList117Query =
    "select name,idx from listcolumns where listid=117;";
constexpr const char* kList109Query =
    "select name,idx from listcolumns where listid=109;";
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

// Reads every row of the list into the map, the first row of a name
// winning, and the position of the last anchor row read, when asked for.
// The record set is released before this returns, so that no statement of
// the transaction runs while it is open.  False when the query failed or a
// row could not be read: a partial map would renumber the list wrongly.
bool ReadPositions(orvexdb::Database& database, const char* query,
                   PositionMap* positions, std::int32_t* anchor) {
  orvexdb::RecordSet* rows = nullptr;
  const int result = database.Query(query, &rows);
  if (result != orvexdb::kOk || rows == nullptr) {
    if (rows != nullptr) rows->Release();
    return false;
  }
  bool read_all = true;
  while (!rows->IsEof()) {
    const char* text = rows->GetString(0);
    std::string name = text != nullptr ? text : "";
    const std::int32_t position = rows->GetInt(1);
    if (anchor != nullptr && name == kAnchorName) *anchor = position;
    positions->emplace(std::move(name), position);
    if (rows->MoveNext() != orvexdb::kOk) {
      read_all = false;
      break;
    }
  }
  rows->Release();
  return read_all;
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

}  // namespace

OperationOutcome ReindexList117(orvexdb::Database& database) {
  PositionMap positions;
  std::int32_t anchor = -1;
  if (!ReadPositions(database, kList117Query, &positions, &anchor) ||
      database.Execute(kBegin) != orvexdb::kOk) {
    return OperationOutcome::kFinished;
  }
  for (const auto& [name, position] : positions) {
    if (position < anchor) continue;
    if (!Execute(database, MoveStatement(kMoveList117Column, MovedBack(position, 2), name))) {
      return RollBack(database);
    }
  }
  if (!Execute(database, FormatWithNumber(kPlaceTriggerType, anchor)) ||
      !Execute(database, FormatWithNumber(kPlaceTriggerCondition,
                                          MovedBack(anchor, 1)))) {
    return RollBack(database);
  }
  return Commit(database);
}

OperationOutcome ReindexList109(orvexdb::Database& database) {
  PositionMap positions;
  if (!ReadPositions(database, kList109Query, &positions, nullptr) ||
      database.Execute(kBegin) != orvexdb::kOk) {
    return OperationOutcome::kFinished;
  }
  for (const auto& [name, position] : positions) {
    if (!Execute(database, MoveStatement(kMoveList109Column, MovedBack(position, 1), name))) {
      return RollBack(database);
    }
  }
  if (!Execute(database, kInsertList109CsColumn)) return RollBack(database);
  return Commit(database);
}

}  // namespace dbupgrade
