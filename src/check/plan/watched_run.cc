/*
 * Forwards calls to the database until a hook has seen enough, then answers kWithheld without
 * sending them.
 */
#include "check/plan/watched_run.h"

namespace dbupgrade::check {

int WatchedDatabase::Execute(const char* sql) {
  if (seen_enough_) return orvexdb::kWithheld;
  const int result = database_.Execute(sql);
  // The follower is told of refused statements too, as they also have a place in the catalogue.
  seen_enough_ = EnoughAfter(sql, result, follower_.Sent(sql));
  return result;
}

int WatchedDatabase::Query(const char* sql, orvexdb::RecordSet** out) {
  *out = nullptr;
  if (seen_enough_) return orvexdb::kWithheld;
  if (EnoughBefore(sql)) {
    seen_enough_ = true;
    return orvexdb::kWithheld;
  }
  const int result = database_.Query(sql, out);
  if (result != orvexdb::kOk) QueryRefused(sql, result);
  return result;
}

}  // namespace dbupgrade::check
