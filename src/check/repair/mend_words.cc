#include "check/repair/mend_words.h"

namespace dbupgrade::check {
namespace {

// A kind of mend, counted.
const char* MendKindWords(Mend::Kind kind) {
  switch (kind) {
    case Mend::Kind::kCreateTable: return "tables made";
    case Mend::Kind::kAddColumn: return "columns added";
    case Mend::Kind::kDeleteCopy: return "extra copies deleted";
    case Mend::Kind::kMoveColumn: return "columns moved";
    case Mend::Kind::kStoreVersion: return "versions stored";
    case Mend::Kind::kFinishRun: return "runs finished";
    case Mend::Kind::kInsertRow: return "rows inserted";
    case Mend::Kind::kRename: return "renames sent again";
    case Mend::Kind::kDeleteRows: return "deletions sent again";
    case Mend::Kind::kReorderColumn: return "columns put in order";
  }
  return "mends";
}

}  // namespace

std::vector<std::string> MendLines(const std::vector<Mend>& mends,
                                   const std::string& lead, Detail detail) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < mends.size();) {
    std::size_t end = i + 1;
    if (detail == Detail::kGrouped && mends[i].done) {
      while (end < mends.size() && mends[end].done &&
             mends[end].kind == mends[i].kind) {
        ++end;
      }
    }
    std::string line = lead + mends[i].description +
                       (mends[i].done ? "" : " (refused by the database)");
    if (end - i > 1) {
      line += ", and " + std::to_string(end - i - 1) + " more " +
              MendKindWords(mends[i].kind);
    }
    lines.push_back(std::move(line));
    i = end;
  }
  return lines;
}

}  // namespace dbupgrade::check
