// The pages of a table's b-tree in the damaged file, walked from its root
// page: those that cannot be read, and the rowids of the rows that lay
// below them, which is how a row that the recovery could not place is known
// to be the table's own.
#ifndef DBUPGRADE_SALVAGE_PAGE_WALK_H_
#define DBUPGRADE_SALVAGE_PAGE_WALK_H_

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/status.h"
#include "salvage/sql.h"

namespace dbupgrade::salvage {

// The damaged file's pages as SQLite's pager shows them (a write-ahead
// log's commits included), through the sqlite_dbpage table.
class PageReader {
 public:
  static Result<PageReader> Open(sqlite3* damaged);

  std::int64_t page_count() const { return page_count_; }
  std::int64_t usable_size() const { return usable_size_; }

  // Nothing for a page past the end of the file.
  Result<std::optional<std::vector<unsigned char>>> Read(std::int64_t page);

 private:
  PageReader(Statement read, std::int64_t page_count, std::int64_t usable_size)
      : read_(std::move(read)),
        page_count_(page_count),
        usable_size_(usable_size) {}

  Statement read_;
  std::int64_t page_count_;
  std::int64_t usable_size_;
};

// Rows with rowids above `after` and up to `up_to` (no bound where either
// is missing) lay below a page that cannot be read.
struct LostRowids {
  std::optional<std::int64_t> after;
  std::optional<std::int64_t> up_to;

  bool Holds(std::int64_t rowid) const {
    return (!after || rowid > *after) && (!up_to || rowid <= *up_to);
  }
};

struct TreeWalk {
  // Pages of the tree, its root among them, that are no b-tree page of a
  // table or lie past the end of the file.
  std::int64_t pages_unreadable = 0;
  // Leaf pages of the tree that hold rows whose rowids lie outside the
  // range the tree gives the page there: a page of another table's, put
  // there by damage (pages swapped).  The recovery takes their rows for
  // this table's all the same.
  std::int64_t pages_out_of_place = 0;
  // Below each page of either kind.
  std::vector<LostRowids> lost;
};

// Each page of the tree is read once; a page that the tree reaches again
// (damage can make a loop) is not followed twice.
Result<TreeWalk> WalkTableTree(PageReader& pages, std::int64_t root);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_PAGE_WALK_H_
