// Rows that the recovery could not place, put back into their own tables
// where that is certain (placement.h says when), moved row by row
// (row_inserter.h says how).
#ifndef DBUPGRADE_SALVAGE_PUT_BACK_H_
#define DBUPGRADE_SALVAGE_PUT_BACK_H_

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"
#include "salvage/page_walk.h"
#include "salvage/salvage.h"

namespace dbupgrade::salvage {

struct WhereRowsBelong {
  // Root pages in the damaged file, and the table of the new file each is.
  std::map<std::int64_t, std::string> tables_by_root;
  // Root pages that the damaged file's schema gives to something else than
  // a table (an index): rows read under them go nowhere.
  std::set<std::int64_t> other_roots;
  // Among them, those a sound copy gives to an index, with the index's
  // table.
  std::map<std::int64_t, std::string> index_roots;
  // Where each table of the new file lost rows with the pages of its b-tree.
  std::map<std::string, std::vector<LostRowids>> lost_rowids;
  std::span<const KnownTable> known;
  // The damaged file's schema was read whole (every page of its b-tree):
  // a known table that it does not name was never in the file, and no row
  // goes into one.
  bool schema_whole = false;
  // The rows the recovery put into each table of the new file.
  std::map<std::string, std::int64_t> recovered;
};

struct PutBack {
  std::map<std::string, std::int64_t> rows_by_table;
  std::int64_t rows_left = 0;
};

// Moves the rows in the new file's lost-and-found table `lost`, in the
// caller's transaction, creating a known table that a row goes back into
// where the new file lacks it, and drops `lost` when nothing is left in it.
Result<PutBack> PutBackLostRows(sqlite3* out, const std::string& lost,
                                const WhereRowsBelong& where);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_PUT_BACK_H_
