#include "check/repair/mends.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "check/findings/counted.h"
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

  Status Send(const std::string& statement) { return sender_.Send(statement); }
  Status Send(const std::string& statement, const std::function<int()>& send) {
    return sender_.Send(statement, send);
  }

  // Records a mend, done where the database took its statements, and
  // answers with how they were sent.  A statement is not sent once the
  // mending has stopped, and answers with what stopped it: so the last
  // mend of a remedy answers for all of them.
  Status Record(Mend::Kind kind, std::string description, Status sent) {
    progress_->mends.push_back({kind, std::move(description), sent.ok()});
    return sent;
  }

  // The rest of a stopped run, through the upgrade's own code.
  Status ResumeRun(const StoppedRun& run, Refusals refusals) {
    const ResumedRun resumed =
        sender_.ResumeRun(description_, run, refusals, &progress_->run_refused);
    const DatabaseUpgrade& upgrade = resumed.upgrade;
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
      text += "; it was refused " +
              Counted(upgrade.refused.size(), "statement", "statements") +
              ", as a run is";
    }
    return Record(Mend::Kind::kFinishRun, text, resumed.sent);
  }

  // A version table that gives no version gets the one where the schema
  // stands, before anything else: a run can begin only from it, and store
  // its own version only into it.
  Status RestoreVersion(std::int32_t version) {
    const VersionTable& table = description_.version;
    const std::string at = " with version " + std::to_string(version) +
                           ", where its schema stands";
    switch (Inspect().version_state) {
      case VersionState::kNumber:
        return Status();
      case VersionState::kNoTable:
        if (Status made =
                Record(Mend::Kind::kCreateTable,
                       "made the version table " + std::string(table.table) +
                           " again, as the client's releases make it",
                       Send(table.remake));
            !made.ok()) {
          return made;
        }
        [[fallthrough]];
      case VersionState::kNoRow:
        return Record(Mend::Kind::kStoreVersion,
                      "inserted the version row" + at,
                      Send(FormatWithNumber(table.row_with_version, version)));
      case VersionState::kNoNumber:
        return Record(Mend::Kind::kStoreVersion,
                      "stored version " + std::to_string(version) +
                          " in place of a version that is no number, where "
                          "its schema stands",
                      Send(StoreStatement(table, version)));
    }
    return Status();
  }

  // Each kind of mend on the database as the ones before left it; the
  // version last, once nothing it expects is missing.  Fine, or why the
  // mending stopped.
  Status Mend();

  bool version_meant() const { return version_meant_; }

  // The mends, each named by a row of the table of remedies; each answers
  // with fine, or with why the mending stopped.

  // Tables and columns in the order the catalogue makes them, each with the
  // statement of its step.
  Status CreateMissingSchema(const DatabaseReport& now) {
    Status sent;
    std::set<StatementAt> places;
    for (const ExpectedTable& table : now.missing_tables) places.insert(table.at);
    for (const ExpectedColumn& column : now.missing_columns) {
      places.insert(column.at);
    }
    for (const StatementAt& place : places) {
      for (const ExpectedTable& table : now.missing_tables) {
        if (table.at != place) continue;
        sent = Record(Mend::Kind::kCreateTable,
                      "created table " + table.table + " with " +
                          StepText(expected_.StepAt(table.at)),
                      Send(expected_.TextAt(table.at)));
      }
      for (const ExpectedColumn& column : now.missing_columns) {
        if (column.at != place) continue;
        sent = Record(Mend::Kind::kAddColumn,
                      "added column " + column.table + "." + column.column +
                          " with " + StepText(expected_.StepAt(column.at)),
                      Send(expected_.TextAt(column.at)));
      }
    }
    return sent;
  }

  // A column added late stands last in its table, behind columns that
  // later steps added.  One run adds them in the catalogue's order, and a
  // client that inserts rows by position relies on that order, so from the
  // first column out of place on, each is moved to the end in the
  // catalogue's order, with its values: taken aside, the column dropped
  // and added again with its step's statement, the values put back.
  Status PutColumnsInOrder(const DatabaseReport& /*now*/) {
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
        if (Status moved = MoveToTheEnd(*column); !moved.ok()) return moved;
      }
    }
    return Status();
  }

  // A row a step inserts that is not there under any name it has had: a
  // refused write kept it out.  One still there under its earlier name is
  // left to the rename that follows.
  Status InsertMissingRows(const DatabaseReport& now) {
    Status sent;
    for (const ExpectedRow& row : now.missing_rows) {
      if (!RowsWithKey(connection_, row.table, row.inserted_key).empty()) {
        continue;
      }
      sent = Record(Mend::Kind::kInsertRow,
                    "inserted row " + DescribeRow(row) + " with " +
                        StepText(expected_.StepAt(row.at)),
                    Send(expected_.TextAt(row.at)));
    }
    return sent;
  }

  // Renames and deletions whose rows are still there, in catalogue order.
  Status RedoStatements(const DatabaseReport& now) {
    Status sent;
    for (const auto& [kind, verb, undone] :
         {std::tuple{Mend::Kind::kRename, "renamed ", &now.undone_renames},
          std::tuple{Mend::Kind::kDeleteRows, "deleted ",
                     &now.undone_deletions}}) {
      for (const UndoneStatement& item : *undone) {
        const StatementAt& at = item.statement.at;
        sent = Record(kind,
                      verb + std::to_string(item.rows) + " row(s) of " +
                          item.statement.table + " with " +
                          StepText(expected_.StepAt(at)) + ": " +
                          ReadableText(expected_.TextAt(at)),
                      Send(expected_.TextAt(at)));
      }
    }
    return sent;
  }

  // Lists renumbered twice or not at all: each column where one run puts
  // it.
  Status PlaceListColumns(const DatabaseReport& now) {
    Status sent;
    for (const GridList* list : now.MisplacedLists()) {
      const std::string times = std::to_string(list->history->renumberings);
      for (const auto& [column, position] : list->Elsewhere()) {
        sent = Record(
            Mend::Kind::kMoveColumn,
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
    return sent;
  }

  // Keeps one copy of each row held more than once: the oldest, or, where
  // a step replaces the row, the newest, which is the step's own.
  Status DeleteCopies(const DatabaseReport& now) {
    Status sent;
    for (const DuplicatedRow& duplicate : now.duplicated_rows) {
      const std::size_t kept =
          duplicate.row.replaces ? duplicate.rowids.size() - 1 : 0;
      for (std::size_t i = 0; i < duplicate.rowids.size(); ++i) {
        if (i == kept) continue;
        const std::int64_t rowid = duplicate.rowids[i];
        sent = Record(Mend::Kind::kDeleteCopy,
                      "deleted an extra copy of " + DescribeRow(duplicate.row) +
                          " (copy " + std::to_string(i + 1) + " of " +
                          std::to_string(duplicate.rowids.size()) + "; the " +
                          (duplicate.row.replaces ? "newest" : "first") +
                          " stays)",
                      Send("delete from " + QuotedName(duplicate.row.table) +
                           " where rowid=" + std::to_string(rowid) + ";"));
      }
    }
    return sent;
  }

  // Columns that still share a position, by no history of runs: each gets
  // its own, the order kept.
  Status SeparatePositions(const DatabaseReport& now) {
    Status sent;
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
        sent = Record(Mend::Kind::kMoveColumn,
                      "list " + std::to_string(list.id()) + ": moved '" +
                          ReadableText(column.row.name) + "' from place " +
                          std::to_string(*column.stored) + " to " +
                          std::to_string(positions[i]) + ", a place of its own",
                      Send(MoveListColumn(description_.renumbered,
                                          column.row.rowid, positions[i])));
      }
    }
    return sent;
  }

 private:
  Status MoveToTheEnd(const ExpectedColumn& column) {
    const std::string table = QuotedName(column.table);
    const std::string name = QuotedName(column.column);
    Status moved;
    for (const std::string& statement :
         {std::string(
              "CREATE TEMP TABLE dbupgrade_kept(r INTEGER PRIMARY KEY, v);"),
          "INSERT INTO dbupgrade_kept SELECT rowid, " + name + " FROM " +
              table + ";",
          "ALTER TABLE " + table + " DROP COLUMN " + name + ";",
          expected_.TextAt(column.at),
          "UPDATE " + table + " SET " + name +
              " = (SELECT v FROM dbupgrade_kept WHERE r = " + table +
              ".rowid);",
          std::string("DROP TABLE dbupgrade_kept;")}) {
      moved = Send(statement);
      if (!moved.ok()) break;
    }
    return Record(Mend::Kind::kReorderColumn,
                  "moved column " + column.table + "." + column.column +
                      " to the end of its table, its values kept, so that "
                      "the columns stand as one run adds them",
                  moved);
  }

  // Stores the target version when nothing it expects is missing; a higher
  // stored version stays.  version_meant_ tells whether it meant to.
  Status StoreVersion(const DatabaseReport& now) {
    if (!VersionMayBeStored(now, description_)) return Status();
    version_meant_ = true;
    const VersionTable& version = description_.version;
    Status sent;
    if (version.create != nullptr) {
      // The upgrade makes this version table and its row when they are
      // missing; so does the mending, with the same statements.
      if (!now.version_table_there) {
        sent =
            Record(Mend::Kind::kCreateTable,
                   "created the version table with the upgrade's own statement",
                   Send(version.create, [&] {
                     return CreateVersionTable(sender_.database(), version);
                   }));
      }
      if (!now.stored_version.has_value()) {
        sent =
            Record(Mend::Kind::kStoreVersion,
                   "inserted the version row with the upgrade's own statement",
                   Send(version.first_row, [&] {
                     return InsertVersionRow(sender_.database(), version);
                   }));
      }
    }
    const std::int32_t target = description_.target_version;
    sent = Record(
        Mend::Kind::kStoreVersion, "stored version " + std::to_string(target),
        Send(StoreStatement(version, target), [&] {
          return dbupgrade::StoreVersion(sender_.database(), version, target);
        }));
    return sent;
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
       return mender.CreateMissingSchema(now);
     }},
    {"put the columns in the order one run adds them", kOutOfOrder,
     [](Mender& mender, const DatabaseReport& now) {
       return mender.PutColumnsInOrder(now);
     }},
    {"insert each with its step's statement", kRowsMissing,
     [](Mender& mender, const DatabaseReport& now) {
       return mender.InsertMissingRows(now);
     }},
    {"send each statement again", kUndone,
     [](Mender& mender, const DatabaseReport& now) {
       return mender.RedoStatements(now);
     }},
    {"lay each list out as one run lays it out", kListsMisplaced,
     [](Mender& mender, const DatabaseReport& now) {
       return mender.PlaceListColumns(now);
     }},
    {"delete the later copies", kRowsHeldTwice,
     [](Mender& mender, const DatabaseReport& now) {
       return mender.DeleteCopies(now);
     }},
    {"give each column a position of its own", kPositionsShared,
     [](Mender& mender, const DatabaseReport& now) {
       return mender.SeparatePositions(now);
     }},
};

}  // namespace

