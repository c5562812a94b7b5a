/*
 * Walks the tail of a catalogue and sends each entry in turn, collecting refusals in the
 * CatalogueRun that it returns.
 */
#include "common/catalogue.h"

#include "common/statement.h"

namespace dbupgrade {

CatalogueRun RunCatalogueFrom(std::span<const CatalogueEntry> catalogue,
                              std::size_t first, orvexdb::Database& database,
                              Console& console) {
  CatalogueRun run;
  // first may equal catalogue.size(): the tail is then empty and nothing is sent.
  for (const CatalogueEntry& entry : catalogue.subspan(first)) {
    if (entry.kind == CatalogueEntry::Kind::kRenumbering) {
      if (Renumber(database, *entry.renumbering) ==
          OperationOutcome::kTransactionLeftOpen) {
        // may_store_version keeps its value here, so a caller must check stopped_at_step as well.
        run.stopped_at_step = entry.step;
        return run;
      }
      continue;
    }
    if (ExecuteReportingFailure(database, entry.statement,
                                entry.failure_format, console)) {
      continue;
    }
    run.refused.push_back({entry.step, entry.statement});
    if (entry.refusal_keeps_version) run.may_store_version = false;
  }
  return run;
}

}  // namespace dbupgrade
