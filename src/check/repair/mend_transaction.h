// The one transaction that the repair's mends of a database are made in:
// how it begins, commits and rolls back, where it stops at a refusal or at
// a transaction the database ended by itself, and how a resumed run's own
// transactions become savepoints of it.
#ifndef DBUPGRADE_CHECK_REPAIR_MEND_TRANSACTION_H_
#define DBUPGRADE_CHECK_REPAIR_MEND_TRANSACTION_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check/plan/stopped_run.h"
#include "component/forwarding_database.h"
#include "orvexdb/orvexdb.h"

struct sqlite3;

namespace dbupgrade::check {

namespace mend_transaction_text {
inline constexpr const char* kBegin = "BEGIN IMMEDIATE;";
inline constexpr const char* kCommit = "COMMIT;";
inline constexpr const char* kRollback = "ROLLBACK;";
}  // namespace mend_transaction_text

// SQLite's reason for the last refusal on the connection; a code of the
// component's own (below 0) means the statement was never sent.
std::string Reason(sqlite3* connection, int result);

// Whether the database still holds the transaction that the mending began.
// SQLite ends it by itself on some refusals (a full disk, an I/O error, no
// memory), and everything sent after that would take effect on its own.
bool TransactionOpen(sqlite3* connection);

// Where the mending stops: the statement that ended it and why.
struct Stop {
  std::optional<std::string>* refusal;
  bool* transaction_lost;
  sqlite3* connection;

  bool stopped() const { return refusal->has_value(); }

  // Ends the mending at a refused statement.
  void At(const std::string& sql, int result);

  // Before each statement: a transaction that SQLite ended since the last
  // one, at a read whose error no statement reports (an I/O error while a
  // list's rows are read), ends the mending, since whatever is sent now
  // would take effect on its own.  True when nothing more may be sent.
  bool EndedBeforeTheNext();

  // After any refusal, expected or not: a transaction the database ended
  // ends the mending too.
  void LostWith(const std::string& sql);
};

// Rolls back what is still open on the connection, through `database`.
// SQLite itself ends the transaction on some failures (a full disk, an I/O
// error), so its own connection is asked first.  The refusal, if the
// rollback was refused.
std::optional<std::string> RollBackWhatIsOpen(orvexdb::Database& database,
                                              sqlite3* connection);

// The component's database as the upgrade's code sees it while the repair
// resumes a run inside its own transaction: a renumbering's transaction
// becomes a savepoint of it, so that what the renumbering undoes is undone
// and the rest stays.  A refusal that was not expected stops it: nothing
// more reaches the database.
class RunInsideTransaction final : public orvexdb::ForwardingDatabase {
 public:
  // expected_refusals: the refusals the plan saw on its view, in order, or
  // null where any refusal is taken as a run takes it.
  RunInsideTransaction(orvexdb::Database& database,
                       const std::vector<RefusedStatement>* expected_refusals,
                       std::vector<std::string>* refused, Stop stop)
      : ForwardingDatabase(database),
        database_(database),
        expected_refusals_(expected_refusals),
        refused_(refused),
        stop_(stop) {}

  // The connection is the repair's: the run neither opens nor closes it.
  int Open(const char*, int, int) override { return orvexdb::kWithheld; }
  void Close() override {}
  int Execute(const char* sql) override;
  int Query(const char* sql, orvexdb::RecordSet** out) override;

 private:
  int Send(const std::string& sql) { return database_.Execute(sql.c_str()); }

  // A refusal the run reports, as the plan saw it on its view, or one that
  // stops all: another statement, or the same with another result code.
  void Refused(const std::string& sql, int result);

  orvexdb::Database& database_;
  const std::vector<RefusedStatement>* expected_refusals_;
  std::size_t next_expected_ = 0;
  std::vector<std::string>* refused_;
  Stop stop_;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_MEND_TRANSACTION_H_
