#include "check/repair/mends.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <set>

#include "check/inspect/findings.h"
#include "check/inspect/readable_text.h"
#include "check/inspect/sql_rows.h"
#include "common/format.h"
#include "common/renumbering.h"
#include "common/version_table.h"
#include "component/forwarding_database.h"
#include "component/sqlite_database.h"

namespace dbupgrade::check {
namespace {

constexpr char kSavepoint[] = "dbupgrade_step";

// SQLite's reason for the last refusal on the connection; a code of the
// component's own (below 0) means the statement was never sent.
std::string Reason(sqlite3* connection, int result) {
  return result > 0 ? sqlite3_errmsg(connection) : "not sent";
}

// Whether the database still holds the transaction that the mending began.
// SQLite ends it by itself on some refusals (a full disk, an I/O error, no
// memory), and everything sent after that would take effect on its own.
bool TransactionOpen(sqlite3* connection) {
  return sqlite3_get_autocommit(connection) == 0;
}

// Where the mending stops: the statement that ended it and why.
struct Stop {
  std::optional<std::string>* refusal;
  bool* transaction_lost;
  sqlite3* connection;

  bool stopped() const { return refusal->has_value(); }

  // Ends the mending at a refused statement.
  void At(const std::string& sql, int result) {
    if (stopped()) return;
    *refusal = ReadableText(sql) + " (" + Reason(connection, result) + ")";
    LostWith(sql);
  }

  // Before each statement: a transaction that SQLite ended since the last
  // one, at a read whose error no statement reports (an I/O error while a
  // list's rows are read), ends the mending, since whatever is sent now
  // would take effect on its own.  True when nothing more may be sent.
  bool EndedBeforeTheNext() {
    if (stopped()) return true;
    if (TransactionOpen(connection)) return false;
    *transaction_lost = true;
    *refusal = std::string("a read inside the repair's transaction (") +
               sqlite3_errmsg(connection) + ")";
    return true;
  }

  // After any refusal, expected or not: a transaction the database ended
  // ends the mending too.
  void LostWith(const std::string& sql) {
    if (TransactionOpen(connection)) return;
    *transaction_lost = true;
    if (!stopped()) {
      *refusal = ReadableText(sql) + " (" +
                 sqlite3_errmsg(connection) + ")";
    }
  }
};

// The database with the gate in front of it: every statement the mending
// sends, its own and those of a resumed run, passes the gate first.
class GatedDatabase final : public orvexdb::ForwardingDatabase {
 public:
  GatedDatabase(orvexdb::Database& database, const StatementGate& gate)
      : ForwardingDatabase(database), database_(database), gate_(gate) {}

  int Execute(const char* sql) override {
    if (gate_) gate_(sql);
    return database_.Execute(sql);
  }
  int Query(const char* sql, orvexdb::RecordSet** out) override {
    if (gate_) gate_(sql);
    return database_.Query(sql, out);
  }

