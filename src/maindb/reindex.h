// The two steps that renumber the columns of a grid list that already holds
// columns, so that new columns can take a place in front of existing ones.
// Each works inside one transaction: the list is renumbered whole or not at
// all.
#ifndef DBUPGRADE_MAINDB_REINDEX_H_
#define DBUPGRADE_MAINDB_REINDEX_H_

#include "common/catalogue.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// The statement with which ReindexList109 adds list 109's "C/S" column.
extern const char* const kList109CsColumnInsert;

// Places the trigger type and trigger condition columns of list 117 directly
// in front of its order price column.
OperationOutcome ReindexList117(orvexdb::Database& database);

// Makes "C/S" the first column of list 109.
OperationOutcome ReindexList109(orvexdb::Database& database);

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_REINDEX_H_
