#include "check/plan/stopped_run.h"

#include <map>
#include <set>

#include "vfs/folder_view.h"
#include "check/inspect/sql_rows.h"
#include "check/inspect/inspection.h"
#include "check/inspect/readable_text.h"
#include "common/format.h"
#include "component/sqlite_database.h"
#include "common/renumbering.h"
#include "check/plan/points_of_a_run.h"
#include "check/plan/watched_run.h"

namespace dbupgrade::check {
namespace {

// The component's database on the view, watching the run for something
// done a second time.
class SecondTimeWatcher final : public WatchedDatabase {
 public:
  SecondTimeWatcher(orvexdb::SqliteDatabase& database,
                    const KnownDatabase& known, std::size_t first_entry)
      : WatchedDatabase(database, known.expected.effects, first_entry),
        description_(*known.description),
        expected_(known.expected) {}

  // Both hooks below answer true only for repeated work, so having seen enough means exactly that
  // here.
  bool done_twice() const { return seen_enough(); }
  const std::vector<RefusedStatement>& refused() const { return refused_; }

  // The connection is the trial's: the run neither opens nor closes it.
  int Open(const char*, int, int) override { return orvexdb::kWithheld; }
  void Close() override {}

 private:
  bool EnoughAfter(const std::string& sql, int result,
                   const std::optional<StatementAt>& at) override {
    // A statement that succeeded can still be a repeat, since a second insert of a row need not be
    // refused.
    if (result == orvexdb::kOk) return InsertedTwice(at);
    // This comes before the refusal is recorded, so that refused_ holds only refusals that are not
    // a sign of earlier work.
    if (MadeAlready(sql, at)) return true;
    refused_.push_back({sql, result});
    return false;
  }
  bool EnoughBefore(const std::string& query) override {
    return RenumberedAlready(query);
  }
  void QueryRefused(const std::string& query, int result) override {
    refused_.push_back({query, result});
  }

  // A refused statement that makes what is there already.
  bool MadeAlready(const std::string& sql,
                   const std::optional<StatementAt>& at) const {
    const VersionTable& version = description_.version;
    if ((version.create != nullptr && sql == version.create) ||
        (version.first_row != nullptr && sql == version.first_row)) {
      return true;
    }
    if (!at.has_value()) return false;
    if (const ExpectedTable* table = expected_.TableMadeAt(*at)) {
      return !TableColumns(connection(), table->table).empty();
    }
    if (const ExpectedColumn* column = expected_.ColumnMadeAt(*at)) {
      return HasColumn(TableColumns(connection(), column->table),
                       column->column);
    }
    return false;
  }

  bool InsertedTwice(const std::optional<StatementAt>& at) const {
    if (!at.has_value()) return false;
    const ExpectedRow* row = expected_.RowInsertedAt(*at);
    return row != nullptr &&
           RowsWithKey(connection(), row->table, row->inserted_key).size() > 1;
  }

  // A renumbering about to read a list that shows it was renumbered.
  bool RenumberedAlready(const std::string& sql) const {
    for (const ListRenumbering* renumbering : description_.renumbered.lists) {
      if (sql != renumbering->query) continue;
      std::vector<ListRow> list;
      // The list is read straight from the database behind the watcher, so this read is not itself
      // watched. If it fails, the list counts as not renumbered and the run's own query goes
      // ahead.
      return ReadListRows(database(), renumbering->query, &list) &&
             ShowsRenumbering(*renumbering, list);
    }
    return false;
  }

