#include "check/repair/mends.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "check/findings/findings.h"
#include "check/inspect/inspection.h"
#include "check/inspect/readable_text.h"
#include "check/inspect/sql_rows.h"
#include "check/repair/distinct_positions.h"
#include "check/repair/mend_transaction.h"
#include "check/repair/remedies.h"
#include "common/format.h"
#include "common/renumbering.h"
#include "common/sql_quoting.h"
#include "common/version_table.h"
#include "component/sqlite_database.h"

namespace dbupgrade::check {
namespace {

std::string StepText(std::int32_t step) {
  return "the statement of step " + std::to_string(step);
}

// What the mending did.
struct Progress {
  std::vector<std::string> run_refused;
  std::vector<Mend> mends;
};

// The statement that moves a column of a grid list to a position.
std::string MoveListColumn(const RenumberedLists& lists, std::int64_t rowid,
                           std::int64_t position) {
  return "update " + QuotedName(lists.table) + " set " +
         QuotedName(lists.position_column) + "=" + std::to_string(position) +
         " where rowid=" + std::to_string(rowid) + ";";
}

}  // namespace

// Each remedy's mend is one of its members, named in the table of remedies.
class Mender {
 public:
  Mender(MendSender& sender, sqlite3* connection, const KnownDatabase& known,
         Progress* progress)
      : sender_(sender),
        connection_(connection),
        known_(known),
        description_(*known.description),
        expected_(known.expected),
        progress_(progress) {}

  // The check of the database as it is now: read again only after a
  // statement was sent.
  const DatabaseReport& Inspect() {
    if (sender_.SentSinceAsked() || !read_.has_value()) {
      read_ = InspectDatabase(connection_, known_);
    }
    return *read_;
  }

  bool stopped() const { return sender_.stop().stopped(); }

  bool Send(const std::string& statement) { return sender_.Send(statement); }
  bool Send(const std::string& statement, const std::function<int()>& send) {
    return sender_.Send(statement, send);
  }

  void Record(Mend::Kind kind, std::string description, bool done) {
    progress_->mends.push_back({kind, std::move(description), done});
  }

  // The rest of a stopped run, through the upgrade's own code.
  void ResumeRun(const StoppedRun& run, Refusals refusals) {
    const DatabaseUpgrade upgrade =
        sender_.ResumeRun(description_, run, refusals, &progress_->run_refused);
    const bool version_only =
        run.resume.version_table == ResumePoint::VersionTable::kThere &&
        run.resume.first_entry >= description_.catalogue.size();
    std::string text =
        version_only
            ? "stored version " + std::to_string(description_.target_version) +
                  " with the upgrade's own statement, as the last run did not"
        : run.version_to_restore.has_value() && run.Untouched()
            ? "ran its upgrade from step " +
                  std::to_string(*run.version_to_restore) +
                  ", where its schema stands"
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
    Record(Mend::Kind::kFinishRun, text, !stopped());
  }

  // A version table that gives no version gets the one where the schema
  // stands, before anything else: a run can begin only from it, and store
  // its own version only into it.
  void RestoreVersion(std::int32_t version) {
    const VersionTable& table = description_.version;
    const std::string at = " with version " + std::to_string(version) +
                           ", where its schema stands";
    switch (Inspect().version_state) {
      case VersionState::kNumber:
        return;
      case VersionState::kNoTable:
        Record(Mend::Kind::kCreateTable,
               "made the version table " + std::string(table.table) +
                   " again, as the client's releases make it",
               Send(table.remake));
        if (stopped()) return;
        [[fallthrough]];
      case VersionState::kNoRow:
        Record(Mend::Kind::kStoreVersion, "inserted the version row" + at,
               Send(FormatWithNumber(table.row_with_version, version)));
        return;
      case VersionState::kNoNumber:
        Record(Mend::Kind::kStoreVersion,
               "stored version " + std::to_string(version) +
                   " in place of a version that is no number, where its "
                   "schema stands",
               Send(StoreStatement(table, version)));
        return;
    }
  }

  // Each kind of mend on the database as the ones before left it; the
  // version last, once nothing it expects is missing.
  void Mend();

