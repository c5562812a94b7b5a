// The steps that bring the main database from one schema version to the
// next, held as a constant table: one entry a statement (or re-indexing
// operation), in the order they are sent.
#ifndef DBUPGRADE_MAINDB_MAIN_CATALOGUE_H_
#define DBUPGRADE_MAINDB_MAIN_CATALOGUE_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// The five ways a failed statement is reported; each entry names its own.
enum class FailureMessage : std::uint8_t { A, B, C, D, E };

// The printf-style format of a failure message, with one "%s" for the
// statement's text.
std::string_view FailureFormat(FailureMessage message);

using DatabaseOperation = void (*)(orvexdb::Database& database);

struct MainCatalogueEntry {
  std::int32_t step;             // runs when the starting version <= step
  FailureMessage message;        // reports a failed statement
  const char* statement;         // GBK bytes; null for an operation
  DatabaseOperation operation;   // null for a statement
};

// The version stored after the last step: one more than its number.
inline constexpr std::int32_t kMainTargetVersion = 145;

// Every entry of every step, steps in ascending order.
std::span<const MainCatalogueEntry> MainCatalogue();

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_MAIN_CATALOGUE_H_
