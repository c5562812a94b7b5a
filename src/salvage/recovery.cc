#include "salvage/recovery.h"

#include <sqlite3recover.h>

#include <memory>

#include "salvage/salvage.h"

namespace dbupgrade::salvage {
namespace {

struct RecoveryFinisher {
  void operator()(sqlite3_recover* recovery) const {
    sqlite3_recover_finish(recovery);
  }
};

// The recovery opens its output as a URI; a plain path is taken as one
// only when it begins with "file:".
std::string OutputName(const std::string& out) {
  return out.starts_with("file:") ? "./" + out : out;
}

}  // namespace

Status RecoverInto(sqlite3* damaged, const std::string& out) {
  const std::string output = OutputName(out);
  std::unique_ptr<sqlite3_recover, RecoveryFinisher> recovery(
      sqlite3_recover_init(damaged, "main", output.c_str()));
  if (recovery == nullptr) return Status::Failure("out of memory");
  // As the sqlite3 shell's .recover: pages on the freelist are left alone
  // (they hold deleted rows), rowids are kept.
  sqlite3_recover_config(recovery.get(), SQLITE_RECOVER_LOST_AND_FOUND,
                         const_cast<char*>(kLostAndFound));
  if (sqlite3_recover_run(recovery.get()) == SQLITE_OK) return Status();
  const char* why = sqlite3_recover_errmsg(recovery.get());
  return Status::Failure(
      why != nullptr ? why
                     : sqlite3_errstr(sqlite3_recover_errcode(recovery.get())));
}

}  // namespace dbupgrade::salvage
