#include "check/inspect/write_rights.h"

#include "check/inspect/leftover_copies.h"
#include "vfs/utf8_path.h"

namespace dbupgrade::check {
namespace {

using platform::WriteRight;

// Asked only of a right that is missing.
std::string WhyNot(WriteRight right) {
  switch (right) {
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

// What a run or the repair writes for one database of the folder: the
// file; its journal, log and shared memory where they are there; and,
// for a file reached through a link, the folder the link leads to, where
// SQLite keeps the journal and the repair its copies.
void WhatIsWrittenFor(const std::string& folder, const std::string& file,
                      std::vector<std::string>* paths) {
  const std::string path = FileOfFolder(folder, file);
  paths->push_back(path);
  const Result<std::string> full = DatabaseFullName(folder, file);
  const Result<std::string> folder_full = DatabaseFullName(folder, ".");
  const bool linked =
      full.ok() && folder_full.ok() && !full->empty() && !folder_full->empty() &&
      *full != PathText((Utf8Path(*folder_full) / Utf8Path(file)).lexically_normal());
  if (linked) paths->push_back(PathText(Utf8Path(*full).parent_path()));
  for (const char* side : {"-journal", "-wal", "-shm"}) {
    const std::string side_path = (linked ? *full : path) + side;
    // A name the system cannot tell about is asked about too.
    const Result<platform::FileKind> kind = platform::KindOfFile(side_path);
    if (!kind.ok() || *kind != platform::FileKind::kAbsent) {
      paths->push_back(side_path);
    }
  }
}

}  // namespace

std::string FileOfFolder(const std::string& folder, const std::string& file) {
  if (folder == ".") return file;
  return PathText(Utf8Path(folder) / Utf8Path(file));
}

std::string PathFromHere(const std::string& folder, const std::string& file) {
  const std::filesystem::path full = Utf8Path(file);
  if (!platform::SameFile(PathText(full.parent_path()), folder)) return file;
  if (folder == ".") return PathText(full.filename());
  return PathText(Utf8Path(folder) / full.filename());
}

std::optional<Unwritable> FindUnwritable(
    const std::string& folder, const std::vector<std::string>& files) {
  std::vector<std::string> paths = {folder};
  for (const std::string& file : files) WhatIsWrittenFor(folder, file, &paths);
  std::optional<Unwritable> marked;
  for (const std::string& path : paths) {
    const Result<WriteRight> right = platform::WriteRightOf(path);
    if (!right.ok() || *right == WriteRight::kWritable) continue;
    Unwritable found{*right, path, WhyNot(*right)};
    if (*right != WriteRight::kMarkedReadOnly) return found;
    if (!marked.has_value()) marked = std::move(found);
  }
  return marked;
}

bool UserCanMakeWritable(const Unwritable& unwritable) {
  return unwritable.right == WriteRight::kMarkedReadOnly;
}

std::string UnwritableText(const std::string& path, const std::string& why,
                           bool user_can_make_writable) {
  std::string text = path + " cannot be written: " + why +
                     "; neither dbupgrade nor the repair can do their work "
                     "there until it can";
  if (user_can_make_writable) {
    return text + ": take the mark off first with `" +
           platform::CommandLine(platform::MakeWritableCommand(path)) + "`";
  }
  return text + ", and only its owner or an administrator can give this "
                "user the right to write it";
}

std::string FreeAsideName(const std::string& path) {
  // A name the system cannot tell about is no free one either.
  const auto taken = [](const std::string& name) {
    const Result<platform::FileKind> kind = platform::KindOfFile(name);
    return !kind.ok() || *kind != platform::FileKind::kAbsent;
  };
  std::string aside = path + ".aside";
  for (int n = 2; n < 1000 && taken(aside); ++n) {
    aside = path + ".aside-" + std::to_string(n);
  }
  return aside;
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
