/*
 * Sends one statement, writes the filled-in failure text when the result is not kOk, and drops the
 * code itself.
 */
#include "common/statement.h"

#include "common/format.h"

namespace dbupgrade {

bool ExecuteReportingFailure(orvexdb::Database& database, const char* statement,
                             std::string_view failure_format, Console& console) {
  if (database.Execute(statement) == orvexdb::kOk) return true;
  console.Write(FormatWithText(failure_format, statement));
  return false;
}

}  // namespace dbupgrade