 private:
  orvexdb::Database& database_;
  const StatementGate& gate_;
};

// The component's database as the upgrade's code sees it while the repair
// resumes a run inside its own transaction: a renumbering's transaction
// becomes a savepoint of it, so that what the renumbering undoes is undone
// and the rest stays.  A refusal that was not expected stops it: nothing
// more reaches the database.
class RunInsideTransaction final : public orvexdb::ForwardingDatabase {
 public:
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
  int Execute(const char* sql) override {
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
  int Query(const char* sql, orvexdb::RecordSet** out) override {
    *out = nullptr;
    if (stop_.EndedBeforeTheNext()) return orvexdb::kWithheld;
    const int result = database_.Query(sql, out);
    if (result != orvexdb::kOk) stop_.At(sql, result);
    return result;
  }

 private:
  int Send(const std::string& sql) { return database_.Execute(sql.c_str()); }

  // A refusal the run reports, as the plan saw it on its view, or one that
  // stops all: another statement, or the same with another result code.
  void Refused(const std::string& sql, int result) {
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

  orvexdb::Database& database_;
  const std::vector<RefusedStatement>* expected_refusals_;
  std::size_t next_expected_ = 0;
  std::vector<std::string>* refused_;
  Stop stop_;
};

// The remedies of the kinds of finding, each once, in the order they are
// made.
std::vector<Remedy> RemediesInOrder() {
  std::set<Remedy> remedies;
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.remedy != Remedy::kNone) remedies.insert(kind.remedy);
  }
  return {remedies.begin(), remedies.end()};
}

std::string StepText(std::int32_t step) {
  return "the statement of step " + std::to_string(step);
}

// How far the mending got: where it stopped, if it did, and what it did.
struct Progress {
  std::optional<std::string> refusal;
  bool transaction_lost = false;
  std::vector<std::string> run_refused;
  std::vector<Mend> mends;
};

class Mender {
 public:
  Mender(orvexdb::Database& database, sqlite3* connection,
         const DatabaseDescription& description, const ExpectedState& expected,
         const StatementGate& gate, Progress* progress)
      : database_(database, gate),
        connection_(connection),
        description_(description),
        expected_(expected),
        progress_(progress) {}

  // The check of the database as it is now: read again only after a
  // statement was sent.
  const DatabaseReport& Inspect() {
    if (!read_.has_value() || sent_since_read_) {
      read_ = InspectDatabase(connection_, description_, expected_);
      sent_since_read_ = false;
    }
    return *read_;
  }

  bool stopped() const { return progress_->refusal.has_value(); }

  // Sends one statement of its own.  The first one the database refuses
  // ends the mending: nothing is sent after it.
  bool Send(const std::string& statement) {
    return Send(statement, [&] { return database_.Execute(statement.c_str()); });
  }
  // The same for a statement that `send` sends.  Once the transaction has
  // begun, nothing is sent outside it: a read in between (the check inside
  // it) may have met an error with which SQLite ended it.
  bool Send(const std::string& statement, const std::function<int()>& send) {
    if (stopped() || (began_ && StopAt().EndedBeforeTheNext())) return false;
    sent_since_read_ = true;
    const int result = send();
    if (result == orvexdb::kOk) return true;
    StopAt().At(statement, result);
    return false;
  }

  // Begins the transaction that every mend is made in.
  bool Begin() {
    began_ = Send("BEGIN IMMEDIATE;");
    return began_;
  }

  void Record(Mend::Kind kind, std::string description, bool done) {
    progress_->mends.push_back({kind, std::move(description), done});
  }

  // The rest of a stopped run, through the upgrade's own code.
  void ResumeRun(const StoppedRun& run, Refusals refusals) {
    QuietConsole console;
    RunInsideTransaction inside(
        database_, refusals == Refusals::kAsPlanned ? &run.refused : nullptr,
        &progress_->run_refused, StopAt());
    sent_since_read_ = true;
    const DatabaseUpgrade upgrade = description_.resume(inside, run.resume, console);
    const bool version_only =
        run.resume.version_table == ResumePoint::VersionTable::kThere &&
        run.resume.first_entry >= description_.catalogue.size();
    std::string text =
        version_only
            ? "stored version " + std::to_string(description_.target_version) +
                  " with the upgrade's own statement, as the last run did not"
        : run.Untouched() ? std::string("ran its upgrade, which the stopped run "
                                  "did not reach")
                    : "finished the stopped run from " +
                          DescribeResumePoint(description_, run.resume);
    if (!upgrade.refused.empty()) {
      text += "; it was refused " + std::to_string(upgrade.refused.size()) +
              " statements, as a run is";
    }
    if (upgrade.stopped_at_step.has_value() && !stopped()) {
      progress_->refusal = "the transaction of step " +
                          std::to_string(*upgrade.stopped_at_step) +
                          " could be neither committed nor rolled back";
    }
    Record(Mend::Kind::kFinishRun, text, !stopped());
  }

