// The words of the check and the repair for what keeps dbupgrade and the
// repair from working in a folder: a path this user cannot write, a
// journal beside a database that does not belong to it, and a database
// whose pages are damaged.  The check
// advises on these and the repair stops at them in the same words.
#ifndef DBUPGRADE_CHECK_FINDINGS_WRITE_OBSTACLES_H_
#define DBUPGRADE_CHECK_FINDINGS_WRITE_OBSTACLES_H_

#include <string>

#include "check/inspect/write_rights.h"
#include "integrity/soundness.h"

namespace dbupgrade::check {

// What keeps the user from writing it, one line.
std::string WhyNotWritable(const Unwritable& unwritable);

// The path, why it cannot be written, and what gives the right (the
// system's command, when the user can take a read-only mark off).
std::string UnwritableText(const Unwritable& unwritable);

// A journal, by the path that finds it, that does not belong to the
// database beside it, and the command that moves it aside.
std::string ForeignJournalText(const std::string& journal);

// What SQLite's quick check found damaged, in one line: the tables it
// touches, where known, and the first problem, as UTF-8.
std::string DamageText(const integrity::Damage& damage);

// The tables a damage touches, "orders and fills"; empty when no problem
// names one.
std::string TablesTouched(const integrity::Damage& damage);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_FINDINGS_WRITE_OBSTACLES_H_
