// The kinds of finding of the check: what a database holds that one
// uninterrupted run does not leave, and the notes it makes beside them.
// One row each: its JSON key, its label, where it counts in the summary,
// and one function that finds its findings in a report, each in every form
// the answers give it (the check's line, what the repair says is left, its
// JSON and where it lies).  Counts, lines, JSON and whether a database is
// complete all come from these rows; the repair's own table of remedies
// (check/repair/remedies.h) names the kinds it answers by their ids.
#ifndef DBUPGRADE_CHECK_FINDINGS_FINDINGS_H_
#define DBUPGRADE_CHECK_FINDINGS_FINDINGS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings/json_items.h"
#include "check/inspect/report.h"

namespace dbupgrade::check {

// How much of the findings an answer shows: grouped by kind, table and
// list, with counts and steps, so that it fits one screen; or every row.
enum class Detail : std::uint8_t { kGrouped, kEveryRow };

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
  // How many of the kind's count it is: a row held three times is two
  // copies too many, which the repair then deletes.
  std::size_t count = 1;
};

// One finding in every form the answers give it.
struct Finding {
  std::string line;  // the check's line, without its indent
  std::string left;  // what the repair says is left; empty for a note
  Json json;
  FindingPlace place;
};

struct FindingKind {
  FindingKindId id;
  const char* json_key;
  // The kind in a few words, for the line that groups its findings, and
  // for a count of one.
  const char* label;
  const char* label_one;
  // What a user of the trading screen sees of it, after the short
  // answer's count; empty where the count says it.
  const char* seen;
  Bucket bucket;
  std::vector<Finding> (*find)(const DatabaseReport& report);
};

// The row of a kind.
const FindingKind& KindOf(FindingKindId id);

// Every kind, in the order the check reports them.
std::span<const FindingKind> FindingKinds();

// How many there are, as the repair counts what it mends: copies of a row
// too many, not rows held more than once.
std::size_t CountOf(const FindingKind& kind, const DatabaseReport& report);

// A count of the kind in words: "1 missing table", "2 missing tables".
std::string CountedText(const FindingKind& kind, std::size_t count);

// The findings of one kind in one line: how many, the steps they concern,
// and how many lie in each place, the largest first; empty when there is
// none.
std::string GroupedLine(const FindingKind& kind, const DatabaseReport& report);

// The same for any list of places: "LABEL: N (steps A-B): n in X, ...".
std::string GroupedText(std::string_view label,
                        const std::vector<FindingPlace>& places);

// The step a finding concerns as the reports put it after the finding:
// " (step N)".
std::string StepOf(std::int32_t step);

// Where a row lies: its table, and for a grid list's column, the list.
std::string RowPlace(const ExpectedRow& row);

// A row as the reports show it: its table and its key's values, in UTF-8.
std::string DescribeRow(const ExpectedRow& row);

// Nothing that the target version expects is missing, held twice, out of
// its order or place, or left undone: no finding of a kind that counts
// against it.
bool Complete(const DatabaseReport& report);
// Complete, and at the target version.
bool UpToDate(const DatabaseReport& report);
// Its stored version is past the target: a newer client release wrote it.
bool WrittenByANewerRelease(const DatabaseReport& report);

// Missing (a database a run leaves alone), or up to date.
bool UpToDateOrAbsent(const DatabaseReport& report);

// 0: everything the target expects is there; 1: something is missing,
// duplicated or pending; 2: the folder or a required database cannot be
// read, a database is damaged, or another program is writing a database.
int ExitStatus(const FolderReport& report);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_FINDINGS_FINDINGS_H_