  bool version_meant() const { return version_meant_; }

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
               "created table " + table.table + " with " +
                   StepText(expected_.StepAt(table.at)),
               Send(expected_.TextAt(table.at)));
      }
      for (const ExpectedColumn& column : now.missing_columns) {
        if (column.at != place) continue;
        Record(Mend::Kind::kAddColumn,
               "added column " + column.table + "." + column.column +
                   " with " + StepText(expected_.StepAt(column.at)),
               Send(expected_.TextAt(column.at)));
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
             "inserted row " + DescribeRow(row) + " with " +
                 StepText(expected_.StepAt(row.at)),
             Send(expected_.TextAt(row.at)));
    }
  }

  // Renames and deletions whose rows are still there, in catalogue order.
  void RedoStatements(const DatabaseReport& now) {
    for (const auto& [kind, verb, undone] :
         {std::tuple{Mend::Kind::kRename, "renamed ", &now.undone_renames},
          std::tuple{Mend::Kind::kDeleteRows, "deleted ",
                     &now.undone_deletions}}) {
      for (const UndoneStatement& item : *undone) {
        const StatementAt& at = item.statement.at;
        Record(kind,
               verb + std::to_string(item.rows) + " row(s) of " +
                   item.statement.table + " with " +
                   StepText(expected_.StepAt(at)) + ": " +
                   ReadableText(expected_.TextAt(at)),
               Send(expected_.TextAt(at)));
      }
    }
  }

  // Lists renumbered twice or not at all: each column where one run puts
  // it.
  void PlaceListColumns(const DatabaseReport& now) {
    for (const GridList* list : now.MisplacedLists()) {
      const std::string times = std::to_string(list->history->renumberings);
      for (const auto& [column, position] : list->Elsewhere()) {
        Record(Mend::Kind::kMoveColumn,
               "list " + std::to_string(list->id()) + ": moved '" +
                   ReadableText(column.name) + "' from place " +
                   std::to_string(column.position) + " to " +
                   std::to_string(position) +
                   ", where one run puts it (its columns had been moved up " +
                   times + " times, where once is right)",
               Send(MoveListColumn(description_.renumbered, column.rowid,
                                   position)));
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
               "deleted an extra copy of " + DescribeRow(duplicate.row) +
                   " (copy " + std::to_string(i + 1) + " of " +
                   std::to_string(duplicate.rowids.size()) + "; the " +
                   (duplicate.row.replaces ? "newest" : "first") +
                   " stays)",
               Send("delete from " + QuotedName(duplicate.row.table) +
                    " where rowid=" + std::to_string(rowid) + ";"));
      }
    }
  }

  // Columns that still share a position, by no history of runs: each gets
  // its own, the order kept.
  void SeparatePositions(const DatabaseReport& now) {
    for (const GridList& list : now.lists) {
      if (list.Clashes().empty()) continue;
      // A column with no place in the list takes none from the others.
      std::vector<const GridList::Column*> placed;
      std::vector<std::int64_t> shown;
      for (const GridList::Column& column : list.shown) {
        if (!column.HasAPlace()) continue;
        placed.push_back(&column);
        shown.push_back(*column.stored);
      }
      const std::vector<std::int64_t> positions = DistinctPositions(shown);
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const GridList::Column& column = *placed[i];
        if (positions[i] == *column.stored) continue;
        Record(Mend::Kind::kMoveColumn,
               "list " + std::to_string(list.id()) + ": moved '" +
                   ReadableText(column.row.name) + "' from place " +
                   std::to_string(*column.stored) + " to " +
                   std::to_string(positions[i]) + ", a place of its own",
               Send(MoveListColumn(description_.renumbered, column.row.rowid,
                                   positions[i])));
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
        Send(expected_.TextAt(column.at)) &&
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
                 return CreateVersionTable(sender_.database(), version);
               }));
      }
      if (!now.stored_version.has_value()) {
        Record(Mend::Kind::kStoreVersion,
               "inserted the version row with the upgrade's own statement",
               Send(version.first_row, [&] {
                 return InsertVersionRow(sender_.database(), version);
               }));
      }
    }
    const std::int32_t target = description_.target_version;
    Record(Mend::Kind::kStoreVersion,
           "stored version " + std::to_string(target),
           Send(StoreStatement(version, target), [&] {
             return dbupgrade::StoreVersion(sender_.database(), version, target);
           }));
    return true;
  }

 public:
  static bool VersionMayBeStored(const DatabaseReport& now,
                                 const DatabaseDescription& description) {
    const std::optional<std::int32_t>& stored = now.stored_version;
    const bool below =
        !stored.has_value() || *stored < description.target_version;
    return Complete(now) && below &&
           (stored.has_value() || description.version.create != nullptr);
  }

 private:
  MendSender& sender_;
  sqlite3* connection_;
  const KnownDatabase& known_;
  const DatabaseDescription& description_;
  const ExpectedState& expected_;
  Progress* progress_;
  bool version_meant_ = false;
  std::optional<DatabaseReport> read_;
};

