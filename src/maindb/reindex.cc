#include "maindb/reindex.h"

namespace dbupgrade {

void ReindexList117(orvexdb::Database& /*database*/) {}

void ReindexList109(orvexdb::Database& /*database*/) {}

}  // namespace dbupgrade