  const DatabaseDescription& description_;
  const ExpectedState& expected_;
  std::vector<RefusedStatement> refused_;
};

// The rest of the run from one point, tried on a fresh view: what it is
// refused, or nothing when it does something a second time.
std::optional<std::vector<RefusedStatement>> TryFrom(
    const std::string& folder, const KnownDatabase& known,
    const ResumePoint& from) {
  const DatabaseDescription& description = *known.description;
  const FolderView view(folder);
  orvexdb::SqliteDatabase database(view.vfs_name());
  if (database.Open(description.file, orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) != orvexdb::kOk) {
    return std::nullopt;
  }
  std::optional<DatabaseUpgrade> upgrade;
  SecondTimeWatcher watcher(database, known, from.first_entry);
  {
    // The rest of the run is what the repair sends, which no trigger of
    // the database follows: so are the refusals it is told to expect.
    const TriggersOff triggers_off(database.connection());
    if (triggers_off.off()) {
      QuietConsole console;
      upgrade = description.resume(watcher, from, console);
    }
  }
  database.Close();
  if (!upgrade.has_value()) return std::nullopt;
  if (watcher.done_twice() || upgrade->stopped_at_step.has_value()) {
    return std::nullopt;
  }
  return watcher.refused();
}

// Whether the rest of a run begins with a whole step (or with nothing but
// its version left to store).
bool AtTheStartOfAStep(const DatabaseDescription& description,
                       const ResumePoint& from) {
  const std::span<const CatalogueEntry> catalogue = description.catalogue;
  const std::size_t entry = from.first_entry;
  return entry == 0 || entry >= catalogue.size() ||
         catalogue[entry - 1].step != catalogue[entry].step;
}

// Whether a run can begin where the schema stands and store its version,
// with the version table as it is: not when the version it reads (the one
// it assumes, or the 0 that a row without a number reads as) has it send
// steps the schema shows done, nor when its own store cannot take effect:
// the main database's table is made by nothing in this system, and a
// table without its row is not given one.
bool VersionNeedsGivingBack(const DatabaseReport& report,
                            std::int32_t schema_version) {
  const DatabaseDescription& description = report.description();
  // A file of no bytes holds none of the client's tables to stand at.
  if (report.empty_file) return false;
  switch (report.version_state) {
    case VersionState::kNumber:
      return false;
    case VersionState::kNoRow:
      return true;
    case VersionState::kNoTable:
      if (description.version.create == nullptr) return true;
      break;
    case VersionState::kNoNumber:
      break;
  }
  return PendingSteps(description.catalogue, report.starting_version) !=
         PendingSteps(description.catalogue, schema_version);
}

// What the check found of the version table, as a run will find it.
VersionTableFound VersionTableOf(const DatabaseReport& report) {
  if (!report.version_table_there) return VersionTableFound::kUnreadable;
  return report.stored_version.has_value() ? VersionTableFound::kWithRow
                                           : VersionTableFound::kWithoutRow;
}

}  // namespace

std::optional<StoppedRun> FindStoppedRun(const std::string& folder,
                                         const DatabaseReport& report) {
  if (report.state != FileState::kReadable) return std::nullopt;
  const DatabaseDescription& database = report.description();
  if (report.stored_version.has_value() &&
      *report.stored_version >= database.target_version) {
    return std::nullopt;
  }
  StoppedRun run;
  const std::vector<ResumePoint> points =
      PointsOfARun(database, report.starting_version, VersionTableOf(report),
                   &run.start);
  // Every statement shows it was done, unless a point says otherwise:
  // only the version is left to store.
  run.resume = {ResumePoint::VersionTable::kThere, database.catalogue.size()};
  for (const ResumePoint& point : points) {
    if (std::optional<std::vector<RefusedStatement>> refused =
            TryFrom(folder, *report.database, point)) {
      run.resume = point;
      run.refused = std::move(*refused);
      break;
    }
  }
  // A rest of the run that makes the version table or its row itself is
  // the rest of a run stopped before it did; only one that goes by the
  // table as it is may need its version given back.
  if (run.resume.version_table == ResumePoint::VersionTable::kThere &&
      VersionNeedsGivingBack(report, SchemaVersionAt(database, run.resume))) {
    run.version_to_restore = SchemaVersionAt(database, run.resume);
    // Between two steps the file is as a release that stored that version
    // left it: nothing shows that a run stopped there.
    if (AtTheStartOfAStep(database, run.resume)) run.start = run.resume;
  }
  return run;
}

std::int32_t SchemaVersionAt(const DatabaseDescription& description,
                             const ResumePoint& from) {
  const std::span<const CatalogueEntry> catalogue = description.catalogue;
  if (from.version_table != ResumePoint::VersionTable::kThere) {
    return catalogue.empty() ? description.target_version
                             : catalogue.front().step;
  }
  if (from.first_entry >= catalogue.size()) return description.target_version;
  return catalogue[from.first_entry].step;
}

StopPoint StopPointOf(const DatabaseDescription& description,
                      const ResumePoint& from) {
  switch (from.version_table) {
    case ResumePoint::VersionTable::kCreate:
      return {StopPoint::At::kVersionTable};
    case ResumePoint::VersionTable::kFirstRow:
      return {StopPoint::At::kVersionRow};
    case ResumePoint::VersionTable::kThere:
      break;
  }
  const std::span<const CatalogueEntry> catalogue = description.catalogue;
  // This must come before the lookup below, since the point for storing the version lies one past
  // the last entry.
  if (from.first_entry >= catalogue.size()) return {StopPoint::At::kVersion};
  const CatalogueEntry& entry = catalogue[from.first_entry];
  // The entry counts from 1 and the total from 0. If a step has its entries at indexes 7, 8 and 9
  // and first_entry is 8, the total reaches 3 and only index 7 raises the entry, giving entry 2 of
  // 3.
  StopPoint point{StopPoint::At::kStep, entry.step, 1, 0};
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    if (catalogue[i].step != entry.step) continue;
    ++point.of;
    if (i < from.first_entry) ++point.entry;
  }
  return point;
}

std::string WhereItStopped(const DatabaseDescription& description,
                           const ResumePoint& from) {
  const StopPoint point = StopPointOf(description, from);
  switch (point.at) {
    case StopPoint::At::kVersionTable:
      return " before it made its version table";
    case StopPoint::At::kVersionRow:
      return " before it inserted its version row";
    case StopPoint::At::kVersion:
      return " before it stored its version";
    case StopPoint::At::kStep:
      break;
  }
  // What a support engineer can tell the user: the step, and how much of
  // it was done.
  if (point.entry == 1) return " before step " + std::to_string(point.step);
  return " in step " + std::to_string(point.step) + ", after " +
         std::to_string(point.entry - 1) + " of its " +
         std::to_string(point.of) + " statements";
}

std::string DescribeResumePoint(const DatabaseDescription& description,
                                const ResumePoint& from) {
  const VersionTable& version = description.version;
  const StopPoint point = StopPointOf(description, from);
  switch (point.at) {
    case StopPoint::At::kVersionTable:
      return "the making of the version table: " +
             ReadableText(version.create);
    case StopPoint::At::kVersionRow:
      return "the insert of the version row: " +
             ReadableText(version.first_row);
    case StopPoint::At::kVersion:
      return "the storing of the version: " +
             ReadableText(FormatWithNumber(version.store,
                                           description.target_version));
    case StopPoint::At::kStep:
      break;
  }
  const CatalogueEntry& entry = description.catalogue[from.first_entry];
  const std::string what =
      entry.kind == CatalogueEntry::Kind::kStatement
          ? ReadableText(entry.statement)
          : std::string("the renumbering of its grid list");
  return "statement " + std::to_string(point.entry) + " of the " +
         std::to_string(point.of) + " of step " + std::to_string(point.step) +
         ": " + what;
}

}  // namespace dbupgrade::check