namespace {

using Id = FindingKindId;
constexpr Id kMadeWithTheirStatements[] = {Id::kMissingTables,
                                           Id::kMissingColumns};
constexpr Id kOutOfOrder[] = {Id::kMisorderedTables};
constexpr Id kRowsMissing[] = {Id::kMissingRows};
constexpr Id kUndone[] = {Id::kUndoneRenames, Id::kUndoneDeletions};
constexpr Id kListsMisplaced[] = {Id::kMisplacedLists};
constexpr Id kRowsHeldTwice[] = {Id::kDuplicatedRows};
constexpr Id kPositionsShared[] = {Id::kPositionClashes};

constexpr RemedyRow kRemediesInOrder[] = {
    {"make each with its step's statement, in the catalogue's order",
     kMadeWithTheirStatements,
     [](Mender& mender, const DatabaseReport& now) {
       mender.CreateMissingSchema(now);
     }},
    {"put the columns in the order one run adds them", kOutOfOrder,
     [](Mender& mender, const DatabaseReport& now) {
       mender.PutColumnsInOrder(now);
     }},
    {"insert each with its step's statement", kRowsMissing,
     [](Mender& mender, const DatabaseReport& now) {
       mender.InsertMissingRows(now);
     }},
    {"send each statement again", kUndone,
     [](Mender& mender, const DatabaseReport& now) {
       mender.RedoStatements(now);
     }},
    {"lay each list out as one run lays it out", kListsMisplaced,
     [](Mender& mender, const DatabaseReport& now) {
       mender.PlaceListColumns(now);
     }},
    {"delete the later copies", kRowsHeldTwice,
     [](Mender& mender, const DatabaseReport& now) {
       mender.DeleteCopies(now);
     }},
    {"give each column a position of its own", kPositionsShared,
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
  if (after.state != FileState::kReadable) {
    return ReadableText(after.problem.why());
  }
  std::string left;
  const auto add = [&](const std::string& item) {
    if (!left.empty()) left += "; ";
    left += item;
  };
  for (const FindingKind& kind : FindingKinds()) {
    for (const Finding& finding : kind.find(after)) {
      if (!finding.left.empty()) add(finding.left);
    }
  }
  if (version_meant && after.stored_version != target) {
    add("version " + std::to_string(target) + " is not stored");
  }
  return left;
}

}  // namespace

bool NeedsMending(const DatabaseReport& report, const StoppedRun* run) {
  return report.state == FileState::kReadable &&
         (run != nullptr || !Complete(report) ||
          Mender::VersionMayBeStored(report, report.description()));
}

MendOutcome MendDatabase(orvexdb::Database& database, sqlite3* connection,
                         const KnownDatabase& known, const StoppedRun* run,
                         Refusals refusals, const StatementGate& gate) {
  const DatabaseDescription& description = *known.description;
  const TriggersOff triggers_off(connection);
  if (!triggers_off.off()) {
    MendOutcome refused;
    refused.state = MendState::kRefused;
    refused.refusal = Status::Failure(
        "to keep the database's triggers from firing (" +
        std::string(sqlite3_errmsg(connection)) + ")");
    return refused;
  }
  MendSender sender(database, connection, gate);
  Progress progress;
  Mender mender(sender, connection, known, &progress);
  bool committed = false;
  std::string left;
  if (sender.Begin()) {
    // A version table that gives no version gets the one where the schema
    // stands first: the rest of the run then stores its own into it.
    if (run != nullptr && run->version_to_restore.has_value()) {
      mender.RestoreVersion(*run->version_to_restore);
    }
    if (run != nullptr && !mender.stopped()) mender.ResumeRun(*run, refusals);
    if (!mender.stopped()) mender.Mend();
    if (!mender.stopped()) {
      left = Left(mender.Inspect(), mender.version_meant(),
                  description.target_version);
      if (left.empty()) committed = sender.Commit();
    }
  }
  if (!committed) sender.RollBack();
  MendOutcome outcome;
  outcome.run_refused = std::move(progress.run_refused);
  outcome.mends = std::move(progress.mends);
  if (sender.stop().stopped()) {
    outcome.state = sender.stop().transaction_lost()
                        ? MendState::kTransactionLost
                        : MendState::kRefused;
    outcome.refusal = sender.stop().reason();
  } else {
    outcome.state = committed ? MendState::kCommitted : MendState::kLeftSomething;
    outcome.left = left;
  }
  return outcome;
}

}  // namespace dbupgrade::check
