// The shape both databases' upgrades share: a constant table of entries in
// the order they are sent, each tagged with the step that it belongs to, and
// one runner that walks it from a starting version.
#ifndef DBUPGRADE_COMMON_CATALOGUE_H_
#define DBUPGRADE_COMMON_CATALOGUE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/console.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// The wordings with which the client's releases report a refused statement.
// Each is a printf-style format whose one "%s" takes the statement's text;
// they differ in the case of a letter, a blank, a line end, and are named by
// what tells them apart.
namespace failure_format {
inline constexpr char kExecuteSqlColonBlank[] = "\n Execute Sql fail: [%s]";
inline constexpr char kExecuteLowerSqlColonBlank[] = "\n Execute sql fail: [%s]";
inline constexpr char kExecuteSqlDashFullStop[] = "Execute Sql fail -[%s].\n";
inline constexpr char kExecuteLowerSqlColon[] = "\n Execute sql fail:[%s]";
inline constexpr char kExecuteSqlColon[] = "\n Execute Sql fail:[%s]";
inline constexpr char kExesqlFullStopBlank[] = "Exesql fail. [%s]";
inline constexpr char kExeSqlFullStopBlank[] = "ExeSql fail. [%s]";
inline constexpr char kExeSqlFullStop[] = "ExeSql fail.[%s]";
}  // namespace failure_format

// What an operation entry leaves behind.
enum class OperationOutcome : std::uint8_t {
  kFinished,  // whatever it did or undid, nothing of it is pending
  // A transaction that could be neither committed nor rolled back is still
  // open: anything sent now would be thrown away with it.
  kTransactionLeftOpen,
};

using DatabaseOperation = OperationOutcome (*)(orvexdb::Database& database);

struct CatalogueEntry {
  enum class Kind : std::uint8_t { kStatement, kOperation };

  std::int32_t step;  // runs when the starting version <= step
  Kind kind;
  // kStatement: the GBK bytes sent, and the format that reports a refusal.
  const char* statement;
  const char* failure_format;
  // kStatement: a refusal keeps the target version from being stored, so
  // that the next run starts from the same place again.
  bool refusal_keeps_version;
  // kOperation: what runs in the statement's place, and every statement
  // text it may send, in the order it sends them.  In these texts "%d"
  // stands for a number and "%s" for an SQL text literal, both filled in
  // at run time.
  DatabaseOperation operation;
  std::span<const char* const> sends;
};

constexpr CatalogueEntry Statement(std::int32_t step, const char* format,
                                   const char* statement) {
  return {step, CatalogueEntry::Kind::kStatement, statement, format, false,
          nullptr, {}};
}

constexpr CatalogueEntry VersionGuardingStatement(std::int32_t step,
                                                  const char* format,
                                                  const char* statement) {
  return {step, CatalogueEntry::Kind::kStatement, statement, format, true,
          nullptr, {}};
}

constexpr CatalogueEntry Operation(std::int32_t step,
                                   DatabaseOperation operation,
                                   std::span<const char* const> sends) {
  return {step, CatalogueEntry::Kind::kOperation, nullptr, nullptr, false,
          operation, sends};
}

// A statement that the database refused and the run reported.
struct Refusal {
  // The step it belongs to; none for the statements on the version table
  // itself.
  std::optional<std::int32_t> step;
  std::string statement;
};

struct CatalogueRun {
  // False when a version-guarding statement was refused.
  bool may_store_version = true;
  // The step at which the run had to stop, when an operation left a
  // transaction open.
  std::optional<std::int32_t> stopped_at_step;
  // What was refused and reported, in the order it was sent.
  std::vector<Refusal> refused;
};

// Runs every entry whose step is at least starting_version, in table order.
// A refused statement is reported with its format and the run goes on; an
// operation that leaves a transaction open stops it.
CatalogueRun RunCatalogue(std::span<const CatalogueEntry> catalogue,
                          std::int32_t starting_version,
                          orvexdb::Database& database, Console& console);

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_CATALOGUE_H_
