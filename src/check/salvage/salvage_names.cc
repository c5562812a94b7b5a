/*
 * Lists the names a salvage may write under one key, and tries keys in turn until the whole list
 * is free. The search checks just what All() returns, so a name missing there could collide
 * unnoticed.
 */
#include "check/salvage/salvage_names.h"

namespace dbupgrade::check {
namespace {

// Names tried before the salvage gives up, as the repair tries them.
constexpr int kMostNames = 100;

std::string Key(const std::string& stamp, int n) {
  return n > 1 ? stamp + "-" + std::to_string(n) : stamp;
}

}  // namespace

std::vector<std::string> SalvageNames::All() const {
  std::vector<std::string> names{DamagedCopy(), DamagedCopyPartial()};
  for (const char* side : kSideFiles) names.push_back(SideCopy(side));
  // SQLite keeps these beside the new file while it writes it.
  names.push_back(NewDatabase());
  // SQLite appends its suffix to the whole file name, so it follows ".partial":
  // "x.dat.salvaged-S.partial-wal".
  for (const char* side : kSideFiles) names.push_back(NewDatabase() + side);
  return names;
}

Result<SalvageNames> FreeSalvageNames(BackupFiles& files,
                                      const std::string& database,
                                      const std::string& stamp) {
  for (int n = 1; n <= kMostNames; ++n) {
    SalvageNames names(database, Key(stamp, n));
    bool free = true;
    for (const std::string& name : names.All()) {
      const Result<BackupFiles::NameState> state = files.Look(name);
      // A failed look ends the search; it does not count as a taken name.
      if (!state.ok()) return state.status();
      free = *state == BackupFiles::NameState::kFree;
      // One taken name rejects the whole key, so a salvage's files share one suffix.
      if (!free) break;
    }
    if (free) return names;
  }
  return Status::Failure("no free name for a copy of " + database + ": the " +
                         std::to_string(kMostNames) +
                         " names tried beside it are taken");
}

}  // namespace dbupgrade::check
