/*
 * Binds each list's constant renumbering description to the shared Renumber routine and returns
 * its outcome.
 */
#include "maindb/renumbered_lists.h"

namespace dbupgrade {

OperationOutcome ReindexList117(orvexdb::Database& database) {
  return Renumber(database, kList117Renumbering);
}

OperationOutcome ReindexList109(orvexdb::Database& database) {
  return Renumber(database, kList109Renumbering);
}

}  // namespace dbupgrade
