// Puts rows back into one table of the new file: a row keeps its rowid
// where the table does not hold that rowid, and takes a new one where
// another row holds it, once every row that keeps its own is in (so that a
// new rowid never takes one that a later row would keep); a row the table
// holds already (the same rowid and the same fields) is not added twice,
// and one that the table's constraints refuse is not added at all.
#ifndef DBUPGRADE_SALVAGE_ROW_INSERTER_H_
#define DBUPGRADE_SALVAGE_ROW_INSERTER_H_

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "salvage/sql.h"
#include "salvage/table_shape.h"

namespace dbupgrade::salvage {

class RowInserter {
 public:
  enum class Outcome { kPut, kHeldAlready, kRowidTaken, kRefused };
  enum class Rowid { kKeep, kNewWhereTaken };

  RowInserter(sqlite3* out, std::string table, TableShape shape)
      : out_(out), table_(std::move(table)), shape_(std::move(shape)) {}

  std::size_t column_count() const { return shape_.columns.size(); }

  // fields: the row's values, as many as it holds (no more than the table
  // has columns).
  // kRowidTaken only when asked to keep the rowid.
  Result<Outcome> Put(std::int64_t rowid,
                      const std::vector<sqlite3_value*>& fields, Rowid rowids);

 private:
  using Cache = std::map<std::size_t, Statement>;  // by field count

  bool IsRowidColumn(std::size_t field) const {
    return shape_.rowid_column == field;
  }
  std::string Sql(std::size_t fields, bool compare) const;
  Result<sqlite3_stmt*> Prepared(Cache& cache, std::size_t fields,
                                 bool compare);
  Result<bool> Run(sqlite3_stmt* statement, std::optional<std::int64_t> rowid,
                   const std::vector<sqlite3_value*>& fields);

  sqlite3* out_;
  std::string table_;
  TableShape shape_;
  Cache compares_;
  Cache inserts_;
};

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_ROW_INSERTER_H_
