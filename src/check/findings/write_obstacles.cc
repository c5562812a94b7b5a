#include "check/findings/write_obstacles.h"

#include "check/inspect/readable_text.h"

#include "platform/platform.h"

namespace dbupgrade::check {

std::string WhyNotWritable(const Unwritable& unwritable) {
  using platform::WriteRight;
  switch (unwritable.right) {
    case WriteRight::kMarkedReadOnly:
      return "it is marked read-only";
    case WriteRight::kNotThisUsers:
      return "this user has no right to write it";
    case WriteRight::kReadOnlyDisk:
      return "it lies on a disk or share that takes no writes";
    case WriteRight::kWritable:
      break;
  }
  return "";
}

std::string UnwritableText(const Unwritable& unwritable) {
  const std::string& path = unwritable.path;
  std::string text = path + " cannot be written: " + WhyNotWritable(unwritable) +
                     "; neither dbupgrade nor the repair can do their work "
                     "there until it can";
  if (UserCanMakeWritable(unwritable)) {
    return text + ": take the mark off first with `" +
           platform::CommandLine(platform::MakeWritableCommand(path)) + "`";
  }
  return text + ", and only its owner or an administrator can give this "
                "user the right to write it";
}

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

std::string TablesTouched(const integrity::Damage& damage) {
  std::string text;
  const std::vector<std::string>& tables = damage.tables;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    text += i == 0 ? "" : i + 1 == tables.size() ? " and " : ", ";
    text += ReadableText(tables[i]);
  }
  return text;
}

std::string DamageText(const integrity::Damage& damage) {
  const std::string tables = TablesTouched(damage);
  const std::string first =
      damage.problems.empty() ? "" : ReadableText(damage.problems.front());
  return (tables.empty() ? "" : "in " + tables + ": ") + first;
}

}  // namespace dbupgrade::check
