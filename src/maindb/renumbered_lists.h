// The main database's two renumberings: steps 134 and 135 add columns to
// grid lists 117 and 109, which already hold columns, in front of existing
// ones.
#ifndef DBUPGRADE_MAINDB_RENUMBERED_LISTS_H_
#define DBUPGRADE_MAINDB_RENUMBERED_LISTS_H_

#include "common/gbk.h"
#include "common/renumbering.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

namespace renumbering_text {
inline constexpr const char* kList117Query =
    "select name,idx from listcolumns where listid=117;";
inline constexpr const char* kList109Query =
    "select name,idx from listcolumns where listid=109;";
// Moves one column: its new position, then its name as an SQL text literal.
inline constexpr const char* kMoveList117Column =
    "update listcolumns set idx=%d where listid=117 and name=%s;";
inline constexpr const char* kMoveList109Column =
    "update listcolumns set idx=%d where listid=109 and name=%s;";
// List 117's order price column, and the trigger type and trigger
// condition columns that step 134 inserts just before its renumbering.
inline constexpr const char* kOrderPrice = u8"委托价格"_gbk;
inline constexpr const char* kTriggerType = u8"触发类型"_gbk;
inline constexpr const char* kTriggerCondition = u8"触发条件"_gbk;
// List 109's "C/S" column.
inline constexpr const char* kInsertList109CsColumn =
    u8"insert into listcolumns values(NULL,109,'C/S',3289650,6579300,'黑体',20,100,0,1,0,0,0);"_gbk;
inline constexpr const char* kCsColumn = "C/S";
}  // namespace renumbering_text

inline constexpr const char* const kList117Placed[] = {
    renumbering_text::kTriggerType, renumbering_text::kTriggerCondition};

// Step 134: the trigger type and trigger condition columns of list 117 go
// directly in front of its order price column.
inline constexpr ListRenumbering kList117Renumbering{
    .list = 117,
    .step = 134,
    .query = renumbering_text::kList117Query,
    .move = renumbering_text::kMoveList117Column,
    .shift = 2,
    .anchor = renumbering_text::kOrderPrice,
    .placed = kList117Placed,
    .inserted_row = nullptr,
    .inserted_name = nullptr,
};

// Step 135: "C/S" becomes the first column of list 109.
inline constexpr ListRenumbering kList109Renumbering{
    .list = 109,
    .step = 135,
    .query = renumbering_text::kList109Query,
    .move = renumbering_text::kMoveList109Column,
    .shift = 1,
    .anchor = nullptr,
    .placed = {},
    .inserted_row = renumbering_text::kInsertList109CsColumn,
    .inserted_name = renumbering_text::kCsColumn,
};

// The new columns take the places the columns behind them make room for.
static_assert(kList117Renumbering.shift == std::size(kList117Placed));
static_assert(kList109Renumbering.shift == 1);

// The two operations, by the names the steps give them.
OperationOutcome ReindexList117(orvexdb::Database& database);
OperationOutcome ReindexList109(orvexdb::Database& database);

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_RENUMBERED_LISTS_H_
