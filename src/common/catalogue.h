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
#include "common/renumbering.h"
#include "common/resume_point.h"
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

struct CatalogueEntry {
  enum class Kind : std::uint8_t { kStatement, kRenumbering };

  std::int32_t step;  // runs when the starting version <= step
  Kind kind;
  // kStatement: the GBK bytes sent, and the format that reports a refusal.
  const char* statement;
  const char* failure_format;
  // kStatement: a refusal keeps the target version from being stored, so
  // that the next run starts from the same place again.
  bool refusal_keeps_version;
  // kRenumbering: the renumbering of a grid list that runs in the
  // statement's place.
  const ListRenumbering* renumbering;
};

constexpr CatalogueEntry Statement(std::int32_t step, const char* format,
                                   const char* statement) {
  return {step, CatalogueEntry::Kind::kStatement, statement, format, false,
          nullptr};
}

constexpr CatalogueEntry VersionGuardingStatement(std::int32_t step,
                                                  const char* format,
                                                  const char* statement) {
  return {step, CatalogueEntry::Kind::kStatement, statement, format, true,
          nullptr};
}

constexpr CatalogueEntry RenumberingEntry(const ListRenumbering& renumbering) {
  return {renumbering.step, CatalogueEntry::Kind::kRenumbering, nullptr,
          nullptr, false, &renumbering};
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
  // The step at which the run had to stop, when a renumbering left a
  // transaction open.
  std::optional<std::int32_t> stopped_at_step;
  // What was refused and reported, in the order it was sent.
  std::vector<Refusal> refused;
};

// A catalogue's entries are in ascending step order, so that a starting
// version selects a tail of it.  Checked at compile time for each catalogue.
constexpr bool StepsAscend(std::span<const CatalogueEntry> catalogue) {
  for (std::size_t i = 1; i < catalogue.size(); ++i) {
    if (catalogue[i].step < catalogue[i - 1].step) return false;
  }
  return true;
}

// The version stored after a catalogue's last step: one more than its
// number.
constexpr std::int32_t TargetVersionOf(
    std::span<const CatalogueEntry> catalogue) {
  return catalogue.back().step + 1;
}

// The first entry that a run from this starting version sends;
// catalogue.size() when it sends none.
constexpr std::size_t FirstEntryFor(std::span<const CatalogueEntry> catalogue,
                                    std::int32_t starting_version) {
  std::size_t first = 0;
  while (first < catalogue.size() && catalogue[first].step < starting_version) {
    ++first;
  }
  return first;
}

// Runs every entry from catalogue[first] on, in table order.  A refused
// statement is reported with its format and the run goes on; a renumbering
// that leaves a transaction open stops it.
CatalogueRun RunCatalogueFrom(std::span<const CatalogueEntry> catalogue,
                              std::size_t first, orvexdb::Database& database,
                              Console& console);

// What a run of one database's upgrade did.
struct DatabaseUpgrade {
  bool version_stored = false;
  // Set when a step left a transaction that could be neither committed nor
  // rolled back: nothing was sent after it, and the version was not stored.
  std::optional<std::int32_t> stopped_at_step;
  // Every refused and reported statement, in the order it was sent; the
  // version table's own without a step.
  std::vector<Refusal> refused;
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_CATALOGUE_H_