  // Each kind of mend on the database as the ones before left it; the
  // version last, once nothing it expects is missing.
  void Mend() {
    for (const Remedy remedy : RemediesInOrder()) {
      (this->*MendFor(remedy))(Inspect());
      if (stopped()) return;
    }
    version_meant_ = StoreVersion(Inspect());
  }

  bool version_meant() const { return version_meant_; }

  // Rolls back what is still open.  SQLite itself ends the transaction on
  // some failures (a full disk, an I/O error), so its own connection is
  // asked first.
  void RollBackWhatIsOpen() {
    if (!TransactionOpen(connection_)) return;
    const int result = database_.Execute("ROLLBACK;");
    if (result != orvexdb::kOk && !stopped()) {
      progress_->refusal =
          "ROLLBACK; (" + Reason(connection_, result) + ")";
    }
  }

 private:
  using MendOf = void (Mender::*)(const DatabaseReport& now);

  // The mend that answers a kind of finding.
  static MendOf MendFor(Remedy remedy) {
    switch (remedy) {
      case Remedy::kMakeWithItsStatement:
        return &Mender::CreateMissingSchema;
      case Remedy::kPutColumnsInOrder:
        return &Mender::PutColumnsInOrder;
      case Remedy::kInsertWithItsStatement:
        return &Mender::InsertMissingRows;
      case Remedy::kSendItsStatementAgain:
        return &Mender::RedoStatements;
      case Remedy::kLayOutAsOneRun:
        return &Mender::PlaceListColumns;
      case Remedy::kDeleteLaterCopies:
        return &Mender::DeleteCopies;
      case Remedy::kSeparatePositions:
        return &Mender::SeparatePositions;
      case Remedy::kNone:
        break;
    }
    return &Mender::LeaveAsItIs;
  }

  void LeaveAsItIs(const DatabaseReport& /*now*/) {}

  Stop StopAt() {
    return {&progress_->refusal, &progress_->transaction_lost, connection_};
  }

  // Tables and columns in the order the catalogue makes them, each with the
  // statement of its step.
  void CreateMissingSchema(const DatabaseReport& now) {
    std::set<StatementAt> places;
    for (const ExpectedTable& table : now.missing_tables) places.insert(table.at);
    for (const ExpectedColumn& column : now.missing_columns) {
      places.insert(column.at);
    }
    for (const StatementAt& place : places) {
      for (const ExpectedTable& table : now.missing_tables) {
        if (table.at != place) continue;
        Record(Mend::Kind::kCreateTable,
               "created table " + table.table + " with " + StepText(table.step),
               Send(table.statement));
      }
      for (const ExpectedColumn& column : now.missing_columns) {
        if (column.at != place) continue;
        Record(Mend::Kind::kAddColumn,
               "added column " + column.table + "." + column.column +
                   " with " + StepText(column.step),
               Send(column.statement));
      }
    }
  }

  // A column added late stands last in its table, behind columns that
  // later steps added.  One run adds them in the catalogue's order, and a
  // client that inserts rows by position relies on that order, so from the
  // first column out of place on, each is moved to the end in the
  // catalogue's order, with its values: taken aside, the column dropped
  // and added again with its step's statement, the values put back.
  void PutColumnsInOrder(const DatabaseReport& /*now*/) {
    std::set<std::string> tables;
    for (const ExpectedColumn& table : expected_.columns) {
      if (!tables.insert(LowerCase(table.table)).second) continue;
      for (const std::string& name :
           ColumnsOutOfOrder(connection_, table.table, expected_)) {
        const auto column = std::find_if(
            expected_.columns.begin(), expected_.columns.end(),
            [&](const ExpectedColumn& c) {
              return LowerCase(c.table) == LowerCase(table.table) &&
                     LowerCase(c.column) == name;
            });
        if (!MoveToTheEnd(*column)) return;
      }
    }
  }

