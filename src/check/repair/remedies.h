// What the repair does about the kinds of finding, and in which order.  One
// row a remedy: the kinds of finding it answers, and the mend that makes
// it.  The repair makes them in the order of the rows, each on the database
// as the ones before left it: a column is put in its place only once it is
// there, a row is inserted only into a table that is there, and the lists
// are laid out before the positions that still clash are told apart.  A
// kind of finding no row answers is a note, which the repair leaves as it
// is.
#ifndef DBUPGRADE_CHECK_REPAIR_REMEDIES_H_
#define DBUPGRADE_CHECK_REPAIR_REMEDIES_H_

#include <span>

#include "check/findings/findings.h"
#include "platform/status.h"

namespace dbupgrade::check {

class Mender;  // the repair's work on one database, in mends.cc

struct RemedyRow {
  // What it does, in a few words, for the tests and the docs.
  const char* name;
  // The kinds of finding it answers.
  std::span<const FindingKindId> answers;
  // Makes it on the database as the check finds it now: fine, or why the
  // mending stopped.
  Status (*mend)(Mender& mender, const DatabaseReport& now);
};

// Every remedy, in the order the repair makes them.
std::span<const RemedyRow> RemediesInOrder();

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_REMEDIES_H_
