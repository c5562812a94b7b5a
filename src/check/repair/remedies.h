// What the repair does about the kinds of finding, and in which order.  One
// row a remedy: the kinds of finding it answers, named by their JSON keys,
// and the mend that makes it.  The repair makes them in the order of the
// rows, each on the database as the ones before left it: a column is put in
// its place only once it is there, a row is inserted only into a table that
// is there, and the lists are laid out before the positions that still
// clash are told apart.  A kind of finding no row answers is a note, which
// the repair leaves as it is.
#ifndef DBUPGRADE_CHECK_REPAIR_REMEDIES_H_
#define DBUPGRADE_CHECK_REPAIR_REMEDIES_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "check/inspect/inspection.h"

namespace dbupgrade::check {

class Mender;  // the repair's work on one database, in mends.cc

enum class Remedy : std::uint8_t {
  kMakeWithItsStatement,  // tables and columns, in the catalogue's order
  kPutColumnsInOrder,
  kInsertWithItsStatement,
  kSendItsStatementAgain,
  kLayOutAsOneRun,
  kDeleteLaterCopies,
  kSeparatePositions,
};

struct RemedyRow {
  Remedy remedy;
  // The kinds of finding it answers, by their JSON keys; the second is
  // empty where it answers one.
  std::array<std::string_view, 2> answers;
  // Makes it on the database as the check finds it now.
  void (*mend)(Mender& mender, const DatabaseReport& now);
};

// Every remedy, in the order the repair makes them.
std::span<const RemedyRow> RemediesInOrder();

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_REMEDIES_H_
