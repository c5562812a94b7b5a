#ifndef DBUPGRADE_COMMON_STATEMENT_H_
#define DBUPGRADE_COMMON_STATEMENT_H_

#include <string_view>

#include "common/console.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// Runs one statement of an upgrade.  When the database refuses it, prints the
// printf-style failure format with the statement's text in place of its
// "%s", and nothing else.  True when the statement took effect.
bool ExecuteReportingFailure(orvexdb::Database& database, const char* statement,
                             std::string_view failure_format, Console& console);

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_STATEMENT_H_
