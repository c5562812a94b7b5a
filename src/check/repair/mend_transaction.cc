#include "check/repair/mend_transaction.h"

#include <sqlite3.h>

#include "check/inspect/readable_text.h"
#include "common/renumbering.h"

namespace dbupgrade::check {
namespace {

// SQLite finds a savepoint by its name, so the opening, the release and the rollback must all use
// this one.
constexpr char kSavepoint[] = "dbupgrade_step";

}  // namespace

// The message belongs to the connection's latest call, so ask for it before anything else runs
// there.
std::string Reason(sqlite3* connection, int result) {
  return result > 0 ? sqlite3_errmsg(connection) : "not sent";
}

bool TransactionOpen(sqlite3* connection) {
  return sqlite3_get_autocommit(connection) == 0;
}

Status RollBackWhatIsOpen(orvexdb::Database& database, sqlite3* connection) {
  // SQLite refuses a ROLLBACK when no transaction is open, which would be reported as a failure
  // although nothing is left to undo.
  if (!TransactionOpen(connection)) return Status();
  const int result = database.Execute(mend_transaction_text::kRollback);
  if (result == orvexdb::kOk) return Status();
  return Status::Failure(std::string(mend_transaction_text::kRollback) + " (" +
                         Reason(connection, result) + ")");
}

// The component's database as the upgrade's code sees it while the repair
// resumes a run inside its own transaction: a renumbering's transaction
// becomes a savepoint of it, so that what the renumbering undoes is undone
// and the rest stays.  A refusal that was not expected stops the mending:
// nothing more reaches the database.
class MendSender::RunInsideTransaction final
    : public orvexdb::ForwardingDatabase {
 public:
  // expected_refusals: the refusals the plan saw on its view, in order, or
  // null where any refusal is taken as a run takes it.
  RunInsideTransaction(MendSender& sender,
                       const std::vector<RefusedStatement>* expected_refusals,
                       std::vector<std::string>* refused)
      : ForwardingDatabase(sender.database()),
        sender_(sender),
        expected_refusals_(expected_refusals),
        refused_(refused) {}

  // The connection is the repair's: the run neither opens nor closes it.
  int Open(const char*, int, int) override { return orvexdb::kWithheld; }
  void Close() override {}
  int Execute(const char* sql) override;
  int Query(const char* sql, orvexdb::RecordSet** out) override;

 private:
  int Send(const std::string& sql) {
    return sender_.database_.Execute(sql.c_str());
  }

  // A refusal the run reports, as the plan saw it on its view, or one that
  // stops all: another statement, or the same with another result code.
  void Refused(const std::string& sql, int result);

  MendSender& sender_;
  const std::vector<RefusedStatement>* expected_refusals_;
  std::size_t next_expected_ = 0;
  std::vector<std::string>* refused_;
};

int MendSender::RunInsideTransaction::Execute(const char* sql) {
  // A withheld statement does not count as a refusal: it is neither compared with the plan nor
  // added to the refused list.
  if (sql == nullptr || !sender_.MayGoOn().ok()) return orvexdb::kWithheld;
  const std::string text = sql;
  int result = orvexdb::kOk;
  if (text == renumbering_text::kBegin) {
    // SQLite refuses a BEGIN inside an open transaction, but it does nest savepoints.
    result = Send(std::string("SAVEPOINT ") + kSavepoint + ";");
  } else if (text == renumbering_text::kCommit) {
    result = Send(std::string("RELEASE ") + kSavepoint + ";");
  } else if (text == renumbering_text::kRollback) {
    // ROLLBACK TO undoes the work but leaves the savepoint open, so a RELEASE has to follow to
    // remove it.
    result = Send(std::string("ROLLBACK TO ") + kSavepoint + ";");
    if (result == orvexdb::kOk) {
      result = Send(std::string("RELEASE ") + kSavepoint + ";");
    }
  } else {
    result = Send(text);
  }
  // The run's own text is passed on, not the savepoint statement sent in its place, since the
  // plan's refusals are compared by that text.
  if (result != orvexdb::kOk) Refused(text, result);
  return result;
}

int MendSender::RunInsideTransaction::Query(const char* sql,
                                            orvexdb::RecordSet** out) {
  *out = nullptr;
  if (!sender_.MayGoOn().ok()) return orvexdb::kWithheld;
  const int result = sender_.database_.Query(sql, out);
  // Unlike a refusal in Execute, a refused query stops the mending even where any refusal is
  // allowed.
  if (result != orvexdb::kOk) sender_.StopAt(sql, result);
  return result;
}

void MendSender::RunInsideTransaction::Refused(const std::string& sql,
                                               int result) {
  // Refusals must come in the plan's order. With A and B expected, B refused first is compared
  // with A and stops the mending; after both, a third finds next_expected_ at 2, the list's size,
  // and stops it too.
  if (expected_refusals_ != nullptr &&
      (next_expected_ >= expected_refusals_->size() ||
       (*expected_refusals_)[next_expected_] !=
           RefusedStatement{sql, result})) {
    sender_.StopAt(sql, result);
    return;
  }
  ++next_expected_;
  refused_->push_back(sql);
  sender_.LostWith(sql);
}

int MendSender::Gated::Execute(const char* sql) {
  if (gate_) gate_(sql);
  return database_.Execute(sql);
}

int MendSender::Gated::Query(const char* sql, orvexdb::RecordSet** out) {
  if (gate_) gate_(sql);
  return database_.Query(sql, out);
}

// The database and the gate are kept by reference, so both must outlive the sender.
MendSender::MendSender(orvexdb::Database& database, sqlite3* connection,
                       const StatementGate& gate)
    : database_(database, gate), connection_(connection) {}

void MendSender::Stop(const std::string& why) {
  if (stopped_.ok()) stopped_ = Status::Failure(why);
}

void MendSender::StopAt(const std::string& sql, int result) {
  if (!stopped_.ok()) return;
  Stop(ReadableText(sql) + " (" + Reason(connection_, result) + ")");
  // The reason is already set, so this call can only add that the transaction was lost.
  LostWith(sql);
}

void MendSender::LostWith(const std::string& sql) {
  if (TransactionOpen(connection_)) return;
  transaction_lost_ = true;
  Stop(ReadableText(sql) + " (" + sqlite3_errmsg(connection_) + ")");
}

Status MendSender::MayGoOn() {
  // Before Begin has succeeded no open transaction is expected, which is what lets BEGIN itself
  // through.
  if (!stopped_.ok() || !began_ || TransactionOpen(connection_)) {
    return stopped_;
  }
  transaction_lost_ = true;
  Stop(std::string("a read inside the repair's transaction (") +
       sqlite3_errmsg(connection_) + ")");
  return stopped_;
}

Status MendSender::Begin() {
  const Status begun = Send(mend_transaction_text::kBegin);
  began_ = begun.ok();
  return begun;
}

// This has to be the last statement: began_ stays true, so a later Send finds no open transaction
// and is withheld.
Status MendSender::Commit() { return Send(mend_transaction_text::kCommit); }

Status MendSender::RollBack() {
  return RollBackWhatIsOpen(database_, connection_);
}

Status MendSender::Send(const std::string& statement) {
  return Send(statement, [&] { return database_.Execute(statement.c_str()); });
}

Status MendSender::Send(const std::string& statement,
                        const std::function<int()>& send) {
  if (Status open = MayGoOn(); !open.ok()) return open;
  // Set before sending, so a refused statement counts as sent too.
  sent_ = true;
  const int result = send();
  if (result == orvexdb::kOk) return Status();
  StopAt(statement, result);
  return stopped_;
}

ResumedRun MendSender::ResumeRun(const DatabaseDescription& description,
                                 const StoppedRun& run, Refusals refusals,
                                 std::vector<std::string>* refused) {
  QuietConsole console;
  RunInsideTransaction inside(
      *this, refusals == Refusals::kAsPlanned ? &run.refused : nullptr,
      refused);
  sent_ = true;
  ResumedRun resumed{description.resume(inside, run.resume, console), {}};
  if (resumed.upgrade.stopped_at_step.has_value()) {
    // If a refusal stopped the mending during the run, that earlier reason stays.
    Stop("the transaction of step " +
         std::to_string(*resumed.upgrade.stopped_at_step) +
         " could be neither committed nor rolled back");
  }
  resumed.sent = stopped_;
  return resumed;
}

}  // namespace dbupgrade::check
