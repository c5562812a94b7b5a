// A run of the upgrade tried on a view of a folder, watched statement by
// statement.  The trials that search where a run stopped and from where a
// run would end as the repair left things each stop watching at a moment
// of their own: once it comes, nothing more of the run reaches the view,
// since the rest of that trial would tell no more.
#ifndef DBUPGRADE_CHECK_PLAN_WATCHED_RUN_H_
#define DBUPGRADE_CHECK_PLAN_WATCHED_RUN_H_

#include <cstddef>
#include <optional>
#include <string>

#include "check/inspect/catalogue_effects.h"
#include "component/forwarding_database.h"
#include "component/sqlite_database.h"

struct sqlite3;

namespace dbupgrade::check {

class WatchedDatabase : public orvexdb::ForwardingDatabase {
 public:
  // database: behind the watcher, and kept by its owner (it may be a
  // member of the derived class); the run follows the catalogue from
  // first_entry on.
  WatchedDatabase(orvexdb::SqliteDatabase& database,
                  const CatalogueEffects& effects, std::size_t first_entry)
      : ForwardingDatabase(database),
        database_(database),
        follower_(effects, first_entry) {}

  // Whether the moment came: the run was withheld from then on.
  bool seen_enough() const { return seen_enough_; }

  int Execute(const char* sql) final;
  int Query(const char* sql, orvexdb::RecordSet** out) final;

 protected:
  ~WatchedDatabase() = default;

  // After a statement went to the view with this result; at: where it
  // stands in the catalogue, if it is one of its statements.
  virtual bool EnoughAfter(const std::string& sql, int result,
                           const std::optional<StatementAt>& at) = 0;
  // Before a query goes to the view.
  virtual bool EnoughBefore(const std::string& /*query*/) { return false; }
  // A query the view refused.
  virtual void QueryRefused(const std::string& /*query*/, int /*result*/) {}

  orvexdb::SqliteDatabase& database() const { return database_; }
  sqlite3* connection() const { return database_.connection(); }

 private:
  orvexdb::SqliteDatabase& database_;
  RunFollower follower_;
  bool seen_enough_ = false;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_PLAN_WATCHED_RUN_H_