std::span<const RemedyRow> RemediesInOrder() { return kRemediesInOrder; }

Status Mender::Mend() {
  for (const RemedyRow& row : RemediesInOrder()) {
    if (Status mended = row.mend(*this, Inspect()); !mended.ok()) return mended;
  }
  return StoreVersion(Inspect());
}

namespace {

// What the check still finds that the mending set out to mend, each in
// UTF-8; nothing when the mends were enough.
std::vector<std::string> Left(const DatabaseReport& after, bool version_meant,
                              std::int32_t target) {
  if (after.state != FileState::kReadable) {
    return {ReadableText(after.problem.why())};
  }
  std::vector<std::string> left;
  for (const FindingKind& kind : FindingKinds()) {
    for (const Finding& finding : kind.find(after)) {
      if (!finding.left.empty()) left.push_back(finding.left);
    }
  }
  if (version_meant && after.stored_version != target) {
    left.push_back("version " + std::to_string(target) + " is not stored");
  }
  return left;
}

}  // namespace

std::string LeftInWords(const std::vector<std::string>& left) {
  std::string words;
  for (const std::string& item : left) {
    if (!words.empty()) words += "; ";
    words += item;
  }
  return words;
}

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
  std::vector<std::string> left;
  Status mended = sender.Begin();
  // A version table that gives no version gets the one where the schema
  // stands first: the rest of the run then stores its own into it.
  if (mended.ok() && run != nullptr && run->version_to_restore.has_value()) {
    mended = mender.RestoreVersion(*run->version_to_restore);
  }
  if (mended.ok() && run != nullptr) mended = mender.ResumeRun(*run, refusals);
  if (mended.ok()) mended = mender.Mend();
  if (mended.ok()) {
    left = Left(mender.Inspect(), mender.version_meant(),
                description.target_version);
    if (left.empty()) mended = sender.Commit();
  }
  const bool committed = mended.ok() && left.empty();
  if (!committed) {
    const Status rolled_back = sender.RollBack();
    // A refused rollback is where the mending stopped, unless it had
    // stopped before.
    if (mended.ok()) mended = rolled_back;
  }
  MendOutcome outcome;
  outcome.run_refused = std::move(progress.run_refused);
  outcome.mends = std::move(progress.mends);
  if (!mended.ok()) {
    outcome.state = sender.transaction_lost() ? MendState::kTransactionLost
                                              : MendState::kRefused;
    outcome.refusal = std::move(mended);
  } else {
    outcome.state = committed ? MendState::kCommitted : MendState::kLeftSomething;
    outcome.left = std::move(left);
  }
  return outcome;
}

}  // namespace dbupgrade::check
