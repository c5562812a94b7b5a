// The renumbering of a grid list that already holds columns, so that new
// columns can take a place in front of existing ones, as data: the query
// that reads the list, the statement that moves a column, how far the
// columns at and behind the anchor move, the anchor, and the columns it
// places or the row it inserts.  One operation sends it inside a
// transaction (whole or not at all); the plan of it, worked out from the
// rows read, is what the upgrade sends, what dbupgrade-check's history of a
// list replays, and how a list that shows a renumbering is told.
#ifndef DBUPGRADE_COMMON_RENUMBERING_H_
#define DBUPGRADE_COMMON_RENUMBERING_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// The transaction a renumbering runs in.
namespace renumbering_text {
inline constexpr const char* kBegin = "Begin Transaction;";
inline constexpr const char* kCommit = "Commit Transaction;";
inline constexpr const char* kRollback = "Rollback Transaction;";
}  // namespace renumbering_text

struct ListRenumbering {
  std::int32_t list;
  std::int32_t step;  // the catalogue step whose operation it is
  // Reads the list: each row's caption, then its position.
  const char* query;
  // Moves one column: "%d" takes its new position, "%s" its caption as an
  // SQL text literal.  The placed columns are given their places with it
  // too.
  const char* move;
  // How many places the columns at and behind the anchor move back: room
  // for the columns placed and the row inserted.
  std::uint32_t shift;
  // The caption of the column in front of which the new ones go, the last
  // row of that caption read; null: in front of every column, at 0.
  const char* anchor;
  // Columns already in the list (inserted just before), given the anchor's
  // place and those after it, in this order.
  std::span<const char* const> placed;
  // A row inserted after the moves, at the place after the placed columns,
  // and its caption; null: none.
  const char* inserted_row;
  const char* inserted_name;
};

// A row of a grid list: its rowid, its caption (GBK bytes) and its
// position.  A renumbering reads captions and positions only, in the order
// the database returns them, which is the order they were inserted in; its
// rows, and the places it plans (every row of that caption gets the
// position), have no rowid (0).  dbupgrade-check reads the rowid too.
struct ListRow {
  std::int64_t rowid = 0;
  std::string name;
  std::int32_t position = 0;
};

// What a renumbering does when the database refuses none of its statements.
struct Renumbering {
  std::vector<ListRow> moves;       // in the order they are sent
  std::vector<ListRow> placements;  // sent after the moves
  std::vector<ListRow> inserted;    // rows it adds, after those
};

// The renumbering of rows read from the list.  Columns move in the byte
// order of their captions, the first row of a caption deciding where it
// goes.  Positions are 32-bit values that wrap, as the client stores them.
Renumbering PlanRenumbering(const ListRenumbering& rule,
                            const std::vector<ListRow>& rows);

// Whether a list shows what its renumbering leaves: the placed columns
// directly in front of the anchor, or the inserted row.
bool ShowsRenumbering(const ListRenumbering& rule,
                      const std::vector<ListRow>& rows);

// Applies a renumbering to rows, as the database does when it refuses none
// of the statements: moves and placements by caption, the inserted row at
// the end.
void ApplyRenumbering(const ListRenumbering& rule, std::vector<ListRow>* rows);

// Every statement text the renumbering may execute (its query aside), in
// the order it sends them; in the move, "%d" and "%s" stand for what the
// run fills in.
std::vector<const char*> StatementsOfRenumbering(const ListRenumbering& rule);

// Reads every row of a list with its query, in the order the database
// returns them.  The record set is released before this returns, so that
// no statement of a transaction runs while it is open.  False when the
// query failed or a row could not be read: a partial list would be
// renumbered wrongly.
bool ReadListRows(orvexdb::Database& database, const char* query,
                  std::vector<ListRow>* rows);

// What a renumbering leaves behind.
enum class OperationOutcome : std::uint8_t {
  kFinished,  // whatever it did or undid, nothing of it is pending
  // A transaction that could be neither committed nor rolled back is still
  // open: anything sent now would be thrown away with it.
  kTransactionLeftOpen,
};

// Reads the list, then sends its renumbering in one transaction.  A
// refused statement, the commit included, rolls the whole transaction back
// and ends the operation: sending the remaining moves outside it would
// leave the list half renumbered, with positions held twice, and the
// stored version would keep a later run from mending it.
OperationOutcome Renumber(orvexdb::Database& database,
                          const ListRenumbering& rule);

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_RENUMBERING_H_
