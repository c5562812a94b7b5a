/*
 * Turns a list of mends into report lines in the list's order. Each mend gets its own line, unless
 * grouping is asked for: then neighbouring done mends of one kind share a line, which describes
 * the first and counts the rest.
 */
#include "check/repair/mend_words.h"

namespace dbupgrade::check {
namespace {

// A kind of mend, counted: "1 more column moved", "2 more columns moved".
std::string MendKindWords(Mend::Kind kind, std::size_t count) {
  struct Words {
    const char* one;
    const char* many;
  };
  // The switch has no default, so a compiler that warns of unhandled enumerators can point out a
  // new kind; until it gets words here, the general ones below serve.
  const Words words = [&]() -> Words {
    switch (kind) {
      case Mend::Kind::kCreateTable: return {"table made", "tables made"};
      case Mend::Kind::kAddColumn: return {"column added", "columns added"};
      case Mend::Kind::kDeleteCopy:
        return {"extra copy deleted", "extra copies deleted"};
      case Mend::Kind::kMoveColumn: return {"column moved", "columns moved"};
      case Mend::Kind::kStoreVersion:
        return {"version stored", "versions stored"};
      case Mend::Kind::kFinishRun: return {"run finished", "runs finished"};
      case Mend::Kind::kInsertRow: return {"row inserted", "rows inserted"};
      case Mend::Kind::kRename:
        return {"rename sent again", "renames sent again"};
      case Mend::Kind::kDeleteRows:
        return {"deletion sent again", "deletions sent again"};
      case Mend::Kind::kReorderColumn:
        return {"column put in order", "columns put in order"};
    }
    return {"mend", "mends"};
  }();
  return std::to_string(count) + " more " + (count == 1 ? words.one : words.many);
}

}  // namespace

std::vector<std::string> MendLines(const std::vector<Mend>& mends,
                                   const std::string& lead, Detail detail) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < mends.size();) {
    std::size_t end = i + 1;
    // A refused mend stands alone and ends a group. With three done moves, a refused one and
    // another done, end is 3, 4 and 5 in turn: the first line adds "2 more columns moved", and the
    // other two describe one mend each.
    if (detail == Detail::kGrouped && mends[i].done) {
      while (end < mends.size() && mends[end].done &&
             mends[end].kind == mends[i].kind) {
        ++end;
      }
    }
    std::string line = lead + mends[i].description +
                       (mends[i].done ? "" : " (refused by the database)");
    if (end - i > 1) {
      line += ", and " + MendKindWords(mends[i].kind, end - i - 1);
    }
    lines.push_back(std::move(line));
    i = end;
  }
  return lines;
}

}  // namespace dbupgrade::check
