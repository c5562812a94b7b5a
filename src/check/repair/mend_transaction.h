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

// Rolls back what is still open on the connection, through `database`.
// SQLite itself ends the transaction on some failures (a full disk, an I/O
// error), so its own connection is asked first.  A failure names the
// refused rollback.
Status RollBackWhatIsOpen(orvexdb::Database& database, sqlite3* connection);

// What the rest of a stopped run did: the upgrade's account of it, and
// fine, or why the mending stopped in it.
struct ResumedRun {
  DatabaseUpgrade upgrade;
  Status sent;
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

  // Each of these answers with fine, or with why the mending stopped: the
  // statement the database refused and SQLite's reason, or a reason of its
  // own.  Once it has stopped, nothing more is sent, and each answers with
  // that first reason.

  // Begins the transaction that every mend is made in.
  Status Begin();
  // Commits it.
  Status Commit();
  // Sends one statement.
  Status Send(const std::string& statement);
  // The same for a statement that `send` sends.  Once the transaction has
  // begun, nothing is sent outside it: a read in between (the check inside
  // it) may have met an error with which SQLite ended it.
  Status Send(const std::string& statement, const std::function<int()>& send);
  // The rest of a stopped run, through the upgrade's own code; `refused`
  // gets what it was refused, as a run reports it.
  ResumedRun ResumeRun(const DatabaseDescription& description,
                       const StoppedRun& run, Refusals refusals,
                       std::vector<std::string>* refused);

  // Rolls back what is still open: fine, or the refused rollback.
  Status RollBack();

  // Whether the database ended the repair's transaction where the mending
  // stopped.
  bool transaction_lost() const { return transaction_lost_; }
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

  // The database as a resumed run sees it (in mend_transaction.cc).
  class RunInsideTransaction;

  // Ends the mending for a reason of its own, unless it ended before.
  void Stop(const std::string& why);
  // Ends the mending at a refused statement.
  void StopAt(const std::string& sql, int result);
  // After any refusal, expected or not: a transaction the database ended
  // ends the mending too.
  void LostWith(const std::string& sql);
  // Fine when the next statement may be sent.  Not once the mending has
  // stopped; nor, once the transaction has begun, when SQLite ended it
  // since the last statement, at a read whose error no statement reports
  // (an I/O error while a list's rows are read), since whatever is sent
  // now would take effect on its own: that ends the mending.
  Status MayGoOn();

  Gated database_;
  sqlite3* connection_;
  // Fine until the mending stops; then what stopped it.
  Status stopped_;
  bool transaction_lost_ = false;
  bool began_ = false;
  bool sent_ = true;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_MEND_TRANSACTION_H_
