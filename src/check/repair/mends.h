// The repair's work on one database, and what the check tries on its
// private view with the same code.
//
// First the rest of a stopped run, from the statement it stopped before,
// through the upgrade's own code, so that what it sends is what the run
// would have sent.  Then the mends of what runs did twice or a refused write
// left undone, each one only where the database shows its need: tables,
// columns and rows a step makes that are missing (made with that step's
// statement), renames and deletions whose rows are still there (sent
// again), lists renumbered twice or not at all (laid out as one run lays
// them out), rows held twice (the later copies deleted), and the version.
// All of it in one transaction, which is committed only when the check,
// run again inside it, finds nothing left that it set out to mend.
#ifndef DBUPGRADE_CHECK_REPAIR_MENDS_H_
#define DBUPGRADE_CHECK_REPAIR_MENDS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/inspect/report.h"
#include "check/plan/stopped_run.h"
#include "check/repair/mend_transaction.h"
#include "orvexdb/orvexdb.h"
#include "platform/status.h"

struct sqlite3;

namespace dbupgrade::check {

struct Mend {
  enum class Kind : std::uint8_t {
    kCreateTable,
    kAddColumn,
    kDeleteCopy,
    kMoveColumn,
    kStoreVersion,
    kFinishRun,
    kInsertRow,
    kRename,
    kDeleteRows,
    kReorderColumn,
  };
  friend constexpr const char* NameOf(Kind kind) {
    switch (kind) {
      case Kind::kCreateTable: return "create_table";
      case Kind::kAddColumn: return "add_column";
      case Kind::kDeleteCopy: return "delete_copy";
      case Kind::kMoveColumn: return "move_column";
      case Kind::kStoreVersion: return "store_version";
      case Kind::kFinishRun: return "finish_run";
      case Kind::kInsertRow: return "insert_row";
      case Kind::kRename: return "rename";
      case Kind::kDeleteRows: return "delete_rows";
      case Kind::kReorderColumn: return "reorder_column";
    }
    return "";
  }
  Kind kind;
  std::string description;  // UTF-8, for the report
  bool done = false;        // the database accepted its statements
};

enum class MendState : std::uint8_t {
  kCommitted,
  // The check, run again inside the transaction, still found something
  // (`left`), and the transaction was rolled back.
  kLeftSomething,
  // The database refused a statement unexpectedly (`refusal`); mending
  // stopped there and rolled back what was open.
  kRefused,
  // The same, and the database ended the transaction itself with the
  // refusal (a full disk, an I/O error): what was sent before is undone,
  // and nothing was sent after.
  kTransactionLost,
};

struct MendOutcome {
  MendState state = MendState::kCommitted;
  // kRefused, kTransactionLost: what the database refused, with SQLite's
  // reason.
  Status refusal;
  // kLeftSomething: what the check still finds, each in UTF-8; nothing
  // otherwise.
  std::vector<std::string> left;
  // The statements the resumed run was refused, as a run reports them.
  std::vector<std::string> run_refused;
  std::vector<Mend> mends;
};

// What is left in words: each thing the check still finds, one after
// another; empty where nothing is.
std::string LeftInWords(const std::vector<std::string>& left);

// Resumes the run and mends one open database in one transaction of its
// own, with the database's triggers kept from firing, so that nothing but
// what the mends name changes; the connection's setting is given back
// afterwards.  Statements go through `database`, which is the component's
// database on `connection` (or stands in front of it); the check reads the
// state through the connection itself.  run: the rest of a stopped run to
// send first, if any.
MendOutcome MendDatabase(orvexdb::Database& database, sqlite3* connection,
                         const KnownDatabase& known, const StoppedRun* run,
                         Refusals refusals, const StatementGate& gate);

// Whether anything is to be done: a run to resume, or a mend.
bool NeedsMending(const DatabaseReport& report, const StoppedRun* run);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_MENDS_H_
