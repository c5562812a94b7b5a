// The kinds of finding of the check: what a database holds that one
// uninterrupted run does not leave, and the notes it makes beside them.
// One row each: its JSON key, where it counts in the summary, how many a
// report holds, and its words (the check's line for each finding, and what
// the repair says is left) and its JSON.  The check's text and JSON, its
// test of completeness, the plan's account of what a run leaves missing,
// and the repair's account of what is left all walk this table, in its
// order.  What the repair does about each kind, and in which order, is the
// repair's own table (check/repair/remedies.h), which names the kinds by
// their JSON keys.
#ifndef DBUPGRADE_CHECK_INSPECT_FINDINGS_H_
#define DBUPGRADE_CHECK_INSPECT_FINDINGS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/inspect/inspection.h"
#include "check/inspect/json_items.h"

namespace dbupgrade::check {

// Where a finding counts in the check's summary line.
enum class Bucket : std::uint8_t {
  kMissing,
  kDuplicated,
  kClashes,
  kNotAsOneRun,
  kNote,  // said, but no finding: nothing keeps the database from complete
};

// Where a finding lies, for the answer that groups them: a table, a table
// and its grid list, or a list, and the step whose statement it concerns.
struct FindingPlace {
  std::string where;
  std::optional<std::int32_t> step;
};

struct FindingKind {
  const char* json_key;
  // The kind in a few words, for the line that groups its findings.
  const char* label;
  Bucket bucket;
  std::size_t (*count)(const DatabaseReport& report);
  // The check's line for each finding, without its indent.
  std::vector<std::string> (*lines)(const DatabaseReport& report);
  // What the repair says is left, a phrase for each finding.
  std::vector<std::string> (*left)(const DatabaseReport& report);
  Json (*json)(const DatabaseReport& report);
  // Where each finding lies, in the order of lines.
  std::vector<FindingPlace> (*places)(const DatabaseReport& report);
};

// The findings of one kind in one line: how many, the steps they concern,
// and how many lie in each place, the largest first; empty when there is
// none.
std::string GroupedLine(const FindingKind& kind, const DatabaseReport& report);

// The step a finding concerns as the reports put it after the finding:
// " (step N)".
std::string StepOf(std::int32_t step);

// Where a row lies: its table, and for a grid list's column, the list.
std::string RowPlace(const ExpectedRow& row);

// The same for any list of places: "LABEL: N (steps A-B): n in X, ...".
std::string GroupedText(std::string_view label,
                        const std::vector<FindingPlace>& places);

// Every kind, in the order the check reports them.
std::span<const FindingKind> FindingKinds();

// A clash as the reports show it: the list, the position and the captions
// that share it, in UTF-8.
std::string DescribeClash(const PositionClash& clash);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_FINDINGS_H_