  bool MoveToTheEnd(const ExpectedColumn& column) {
    const std::string table = QuotedName(column.table);
    const std::string name = QuotedName(column.column);
    const bool moved =
        Send("CREATE TEMP TABLE dbupgrade_kept(r INTEGER PRIMARY KEY, v);") &&
        Send("INSERT INTO dbupgrade_kept SELECT rowid, " + name + " FROM " +
             table + ";") &&
        Send("ALTER TABLE " + table + " DROP COLUMN " + name + ";") &&
        Send(column.statement) &&
        Send("UPDATE " + table + " SET " + name +
             " = (SELECT v FROM dbupgrade_kept WHERE r = " + table +
             ".rowid);") &&
        Send("DROP TABLE dbupgrade_kept;");
    Record(Mend::Kind::kReorderColumn,
           "moved column " + column.table + "." + column.column +
               " to the end of its table, its values kept, so that the "
               "columns stand as one run adds them",
           moved);
    return moved;
  }

  // A row a step inserts that is not there under any name it has had: a
  // refused write kept it out.  One still there under its earlier name is
  // left to the rename that follows.
  void InsertMissingRows(const DatabaseReport& now) {
    for (const ExpectedRow& row : now.missing_rows) {
      if (!RowsWithKey(connection_, row.table, row.inserted_key).empty()) {
        continue;
      }
      Record(Mend::Kind::kInsertRow,
             "inserted row " + DescribeRow(row) + " with " + StepText(row.step),
             Send(row.statement));
    }
  }

  // Renames and deletions whose rows are still there, in catalogue order.
  void RedoStatements(const DatabaseReport& now) {
    for (const auto& [rename, rows] : now.undone_renames) {
      Record(Mend::Kind::kRename,
             "renamed " + std::to_string(rows) + " row(s) of " + rename.table +
                 " with " + StepText(rename.step) + ": " +
                 ReadableText(rename.statement),
             Send(rename.statement));
    }
    for (const auto& [deletion, rows] : now.undone_deletions) {
      Record(Mend::Kind::kDeleteRows,
             "deleted " + std::to_string(rows) + " row(s) of " +
                 deletion.table + " with " + StepText(deletion.step) + ": " +
                 ReadableText(deletion.statement),
             Send(deletion.statement));
    }
  }

  // Lists renumbered twice or not at all: each column where one run puts
  // it.
  void PlaceListColumns(const DatabaseReport& now) {
    const RenumberedLists& lists = description_.renumbered;
    for (const RenumberedList* list : now.MisplacedLists()) {
      const std::string times = std::to_string(list->history->renumberings);
      for (const auto& [column, position] : list->Elsewhere()) {
        Record(Mend::Kind::kMoveColumn,
               "list " + std::to_string(list->list) + " (renumbered " + times +
                   " times): moved '" + ReadableText(column.name) +
                   "' from position " + std::to_string(column.position) +
                   " to " + std::to_string(position) +
                   ", where one run puts it",
               Send("update " + QuotedName(lists.table) + " set " +
                    QuotedName(lists.position_column) + "=" +
                    std::to_string(position) + " where rowid=" +
                    std::to_string(column.rowid) + ";"));
      }
    }
  }

  // Keeps one copy of each row held more than once: the oldest, or, where
  // a step replaces the row, the newest, which is the step's own.
  void DeleteCopies(const DatabaseReport& now) {
    for (const DuplicatedRow& duplicate : now.duplicated_rows) {
      const std::size_t kept =
          duplicate.row.replaces ? duplicate.rowids.size() - 1 : 0;
      for (std::size_t i = 0; i < duplicate.rowids.size(); ++i) {
        if (i == kept) continue;
        const std::int64_t rowid = duplicate.rowids[i];
        Record(Mend::Kind::kDeleteCopy,
               "deleted copy " + std::to_string(i + 1) + " of " +
                   std::to_string(duplicate.rowids.size()) + " of row " +
                   DescribeRow(duplicate.row) + " (rowid " +
                   std::to_string(rowid) + "); kept rowid " +
                   std::to_string(duplicate.rowids[kept]),
               Send("delete from " + QuotedName(duplicate.row.table) +
                    " where rowid=" + std::to_string(rowid) + ";"));
      }
    }
  }

