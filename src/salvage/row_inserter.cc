#include "salvage/row_inserter.h"

#include "common/sql_quoting.h"

namespace dbupgrade::salvage {

Result<RowInserter::Outcome> RowInserter::Put(
    std::int64_t rowid, const std::vector<sqlite3_value*>& fields,
    Rowid rowids) {
  Result<sqlite3_stmt*> compare = Prepared(compares_, fields.size(), true);
  if (!compare.ok()) return compare.status();
  const Result<bool> held = Run(*compare, rowid, fields);
  if (!held.ok()) return held.status();
  const bool same = *held && sqlite3_column_int(*compare, 0) != 0;
  sqlite3_reset(*compare);
  if (same) return Outcome::kHeldAlready;
  if (*held && rowids == Rowid::kKeep) return Outcome::kRowidTaken;
  Result<sqlite3_stmt*> insert = Prepared(inserts_, fields.size(), false);
  if (!insert.ok()) return insert.status();
  // NULL: SQLite gives the row a new rowid.
  if (*held) sqlite3_bind_null(*insert, 1);
  const Result<bool> put =
      Run(*insert, *held ? std::nullopt : std::optional<std::int64_t>(rowid),
          fields);
  const int refused = put.ok() ? SQLITE_OK : sqlite3_extended_errcode(out_);
  sqlite3_reset(*insert);
  if (put.ok()) return Outcome::kPut;
  if ((refused & 0xFF) == SQLITE_CONSTRAINT) return Outcome::kRefused;
  return put.status();
}

// Compares the row with the one holding its rowid: selects 1 when they
// agree in every field the row holds.  Inserts the row with its rowid.  The
// field of the column that is the rowid is left out of both: the rowid
// stands for it.
std::string RowInserter::Sql(std::size_t fields, bool compare) const {
  const std::string table = "main." + QuotedName(table_);
  std::string columns = shape_.rowid_name;
  std::string values = "?1";
  std::string same = "1";
  int parameter = 2;
  for (std::size_t field = 0; field < fields; ++field) {
    if (IsRowidColumn(field)) continue;
    const std::string column = QuotedName(shape_.columns[field]);
    std::string bound = "?";
    bound += std::to_string(parameter++);
    columns.append(", ").append(column);
    values.append(", ").append(bound);
    same.append(" AND ").append(column).append(" IS ").append(bound);
  }
  if (compare) {
    return "SELECT " + same + " FROM " + table + " WHERE " + shape_.rowid_name +
           " = ?1";
  }
  return "INSERT INTO " + table + "(" + columns + ") VALUES(" + values + ")";
}

Result<sqlite3_stmt*> RowInserter::Prepared(Cache& cache, std::size_t fields,
                                            bool compare) {
  auto found = cache.find(fields);
  if (found == cache.end()) {
    Result<Statement> prepared = Prepare(out_, Sql(fields, compare));
    if (!prepared.ok()) return prepared.status();
    found = cache.emplace(fields, std::move(*prepared)).first;
  }
  return found->second.get();
}

// Binds the rowid (none: left as bound) and the fields, and steps once.
Result<bool> RowInserter::Run(sqlite3_stmt* statement,
                              std::optional<std::int64_t> rowid,
                              const std::vector<sqlite3_value*>& fields) {
  sqlite3_reset(statement);
  if (rowid) sqlite3_bind_int64(statement, 1, *rowid);
  int parameter = 2;
  for (std::size_t field = 0; field < fields.size(); ++field) {
    if (IsRowidColumn(field)) continue;
    sqlite3_bind_value(statement, parameter++, fields[field]);
  }
  return Step(statement);
}

}  // namespace dbupgrade::salvage
