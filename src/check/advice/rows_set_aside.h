// The trial of the repair on a private view puts a table's columns in
// their order without copying its rows, where nothing the check compares
// depends on them.
//
// Moving a column to the end of its table (check/repair/mends) copies every
// row of the table three times: aside into a temporary table, through the
// drop of the column, and back.  The view keeps every page written in
// memory, so a large table whose columns stand out of order made the check
// cost as much time and memory as the table is large.  Yet of such a table
// the check compares the schema alone, and the move does to the schema of
// the table without its rows exactly what it does with them, as long as
//   - no statement of a run, and nothing the check reads, touches its rows:
//     it is not the version table, nor a grid list's, nor one whose rows
//     the catalogue inserts, renames or deletes;
//   - nothing the move sends can be refused for a row: no CHECK constraint
//     and no generated column in its definition, no column of it named
//     rowid (the move keeps values by rowid), and each column a step adds
//     to it a type and at most a literal default (no NOT NULL, CHECK,
//     REFERENCES).
// A trigger on the table changes none of this: the mending keeps the
// schema's triggers from firing, so that what it writes of a row does
// nothing more, with the rows there or not.
// On the view alone, each such table whose columns the mending may move is
// set aside before the mending: it keeps its definition, to the byte, and
// gets an empty b-tree of its own, while its rows stay in the file where
// nothing reaches them.  The mending then sends the very statements the
// repair sends.  What the trial can no longer meet is a damaged page among
// those rows, as it meets none in any other table the check does not read;
// the repair's quick check of the whole file finds it.
#ifndef DBUPGRADE_CHECK_ADVICE_ROWS_SET_ASIDE_H_
#define DBUPGRADE_CHECK_ADVICE_ROWS_SET_ASIDE_H_

#include <string>
#include <vector>

#include "check/inspect/report.h"

struct sqlite3;

namespace dbupgrade::check {

// Through a connection to a view of the database that nothing else uses,
// before its mending: sets aside the rows of each table whose columns the
// mending may move (report: the check of the database) and that nothing
// compares, all in one transaction, or none when any of it is refused.
// Returns the tables set aside, as the schema names them.
std::vector<std::string> SetAsideRows(sqlite3* connection,
                                      const DatabaseReport& report);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ADVICE_ROWS_SET_ASIDE_H_
