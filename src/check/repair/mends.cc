#include "check/repair/mends.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "check/inspect/findings.h"
#include "check/inspect/readable_text.h"
#include "check/inspect/sql_rows.h"
#include "check/repair/distinct_positions.h"
#include "check/repair/mend_transaction.h"
#include "check/repair/remedies.h"
#include "common/format.h"
#include "common/renumbering.h"
#include "common/version_table.h"
#include "component/forwarding_database.h"
#include "component/sqlite_database.h"

namespace dbupgrade::check {
namespace {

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

}  // namespace

// Each remedy's mend is one of its members, named in the table of remedies.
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
    began_ = Send(mend_transaction_text::kBegin);
    return began_;
  }

  // Commits it, once the check inside it finds nothing left.
  bool Commit() { return Send(mend_transaction_text::kCommit); }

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
      // The statement that the text may end with has its own semicolon.
      if (text.ends_with(';')) text.pop_back();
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
  void Mend();

  bool version_meant() const { return version_meant_; }

  // Rolls back what is still open; a refused rollback is where the
  // mending stopped, unless it had stopped before.
  void RollBack() {
    std::optional<std::string> refused =
        RollBackWhatIsOpen(database_, connection_);
    if (refused.has_value() && !stopped()) progress_->refusal = refused;
  }

 private:
  Stop StopAt() {
    return {&progress_->refusal, &progress_->transaction_lost, connection_};
  }

 public:
  // The mends, each named by a row of the table of remedies.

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

 private:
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

namespace {

constexpr RemedyRow kRemediesInOrder[] = {
    {Remedy::kMakeWithItsStatement,
     {"missing_tables", "missing_columns"},
     [](Mender& mender, const DatabaseReport& now) {
       mender.CreateMissingSchema(now);
     }},
    {Remedy::kPutColumnsInOrder,
     {"misordered_tables"},
     [](Mender& mender, const DatabaseReport& now) {
       mender.PutColumnsInOrder(now);
     }},
    {Remedy::kInsertWithItsStatement,
     {"missing_rows"},
     [](Mender& mender, const DatabaseReport& now) {
       mender.InsertMissingRows(now);
     }},
    {Remedy::kSendItsStatementAgain,
     {"undone_renames", "undone_deletions"},
     [](Mender& mender, const DatabaseReport& now) {
       mender.RedoStatements(now);
     }},
    {Remedy::kLayOutAsOneRun,
     {"misplaced_lists"},
     [](Mender& mender, const DatabaseReport& now) {
       mender.PlaceListColumns(now);
     }},
    {Remedy::kDeleteLaterCopies,
     {"duplicated_rows"},
     [](Mender& mender, const DatabaseReport& now) {
       mender.DeleteCopies(now);
     }},
    {Remedy::kSeparatePositions,
     {"position_clashes"},
     [](Mender& mender, const DatabaseReport& now) {
       mender.SeparatePositions(now);
     }},
};

}  // namespace

std::span<const RemedyRow> RemediesInOrder() { return kRemediesInOrder; }

void Mender::Mend() {
  for (const RemedyRow& row : RemediesInOrder()) {
    row.mend(*this, Inspect());
    if (stopped()) return;
  }
  version_meant_ = StoreVersion(Inspect());
}

namespace {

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
      if (left.empty()) committed = mender.Commit();
    }
  }
  if (!committed) mender.RollBack();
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
