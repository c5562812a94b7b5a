#include "driver/folder_look.h"

#include <sqlite3.h>

#include <cstdint>
#include <utility>

#include "integrity/soundness.h"
#include "salvage/file_header.h"
#include "vfs/folder_view.h"

namespace dbupgrade {
namespace {

constexpr int kWaitStepMilliseconds = 50;

// SQLite refuses a whole file for a damaged header, although the pages
// behind it may be sound: when they show a database (a header rebuilt from
// them, in a view's memory only), the file is a damaged database, not a
// file of something else.
std::optional<FoundDamage> HeaderDamage(const std::string& folder,
                                        const std::string& file) {
  const FolderView view(folder);
  const Result<std::optional<std::string>> rebuilt =
      salvage::MendHeader(view, file);
  if (!rebuilt.ok() || !rebuilt->has_value()) return std::nullopt;
  return FoundDamage{false,
                     "its file header is damaged; its pages show a "
                     "database of " +
                         **rebuilt};
}

std::optional<FoundDamage> DamageIn(const integrity::Judgement& judgement,
                                    const std::string& folder,
                                    const std::string& file) {
  switch (judgement.soundness) {
    case integrity::Soundness::kSound:
    case integrity::Soundness::kCannotBeRead:
      return std::nullopt;
    case integrity::Soundness::kNotADatabase:
      return HeaderDamage(folder, file);
    case integrity::Soundness::kDamaged:
      return FoundDamage{false, judgement.FirstProblem()};
    case integrity::Soundness::kForeignJournal:
      return FoundDamage{true, judgement.FirstProblem()};
  }
  return std::nullopt;
}

// One reading of the file: what was found, unless another program was
// writing it meanwhile, when what was read says nothing.
struct Reading {
  bool undisturbed = true;
  std::optional<FoundDamage> damage;
};

Reading ReadOnce(const std::string& folder, const std::string& file) {
  const FolderView view(folder);
  // A missing file is the component's to create or to leave.
  if (!view.Exists(file)) return {};
  const FolderFiles& files = view.on_disk();
  if (files.HeldForWriting(file)) return {false, std::nullopt};
  const FilesMoment before = files.MomentOf(file);
  std::optional<FoundDamage> damage =
      DamageIn(integrity::JudgeFile(view, folder, file), folder, file);
  // A writer may have taken the file and let go again while it was read.
  if (damage.has_value() &&
      (files.HeldForWriting(file) || files.MomentOf(file) != before)) {
    return {false, std::nullopt};
  }
  return {true, std::move(damage)};
}

}  // namespace

std::optional<FoundDamage> FolderLook::DamageOf(const char* file,
                                                int wait_milliseconds) {
  int waited = 0;
  for (;;) {
    Reading reading = ReadOnce(folder_, file);
    if (reading.undisturbed) return std::move(reading.damage);
    if (waited >= wait_milliseconds) return FoundDamage{false, "", true};
    // SQLite's own sleep, as the component's wait sleeps.
    sqlite3_sleep(kWaitStepMilliseconds);
    waited += kWaitStepMilliseconds;
  }
}

}  // namespace dbupgrade
