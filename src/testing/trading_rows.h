// A client folder as a trading desk's is after months of use: its large
// tables (instruments, margins, commissions, trigger orders; arbitrage
// orders and their legs) hold many rows besides the sample's few, so that
// they span many pages, interior ones and their indexes' among them, for
// the tests that damage a client's database.
#ifndef DBUPGRADE_TESTING_TRADING_ROWS_H_
#define DBUPGRADE_TESTING_TRADING_ROWS_H_

#include <string>

namespace dbupgrade::testing {

// Adds the rows numbered first to first + count - 1 to a table, every
// column filled by its declared type; keys come from the number, so that
// rows of other numbers never clash with them.  Throws std::runtime_error
// on any failure.
void AddTradingRows(const std::string& database, const std::string& table,
                    int first, int count);

// `rows` rows in each large table of both databases of a client folder,
// and three times as many more in the orders of each (trigger orders,
// arbitrage legs), which pile up faster than instruments do: those stand
// tall enough for interior pages below their roots.
void AddTradingRowsToFolder(const std::string& folder, int rows);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_TRADING_ROWS_H_
