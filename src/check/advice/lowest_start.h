// The lowest starting version from which a run of dbupgrade leaves the
// main database as the repair leaves it.
//
// Every starting version whose run sends other statements than the others'
// is tried, the lowest first, each on a fresh private view of the folder
// with the program's own upgrade; the first whose main database then has
// the fingerprint that the repair left (the same rows, the same columns in
// the same order, each grid list's columns in the same order) is the one.
// Two facts about runs keep the trials short without ever passing over one
// that would match:
//   - a run only adds rows, but for its deletions and renames: once a row
//     the catalogue inserts went in, its key is held more often than
//     the repair left it, and no deletion or rename still to come may take
//     a row of that key away, that run cannot end as sought, and nothing
//     more of it is sent;
//   - a table or column is made only by the statement of its step, a row
//     by its insert or by a rename that may give its key: a start past the
//     last step that can make something the database lacks and the repair
//     made cannot leave the same, nor can any later start, and the search
//     ends there.
#ifndef DBUPGRADE_CHECK_ADVICE_LOWEST_START_H_
#define DBUPGRADE_CHECK_ADVICE_LOWEST_START_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/inspect/report.h"

namespace dbupgrade::check {

// Each step of a catalogue, lowest first (a number between two steps starts
// where the next step does), then the target, from which a run sends no
// step and stores the version.
std::vector<std::int32_t> StartingVersionClasses(
    const DatabaseDescription& database);

// before: the check of the folder's database that a starting version is
// for (a run upgrades it first); repaired: the check of it once repaired
// on a view, and its Fingerprint there.  None when no run leaves it so.
std::optional<std::int32_t> LowestStartingVersion(
    const std::string& folder, const DatabaseReport& before,
    const DatabaseReport& repaired, const std::string& repaired_print);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ADVICE_LOWEST_START_H_
