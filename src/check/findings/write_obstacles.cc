#include "check/findings/write_obstacles.h"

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
         " does not belong to the file beside it: rolled back into it, it "
         "leaves the file unreadable, and without it the file reads as a "
         "sound database; move it aside first with `" +
         platform::CommandLine(
             platform::MoveAsideCommand(journal, FreeAsideName(journal))) +
         "`";
}

}  // namespace dbupgrade::check
