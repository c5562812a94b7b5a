// The two steps that renumber the columns of a grid list that already holds
// columns, so that new columns can take a place in front of existing ones.
// Each works inside one transaction: the list is renumbered whole or not at
// all.
//
// What a renumbering does to a list is worked out from the rows it reads,
// by a rule that sends nothing (PlanList117, PlanList109); the operations
// send what the rule says, and dbupgrade-check uses the same rule to tell
// what a run did to a list and what a single run leaves.
#ifndef DBUPGRADE_MAINDB_REINDEX_H_
#define DBUPGRADE_MAINDB_REINDEX_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/catalogue.h"
#include "common/gbk.h"
#include "common/renumbering.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

namespace reindex_text {
inline constexpr const char* kList117Query =
    "select name,idx from listcolumns where listid=117;";
inline constexpr const char* kList109Query =
    "select name,idx from listcolumns where listid=109;";
inline constexpr const char* kBegin = "Begin Transaction;";
inline constexpr const char* kCommit = "Commit Transaction;";
inline constexpr const char* kRollback = "Rollback Transaction;";
// Moves one column: its new position, then its name as an SQL text literal.
inline constexpr const char* kMoveList117Column =
    "update listcolumns set idx=%d where listid=117 and name=%s;";
inline constexpr const char* kMoveList109Column =
    "update listcolumns set idx=%d where listid=109 and name=%s;";
inline constexpr const char* kPlaceTriggerType =
    u8"update listcolumns set idx=%d where listid=117 and name='触发类型';"_gbk;
inline constexpr const char* kPlaceTriggerCondition =
    u8"update listcolumns set idx=%d where listid=117 and name='触发条件';"_gbk;
// List 109's "C/S" column.
inline constexpr const char* kInsertList109CsColumn =
    u8"insert into listcolumns values(NULL,109,'C/S',3289650,6579300,'黑体',20,100,0,1,0,0,0);"_gbk;
}  // namespace reindex_text

// Every statement each operation may execute, for its catalogue entry.
inline constexpr const char* const kReindexList117Sends[] = {
    reindex_text::kBegin, reindex_text::kMoveList117Column,
    reindex_text::kPlaceTriggerType, reindex_text::kPlaceTriggerCondition,
    reindex_text::kRollback, reindex_text::kCommit};
inline constexpr const char* const kReindexList109Sends[] = {
    reindex_text::kBegin, reindex_text::kMoveList109Column,
    reindex_text::kInsertList109CsColumn, reindex_text::kRollback,
    reindex_text::kCommit};

// Places the trigger type and trigger condition columns of list 117 directly
// in front of its order price column.
OperationOutcome ReindexList117(orvexdb::Database& database);

// Makes "C/S" the first column of list 109.
OperationOutcome ReindexList109(orvexdb::Database& database);

// Reads every row of a list with its query, in the order the database
// returns them.  The record set is released before this returns, so that
// no statement of a transaction runs while it is open.  False when the
// query failed or a row could not be read: a partial list would be
// renumbered wrongly.
bool ReadListRows(orvexdb::Database& database, const char* query,
                  std::vector<ListRow>* rows);

Renumbering PlanList117(const std::vector<ListRow>& rows);
Renumbering PlanList109(const std::vector<ListRow>& rows);

// Whether a list shows what its renumbering leaves: list 117's new columns
// directly in front of the order price column, list 109's "C/S" column.
bool List117Renumbered(const std::vector<ListRow>& rows);
bool List109Renumbered(const std::vector<ListRow>& rows);

// Applies a renumbering to rows, as the database does when it refuses none
// of the statements: moves and placements by caption, added rows at the
// end.
void Renumber(const ListRenumbering& renumbering, std::vector<ListRow>* rows);

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_REINDEX_H_
