/*
 * Composes the sentences from paths, reasons and states that others have already found.
 * UnwritableText groups the paths by reason through EachAndWhy, then ends either with a command
 * the user can run or with whose right it is. The remaining texts phrase a journal, a version
 * table or a damage, some as fragments that continue a caller's line. No function here keeps state
 * between calls.
 */
#include "check/findings/write_obstacles.h"

#include <algorithm>

#include "check/inspect/readable_text.h"

#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

using platform::WriteRight;

// Why, said of one path or of several.
std::string WhyNotWritable(WriteRight right, bool several) {
  switch (right) {
    case WriteRight::kMarkedReadOnly:
      return several ? "they are marked read-only" : "it is marked read-only";
    case WriteRight::kNotThisUsers:
      return several ? "this user has no right to write them"
                     : "this user has no right to write it";
    case WriteRight::kReadOnlyDisk:
      return several ? "they lie on a disk or share that takes no writes"
                     : "it lies on a disk or share that takes no writes";
    case WriteRight::kWritable:
      // A writable path has no reason to give. The switch has no default, so a compiler can warn
      // when a new WriteRight lacks its case.
      break;
  }
  return "";
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first item is tested before the last, or a single item, being both, would begin with "
    // and ". Of three, the second gets ", " and the third " and ".
    text += i == 0 ? "" : i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::vector<std::string> PathsOf(const std::vector<Unwritable>& unwritable,
                                 bool (*which)(const Unwritable&)) {
  std::vector<std::string> paths;
  for (const Unwritable& one : unwritable) {
    if (which(one)) paths.push_back(one.path);
  }
  return paths;
}

bool Any(const Unwritable&) { return true; }
bool OwnersOnly(const Unwritable& one) { return !UserCanMakeWritable(one); }

// The paths grouped by why, in the order they were found: "A and B cannot
// be written: they are marked read-only; C cannot be written: ...".
std::string EachAndWhy(const std::vector<Unwritable>& unwritable) {
  // Reasons are kept in the order first met, so the sentence follows the order of the paths. With
  // A and C marked read-only and B not this user's, the result names "A and C" first, then B.
  std::vector<WriteRight> rights;
  for (const Unwritable& one : unwritable) {
    if (std::find(rights.begin(), rights.end(), one.right) == rights.end()) {
      rights.push_back(one.right);
    }
  }
  std::string text;
  for (const WriteRight right : rights) {
    std::vector<std::string> paths;
    for (const Unwritable& one : unwritable) {
      if (one.right == right) paths.push_back(one.path);
    }
    // Singular or plural follows the size of this group, not of the whole list.
    text += (text.empty() ? "" : "; ") + Listed(paths) +
            " cannot be written: " + WhyNotWritable(right, paths.size() > 1);
  }
  return text;
}

}  // namespace

std::string WhyNotWritable(const Unwritable& unwritable) {
  return WhyNotWritable(unwritable.right, false);
}

// Needs at least one path, because the sentence opens with them.
std::string UnwritableText(const std::vector<Unwritable>& unwritable,
                           const char* held_up) {
  const bool several = unwritable.size() > 1;
  std::string text = EachAndWhy(unwritable) + "; " + held_up +
                     " there until " + (several ? "they can" : "it can");
  // The command is offered only if it clears every path; with one path left over, the work would
  // still be held up.
  if (UserCanMakeAllWritable(unwritable)) {
    return text + ": take " + (several ? "the marks" : "the mark") +
           " off first with `" +
           platform::CommandLines(
               platform::MakeWritableCommands(PathsOf(unwritable, &Any))) +
           "`";
  }
  // A lone path was just named, so "its owner" is clear without repeating it.
  if (!several) {
    return text +
           ", and only its owner or an administrator can give this "
           "user the right to write it";
  }
  // With several paths, this names only those the user cannot make writable: of A that he can and
  // B that he cannot, B alone.
  return text + ", and " + OnlyTheirOwnersCan(unwritable);
}

std::vector<std::string> UnwritableLines(
    const std::vector<Unwritable>& unwritable) {
  std::vector<std::string> lines{
      "this user cannot write what dbupgrade and the repair write:"};
  for (const Unwritable& one : unwritable) {
    lines.push_back("  " + one.path + ": " + WhyNotWritable(one));
  }
  return lines;
}

std::string OnlyTheirOwnersCan(const std::vector<Unwritable>& unwritable) {
  const std::vector<std::string> paths = PathsOf(unwritable, &OwnersOnly);
  // Counted after the filter, so two unwritable paths of which one needs its owner still read "the
  // owner of" and "it".
  const bool several = paths.size() > 1;
  return (several ? "only the owners of " : "only the owner of ") +
         Listed(paths) + " or an administrator can let this user write " +
         (several ? "them" : "it");
}

// SQLite rolls a hot journal back by itself when the database is next read, so the text gives the
// command to run before that.
std::string ForeignJournalText(const std::string& journal) {
  return "the journal " + journal +
         " does not belong to the file beside it: it was written on another "
         "state of the file, rolled back into it, it would write that "
         "state's pages over this one's, and without it the file reads as a "
         "sound database; move it aside first with `" +
         platform::CommandLine(
             platform::MoveAsideCommand(journal, FreeAsideName(journal))) +
         "`";
}

}  // namespace dbupgrade::check

namespace dbupgrade::check {

std::string VersionTableText(const DatabaseReport& db) {
  const std::string table = db.description().version.table;
  switch (db.version_state) {
    case VersionState::kNumber: return "";
    case VersionState::kNoTable: return "its version table " + table + " is missing";
    case VersionState::kNoRow: return "its version table " + table + " has no row";
    case VersionState::kNoNumber:
      return "its version table " + table + " holds no number";
  }
  // Reached only by a value outside the cases above; they all return.
  return "";
}

std::string TablesTouched(const integrity::Damage& damage) {
  std::string text;
  const std::vector<std::string>& tables = damage.tables;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // Joins as Listed does, but each name first goes through ReadableText, since it may not be
    // UTF-8.
    text += i == 0 ? "" : i + 1 == tables.size() ? " and " : ", ";
    text += ReadableText(tables[i]);
  }
  return text;
}

std::string DamageText(const integrity::Damage& damage) {
  const std::string tables = TablesTouched(damage);
  // Only the first problem is quoted, to stay on one line; the empty test comes first because
  // front() on an empty vector is undefined.
  const std::string first =
      damage.problems.empty() ? "" : ReadableText(damage.problems.front());
  return (tables.empty() ? ": " : " in " + tables + ": ") + first;
}

}  // namespace dbupgrade::check