  // Columns that still share a position, by no history of runs: each gets
  // its own, the order kept.
  void SeparatePositions(const DatabaseReport& now) {
    const RenumberedLists& lists = description_.renumbered;
    for (const ListLayout& layout : now.lists) {
      const bool clashes = std::any_of(
          now.position_clashes.begin(), now.position_clashes.end(),
          [&](const PositionClash& clash) { return clash.list == layout.list; });
      if (!clashes) continue;
      // A column with no place in the list takes none from the others.
      std::vector<const ListColumn*> placed;
      std::vector<std::int64_t> shown;
      for (const ListColumn& column : layout.columns) {
        if (!column.HasAPlace()) continue;
        placed.push_back(&column);
        shown.push_back(*column.position);
      }
      const std::vector<std::int64_t> positions = DistinctPositions(shown);
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const ListColumn& column = *placed[i];
        if (positions[i] == *column.position) continue;
        Record(Mend::Kind::kMoveColumn,
               "list " + std::to_string(layout.list) + ": moved '" +
                   ReadableText(column.name) + "' from position " +
                   std::to_string(*column.position) + " to " +
                   std::to_string(positions[i]),
               Send("update " + QuotedName(lists.table) + " set " +
                    QuotedName(lists.position_column) + "=" +
                    std::to_string(positions[i]) +
                    " where rowid=" + std::to_string(column.rowid) + ";"));
      }
    }
  }

  // Stores the target version when nothing it expects is missing; a higher
  // stored version stays.  True when it means to store it.
  bool StoreVersion(const DatabaseReport& now) {
    if (!VersionMayBeStored(now, description_)) return false;
    const VersionTable& version = description_.version;
    if (version.create != nullptr) {
      // The upgrade makes this version table and its row when they are
      // missing; so does the mending, with the same statements.
      if (!now.version_table_there) {
        Record(Mend::Kind::kCreateTable,
               "created the version table with the upgrade's own statement",
               Send(version.create, [&] {
                 return CreateVersionTable(database_, version);
               }));
      }
      if (!now.stored_version.has_value()) {
        Record(Mend::Kind::kStoreVersion,
               "inserted the version row with the upgrade's own statement",
               Send(version.first_row, [&] {
                 return InsertVersionRow(database_, version);
               }));
      }
    }
    const std::int32_t target = description_.target_version;
    Record(Mend::Kind::kStoreVersion,
           "stored version " + std::to_string(target),
           Send(StoreStatement(version, target), [&] {
             return dbupgrade::StoreVersion(database_, version, target);
           }));
    return true;
  }

 public:
  static bool VersionMayBeStored(const DatabaseReport& now,
                                 const DatabaseDescription& description) {
    const std::optional<std::int32_t>& stored = now.stored_version;
    const bool below =
        !stored.has_value() || *stored < description.target_version;
    return now.Complete() && below &&
           (stored.has_value() || description.version.create != nullptr);
  }

 private:
  GatedDatabase database_;
  sqlite3* connection_;
  const DatabaseDescription& description_;
  const ExpectedState& expected_;
  Progress* progress_;
  bool began_ = false;
  bool version_meant_ = false;
  std::optional<DatabaseReport> read_;
  bool sent_since_read_ = false;
};

// What the check still finds that the mending set out to mend, in UTF-8.
std::string Left(const DatabaseReport& after, bool version_meant,
                 std::int32_t target) {
  if (after.state != FileState::kReadable) return ReadableText(after.why);
  std::string left;
  const auto add = [&](const std::string& item) {
    if (!left.empty()) left += "; ";
    left += item;
  };
  for (const FindingKind& kind : FindingKinds()) {
    for (const std::string& phrase : kind.left(after)) add(phrase);
  }
  if (version_meant && after.stored_version != target) {
    add("version " + std::to_string(target) + " is not stored");
  }
  return left;
}

}  // namespace

