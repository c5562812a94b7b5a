#include "check/inspect/write_rights.h"

#include <algorithm>

#include "check/inspect/leftover_copies.h"
#include "vfs/utf8_path.h"

namespace dbupgrade::check {
namespace {

using platform::WriteRight;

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

std::vector<Unwritable> FindUnwritable(const std::string& folder,
                                       const std::vector<std::string>& files) {
  std::vector<std::string> paths = {folder};
  for (const std::string& file : files) WhatIsWrittenFor(folder, file, &paths);
  std::vector<std::string> asked;
  std::vector<Unwritable> found;
  for (const std::string& path : paths) {
    // Two databases linked from one other folder name it twice.
    if (std::find(asked.begin(), asked.end(), path) != asked.end()) continue;
    asked.push_back(path);
    const Result<WriteRight> right = platform::WriteRightOf(path);
    if (!right.ok() || *right == WriteRight::kWritable) continue;
    found.push_back({*right, path});
  }
  return found;
}

bool UserCanMakeWritable(const Unwritable& unwritable) {
  return unwritable.right == WriteRight::kMarkedReadOnly;
}

bool UserCanMakeAllWritable(const std::vector<Unwritable>& unwritable) {
  return std::all_of(
      unwritable.begin(), unwritable.end(),
      [](const Unwritable& one) { return UserCanMakeWritable(one); });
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

}  // namespace dbupgrade::check
