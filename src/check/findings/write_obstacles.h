// The words of the check and the repair for what keeps dbupgrade and the
// repair from working in a folder: the paths this user cannot write, a
// journal beside a database that does not belong to it, and a database
// whose pages are damaged.  The check
// advises on these and the repair stops at them in the same words.
#ifndef DBUPGRADE_CHECK_FINDINGS_WRITE_OBSTACLES_H_
#define DBUPGRADE_CHECK_FINDINGS_WRITE_OBSTACLES_H_

#include <string>
#include <vector>

#include "check/inspect/report.h"
#include "check/inspect/write_rights.h"
#include "integrity/soundness.h"

namespace dbupgrade::check {

// What keeps the user from writing it, one line.
std::string WhyNotWritable(const Unwritable& unwritable);

// The paths, why they cannot be written, and what gives the right: the
// system's command that takes every mark off at once, when the user can
// take them all off; otherwise whose right it is.  One line.
// held_up: what cannot be done there meanwhile, as the sentence says it.
std::string UnwritableText(
    const std::vector<Unwritable>& unwritable,
    const char* held_up = "neither dbupgrade nor the repair can do their work");

// The same, one path a line, for the details.
std::vector<std::string> UnwritableLines(
    const std::vector<Unwritable>& unwritable);

// Who alone can give the right to the paths the user cannot make
// writable: "only the owner of P or an administrator can let this user
// write it", or "the owners of P and Q ... them".
std::string OnlyTheirOwnersCan(const std::vector<Unwritable>& unwritable);

// A journal, by the path that finds it, that does not belong to the
// database beside it, and the command that moves it aside.
std::string ForeignJournalText(const std::string& journal);

// What a version table that gives no version lacks: "its version table is
// missing", "... has no row", "... holds no number"; empty for a number.
std::string VersionTableText(const DatabaseReport& db);

// What SQLite found damaged, in one line that follows "damaged": the
// tables it touches, where known, and the first problem, as UTF-8
// (" in orders: Tree 4 page 7: ...", or ": file is not a database: ...").
std::string DamageText(const integrity::Damage& damage);

// The tables a damage touches, "orders and fills"; empty when no problem
// names one.
std::string TablesTouched(const integrity::Damage& damage);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_FINDINGS_WRITE_OBSTACLES_H_
