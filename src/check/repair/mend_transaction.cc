#include "check/repair/mend_transaction.h"

#include <sqlite3.h>

#include "check/inspect/readable_text.h"
#include "common/renumbering.h"

namespace dbupgrade::check {
namespace {

constexpr char kSavepoint[] = "dbupgrade_step";

}  // namespace

std::string Reason(sqlite3* connection, int result) {
  return result > 0 ? sqlite3_errmsg(connection) : "not sent";
}

bool TransactionOpen(sqlite3* connection) {
  return sqlite3_get_autocommit(connection) == 0;
}

void MendStop::Because(const std::string& why) {
  if (!stopped()) reason_ = Status::Failure(why);
}

void MendStop::At(const std::string& sql, int result) {
  if (stopped()) return;
  Because(ReadableText(sql) + " (" + Reason(connection_, result) + ")");
  LostWith(sql);
}

bool MendStop::EndedBeforeTheNext() {
  if (stopped()) return true;
  if (TransactionOpen(connection_)) return false;
  transaction_lost_ = true;
  Because(std::string("a read inside the repair's transaction (") +
          sqlite3_errmsg(connection_) + ")");
  return true;
}

void MendStop::LostWith(const std::string& sql) {
  if (TransactionOpen(connection_)) return;
  transaction_lost_ = true;
  Because(ReadableText(sql) + " (" + sqlite3_errmsg(connection_) + ")");
}

Status RollBackWhatIsOpen(orvexdb::Database& database, sqlite3* connection) {
  if (!TransactionOpen(connection)) return Status();
  const int result = database.Execute(mend_transaction_text::kRollback);
  if (result == orvexdb::kOk) return Status();
  return Status::Failure(std::string(mend_transaction_text::kRollback) + " (" +
                         Reason(connection, result) + ")");
}

int RunInsideTransaction::Execute(const char* sql) {
  if (sql == nullptr || stop_.EndedBeforeTheNext()) return orvexdb::kWithheld;
  const std::string text = sql;
  int result = orvexdb::kOk;
  if (text == renumbering_text::kBegin) {
    result = Send(std::string("SAVEPOINT ") + kSavepoint + ";");
  } else if (text == renumbering_text::kCommit) {
    result = Send(std::string("RELEASE ") + kSavepoint + ";");
  } else if (text == renumbering_text::kRollback) {
    result = Send(std::string("ROLLBACK TO ") + kSavepoint + ";");
    if (result == orvexdb::kOk) {
      result = Send(std::string("RELEASE ") + kSavepoint + ";");
    }
  } else {
    result = Send(text);
  }
  if (result != orvexdb::kOk) Refused(text, result);
  return result;
}

int RunInsideTransaction::Query(const char* sql, orvexdb::RecordSet** out) {
  *out = nullptr;
  if (stop_.EndedBeforeTheNext()) return orvexdb::kWithheld;
  const int result = database_.Query(sql, out);
  if (result != orvexdb::kOk) stop_.At(sql, result);
  return result;
}

void RunInsideTransaction::Refused(const std::string& sql, int result) {
  if (expected_refusals_ != nullptr &&
      (next_expected_ >= expected_refusals_->size() ||
       (*expected_refusals_)[next_expected_] !=
           RefusedStatement{sql, result})) {
    stop_.At(sql, result);
    return;
  }
  ++next_expected_;
  refused_->push_back(sql);
  stop_.LostWith(sql);
}

int MendSender::Gated::Execute(const char* sql) {
  if (gate_) gate_(sql);
  return database_.Execute(sql);
}

int MendSender::Gated::Query(const char* sql, orvexdb::RecordSet** out) {
  if (gate_) gate_(sql);
  return database_.Query(sql, out);
}

MendSender::MendSender(orvexdb::Database& database, sqlite3* connection,
                       const StatementGate& gate)
    : database_(database, gate), connection_(connection), stop_(connection) {}

bool MendSender::Begin() {
  began_ = Send(mend_transaction_text::kBegin);
  return began_;
}

bool MendSender::Commit() { return Send(mend_transaction_text::kCommit); }

void MendSender::RollBack() {
  if (const Status rolled_back = RollBackWhatIsOpen(database_, connection_);
      !rolled_back.ok()) {
    stop_.Because(rolled_back.why());
  }
}

bool MendSender::Send(const std::string& statement) {
  return Send(statement, [&] { return database_.Execute(statement.c_str()); });
}

bool MendSender::Send(const std::string& statement,
                      const std::function<int()>& send) {
  if (stop_.stopped() || (began_ && stop_.EndedBeforeTheNext())) return false;
  sent_ = true;
  const int result = send();
  if (result == orvexdb::kOk) return true;
  stop_.At(statement, result);
  return false;
}

DatabaseUpgrade MendSender::ResumeRun(const DatabaseDescription& description,
                                      const StoppedRun& run, Refusals refusals,
                                      std::vector<std::string>* refused) {
  QuietConsole console;
  RunInsideTransaction inside(
      database_, refusals == Refusals::kAsPlanned ? &run.refused : nullptr,
      refused, stop_);
  sent_ = true;
  const DatabaseUpgrade upgrade = description.resume(inside, run.resume, console);
  if (upgrade.stopped_at_step.has_value()) {
    stop_.Because("the transaction of step " +
                  std::to_string(*upgrade.stopped_at_step) +
                  " could be neither committed nor rolled back");
  }
  return upgrade;
}

}  // namespace dbupgrade::check