std::vector<std::int64_t> DistinctPositions(
    const std::vector<std::int64_t>& shown) {
  const std::size_t count = shown.size();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  // A column keeps its position only if the columns in front of it fit
  // below it from 0 up and those behind it fit above it.  Columns i < j can
  // both keep theirs when position(j) - position(i) >= j - i, so the
  // columns that keep theirs are a longest chain in which position(i) - i
  // never falls.
  std::vector<std::int64_t> room(count);
  std::vector<bool> may_keep(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto in_front = static_cast<std::int64_t>(i);
    const auto behind = static_cast<std::int64_t>(count - 1 - i);
    may_keep[i] = shown[i] >= in_front && shown[i] <= kHighest - behind;
    room[i] = may_keep[i] ? shown[i] - in_front : 0;
  }
  // From the back: the longest chain that starts at each column.  Then the
  // chain is taken from the front, each time the first column that still
  // allows a longest chain: of equally long chains, the one that keeps the
  // columns shown first.
  std::vector<std::size_t> longest(count, 0);
  std::size_t longest_of_all = 0;
  for (std::size_t i = count; i-- > 0;) {
    if (!may_keep[i]) continue;
    longest[i] = 1;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (may_keep[j] && room[j] >= room[i]) {
        longest[i] = std::max(longest[i], longest[j] + 1);
      }
    }
    longest_of_all = std::max(longest_of_all, longest[i]);
  }
  std::vector<bool> keeps(count, false);
  std::size_t wanted = longest_of_all;
  std::int64_t lowest_room = 0;
  for (std::size_t i = 0; i < count && wanted > 0; ++i) {
    if (may_keep[i] && longest[i] == wanted && room[i] >= lowest_room) {
      keeps[i] = true;
      lowest_room = room[i];
      --wanted;
    }
  }

  std::vector<std::int64_t> positions(count);
  for (std::size_t i = 0; i < count; ++i) {
    positions[i] = keeps[i] ? shown[i] : i == 0 ? 0 : positions[i - 1] + 1;
  }
  return positions;
}

bool NeedsMending(const DatabaseReport& report,
                  const DatabaseDescription& description,
                  const StoppedRun* run) {
  return report.state == FileState::kReadable &&
         (run != nullptr || !report.Complete() ||
          Mender::VersionMayBeStored(report, description));
}

MendOutcome MendDatabase(orvexdb::Database& database, sqlite3* connection,
                         const DatabaseDescription& description,
                         const ExpectedState& expected,
                         const StoppedRun* run, Refusals refusals,
                         const StatementGate& gate) {
  const TriggersOff triggers_off(connection);
  if (!triggers_off.off()) {
    MendOutcome refused;
    refused.state = MendState::kRefused;
    refused.why = "to keep the database's triggers from firing (" +
                  std::string(sqlite3_errmsg(connection)) + ")";
    return refused;
  }
  Progress progress;
  Mender mender(database, connection, description, expected, gate, &progress);
  bool committed = false;
  std::string left;
  if (mender.Begin()) {
    if (run != nullptr) mender.ResumeRun(*run, refusals);
    if (!mender.stopped()) mender.Mend();
    if (!mender.stopped()) {
      left = Left(mender.Inspect(), mender.version_meant(),
                  description.target_version);
      if (left.empty()) committed = mender.Send("COMMIT;");
    }
  }
  if (!committed) mender.RollBackWhatIsOpen();
  MendOutcome outcome;
  outcome.run_refused = std::move(progress.run_refused);
  outcome.mends = std::move(progress.mends);
  if (progress.refusal.has_value()) {
    outcome.state = progress.transaction_lost ? MendState::kTransactionLost
                                              : MendState::kRefused;
    outcome.why = *progress.refusal;
  } else {
    outcome.state = committed ? MendState::kCommitted : MendState::kLeftSomething;
    outcome.why = left;
  }
  return outcome;
}

}  // namespace dbupgrade::check
