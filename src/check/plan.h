// What a run of dbupgrade would do to a client folder, found by running the
// program's own upgrade (its driver, catalogue runner, renumbering and
// arbitrage upgrade, with this project's SQLite component) on a private
// view of the folder, and checking the view afterwards.  The folder's files
// are only read.  When the plain run would leave the main database
// incomplete, the other starting versions that dbupgrade's argument can
// give are tried the same way.
#ifndef DBUPGRADE_CHECK_PLAN_H_
#define DBUPGRADE_CHECK_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/client_check.h"
#include "common/catalogue.h"

namespace dbupgrade::check {

// What a run can leave behind that keeps a database from being complete.
enum Leftover : unsigned {
  kRowsHeldTwice = 1,
  kPositionClashes = 2,
  kSomethingMissing = 4,
  kVersionNotStored = 8,
  kCannotBeRead = 16,
};

// An expected row that the run would insert again.
struct WouldDuplicate {
  ExpectedRow row;
  std::size_t copies_before;
  std::size_t copies_after;
};

struct DatabasePlan {
  // False when the run would not reach the database (an arbitrage database
  // that cannot be opened), or its state after the run cannot be read.
  bool runs = false;
  std::string problem;  // why the state after the run cannot be read
  std::vector<Refusal> refused;
  // The step at which the main phase would stop at a transaction it
  // cannot end.
  std::optional<std::int32_t> stops_at_step;
  std::vector<WouldDuplicate> would_duplicate;
  std::vector<PositionClash> would_clash;
  std::optional<std::int32_t> version_before;
  std::optional<std::int32_t> version_after;
  bool version_stored = false;
  std::int32_t target_version = 0;
  // What is still missing afterwards.
  std::vector<ExpectedTable> missing_tables;
  std::vector<ExpectedColumn> missing_columns;
  std::vector<ExpectedRow> missing_rows;
  // Expected rows held more than once afterwards, by this run or before it.
  std::size_t rows_held_twice_after = 0;

  // What the run leaves that a clean run does not, as Leftover bits.
  unsigned Leftovers() const;
  bool LowersVersion() const;
  // Nothing missing, held twice or clashing afterwards, and the target
  // version stored.
  bool Clean() const;
};

struct FolderPlan {
  bool planned = false;  // the main database can be read
  std::vector<std::string> arguments;  // of the run planned
  DatabasePlan main;
  DatabasePlan arbitrage;
  // When the plain run leaves the main database unclean: the highest
  // starting version whose run leaves it clean, if any.
  bool searched = false;
  std::optional<std::int32_t> suggested_starting_version;
  // Without a suggestion: what the runs from each range of starting
  // versions leave, highest first.
  struct Range {
    std::int32_t highest;
    std::int32_t lowest;
    unsigned leftovers;
  };
  std::vector<Range> unclean_ranges;
};

// Plans a run with the given arguments; report is the check of the folder
// as it is.
FolderPlan PlanRun(const std::string& folder, const Expectations& expected,
                   const FolderReport& report,
                   const std::vector<std::string>& arguments = {});

// The starting versions that select different steps, highest first: one
// past the last step, then every step.
std::vector<std::int32_t> DistinctStartingVersions();

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_PLAN_H_
