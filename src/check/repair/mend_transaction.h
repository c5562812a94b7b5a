// The one transaction that the repair's mends of a database are made in:
// how it begins, commits and rolls back, where it stops at a refusal or at
// a transaction the database ended by itself, and how a resumed run's own
// transactions become savepoints of it.
#ifndef DBUPGRADE_CHECK_REPAIR_MEND_TRANSACTION_H_
#define DBUPGRADE_CHECK_REPAIR_MEND_TRANSACTION_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/plan/stopped_run.h"
#include "common/database_description.h"
#include "component/forwarding_database.h"
#include "orvexdb/orvexdb.h"
#include "platform/status.h"

struct sqlite3;

namespace dbupgrade::check {

// Called before each statement that the mends send: a test uses it to end
// the process at a chosen point.
using StatementGate = std::function<void(const std::string& statement)>;

// How the rest of a stopped run is taken: with the refusals the plan saw
// on its view, any other refusal, or one with another result code, ends
// the mending; without them, the run goes on as a run does.
enum class Refusals : std::uint8_t { kAsPlanned, kAny };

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

// Where the mending stops: the statement that ended it and why, and
// whether the database ended the repair's transaction with it.
class MendStop {
 public:
  explicit MendStop(sqlite3* connection) : connection_(connection) {}

  bool stopped() const { return !reason_.ok(); }
  // Fine until the mending stops; then what stopped it.
  const Status& reason() const { return reason_; }
  bool transaction_lost() const { return transaction_lost_; }

  // Ends the mending for a reason of its own, unless it ended before.
  void Because(const std::string& why);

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

 private:
  sqlite3* connection_;
  Status reason_;
  bool transaction_lost_ = false;
};

// Rolls back what is still open on the connection, through `database`.
// SQLite itself ends the transaction on some failures (a full disk, an I/O
// error), so its own connection is asked first.  A failure names the
// refused rollback.
Status RollBackWhatIsOpen(orvexdb::Database& database, sqlite3* connection);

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
                       std::vector<std::string>* refused, MendStop& stop)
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
  MendStop& stop_;
};

// Sends the mending's statements, all inside its one transaction: each
// through the gate, none after the first the database refuses or after the
// database ended the transaction, and the rest of a stopped run as the
// upgrade sends it, its own transactions made savepoints.
class MendSender {
 public:
  // database: the component's database on `connection`, or one in front
  // of it.
  MendSender(orvexdb::Database& database, sqlite3* connection,
             const StatementGate& gate);

  // Begins the transaction that every mend is made in.
  bool Begin();
  // Commits it.
  bool Commit();
  // Rolls back what is still open; a refused rollback is where the
  // mending stopped, unless it had stopped before.
  void RollBack();

  // Sends one statement.  The first one the database refuses ends the
  // mending: nothing is sent after it.
  bool Send(const std::string& statement);
  // The same for a statement that `send` sends.  Once the transaction has
  // begun, nothing is sent outside it: a read in between (the check inside
  // it) may have met an error with which SQLite ended it.
  bool Send(const std::string& statement, const std::function<int()>& send);

  // The rest of a stopped run, through the upgrade's own code; `refused`
  // gets what it was refused, as a run reports it.
  DatabaseUpgrade ResumeRun(const DatabaseDescription& description,
                            const StoppedRun& run, Refusals refusals,
                            std::vector<std::string>* refused);

  MendStop& stop() { return stop_; }
  const MendStop& stop() const { return stop_; }
  // Whether anything was sent since this was asked last.
  bool SentSinceAsked() { return std::exchange(sent_, false); }
  orvexdb::Database& database() { return database_; }

 private:
  // The database with the gate in front of it: every statement the
  // mending sends, its own and those of a resumed run, passes it first.
  class Gated final : public orvexdb::ForwardingDatabase {
   public:
    Gated(orvexdb::Database& database, const StatementGate& gate)
        : ForwardingDatabase(database), database_(database), gate_(gate) {}
    int Execute(const char* sql) override;
    int Query(const char* sql, orvexdb::RecordSet** out) override;

   private:
    orvexdb::Database& database_;
    const StatementGate& gate_;
  };

  Gated database_;
  sqlite3* connection_;
  MendStop stop_;
  bool began_ = false;
  bool sent_ = true;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_MEND_TRANSACTION_H_
