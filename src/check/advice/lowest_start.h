// Of the starting versions from which a run of dbupgrade leaves the main
// database as the repair leaves it, the one whose run is refused the fewest
// statements: each refusal is a failure line on the user's console, and a
// user who sees one takes the run for a failed one.  Of runs refused
// equally many, the one nearest the step where the stopped run picks up
// (the step the check's verdict names) is named: the highest at or below
// it, which sends the fewest statements again (a lower one sends again
// only statements whose effect nothing shows), or else the lowest above
// it (a start above it skips statements that nothing shows were sent, and
// so is named only when it is refused fewer than any start at or below
// it).  In practice that is the step in which the run was stopped.
//
// The starting versions whose runs send other statements than the others'
// are tried in that order, from that step down, then up from it, each on a
// fresh private view of the folder with the program's own upgrade; a run
// that leaves the fingerprint that the repair left (the same rows, the same
// columns in the same order, each grid list's columns in the same order)
// and is refused fewer statements than any found before is the one so far.
// Three facts about runs keep the trials short without ever passing over
// one that would be named:
//   - a run only adds rows, but for its deletions and renames: once a row
//     the catalogue inserts went in, its key is held more often than
//     the repair left it, and no deletion or rename still to come may take
//     a row of that key away, that run cannot end as sought, and nothing
//     more of it is sent;
//   - a run refused as many statements as the one so far cannot be named
//     instead, and nothing more of it is sent; once a run refused none is
//     found, no other can be, and the search ends there;
//   - a table or column is made only by the statement of its step, a row
//     by its insert or by a rename that may give its key: a start past the
//     last step that can make something the database lacks and the repair
//     made cannot leave the same, nor can any later start, and none of
//     them is tried.
#ifndef DBUPGRADE_CHECK_ADVICE_LOWEST_START_H_
#define DBUPGRADE_CHECK_ADVICE_LOWEST_START_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "check/inspect/report.h"
#include "common/catalogue.h"

namespace dbupgrade::check {

// Each step of a catalogue, lowest first (a number between two steps starts
// where the next step does), then the target, from which a run sends no
// step and stores the version.
std::vector<std::int32_t> StartingVersionClasses(
    const DatabaseDescription& database);

// A starting version named, and what its run is refused there, in the
// order the run reports it.
struct QuietestStart {
  std::int32_t version = 0;
  std::vector<Refusal> refused;
};

// before: the check of the folder's database that a starting version is
// for (a run upgrades it first); repaired: the check of it once repaired
// on a view, and its Fingerprint there; picks_up_at: the step where the
// run due on it picks up.  Only runs refused fewer than fewer_than
// statements are named.  None when no such run leaves it so.
std::optional<QuietestStart> QuietestStartingVersion(
    const std::string& folder, const DatabaseReport& before,
    const DatabaseReport& repaired, const std::string& repaired_print,
    std::int32_t picks_up_at,
    std::size_t fewer_than = std::numeric_limits<std::size_t>::max());

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ADVICE_LOWEST_START_H_
