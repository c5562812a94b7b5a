/*
 * Keeps a series of statements inside one open SQLite transaction and ends it at the first refusal
 * that was not expected. RunInsideTransaction asks Stop before each statement and reports refusals
 * to it afterwards; once Stop holds a refusal, later calls return kWithheld without reaching the
 * database. Stop writes through pointers, so its copies share one refusal and one lost flag.
 */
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

void Stop::At(const std::string& sql, int result) {
  if (stopped()) return;
  *refusal = ReadableText(sql) + " (" + Reason(connection, result) + ")";
  // The refusal is already set here, so this only raises the lost flag if SQLite has ended the
  // transaction as well.
  LostWith(sql);
}

bool Stop::EndedBeforeTheNext() {
  if (stopped()) return true;
  if (TransactionOpen(connection)) return false;
  *transaction_lost = true;
  *refusal = std::string("a read inside the repair's transaction (") +
             sqlite3_errmsg(connection) + ")";
  return true;
}

void Stop::LostWith(const std::string& sql) {
  if (TransactionOpen(connection)) return;
  *transaction_lost = true;
  if (!stopped()) {
    *refusal = ReadableText(sql) + " (" + sqlite3_errmsg(connection) + ")";
  }
}

std::optional<std::string> RollBackWhatIsOpen(orvexdb::Database& database,
                                              sqlite3* connection) {
  // A ROLLBACK with no transaction open would itself be refused.
  if (!TransactionOpen(connection)) return std::nullopt;
  const int result = database.Execute(mend_transaction_text::kRollback);
  if (result == orvexdb::kOk) return std::nullopt;
  return std::string(mend_transaction_text::kRollback) + " (" +
         Reason(connection, result) + ")";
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
    // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it.
    if (result == orvexdb::kOk) {
      result = Send(std::string("RELEASE ") + kSavepoint + ";");
    }
  } else {
    result = Send(text);
  }
  // Passes on the text the caller sent, not the savepoint statement sent in its place, because the
  // expected refusals are matched against that text.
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
  // Refusals must come in the expected order: with two expected, a third finds next_expected_ at 2
  // and stops the run.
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

}  // namespace dbupgrade::check
