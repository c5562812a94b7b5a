// What keeps the programs that write a client folder (dbupgrade, and
// dbupgrade-check --repair) from working there, asked without writing: a
// folder or database this user may not write.  The check advises on it and
// the repair stops at it in the same words (check/findings/write_obstacles).
#ifndef DBUPGRADE_CHECK_INSPECT_WRITE_RIGHTS_H_
#define DBUPGRADE_CHECK_INSPECT_WRITE_RIGHTS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dbupgrade::check {

// A file of the folder as the user who gave the folder names it: the
// folder as given, joined with the name ("." is left out).
std::string FileOfFolder(const std::string& folder, const std::string& file);

// A file beside a database as the reports name it: a path that finds it
// from where the program was run.  One in the folder is named with the
// folder as it was given; one beside the file that a link names, by its
// full path.
std::string PathFromHere(const std::string& folder, const std::string& file);

// The folder, or a file of it, that this user cannot write.
struct Unwritable {
  platform::WriteRight right;  // never kWritable
  std::string path;  // as the user gave the folder
};

// Each of the folder itself (where a run keeps its journal and the repair
// its copies) and the given files of it, with what lies beside them, that
// this user cannot write, in that order: all of them at once, so that one
// command takes every mark off.  None when everything can be written, or
// when the system cannot tell: the program that writes then says what it
// met.
std::vector<Unwritable> FindUnwritable(const std::string& folder,
                                       const std::vector<std::string>& files);

// Whether the user can give the right alone (a read-only mark of the
// user's own).
bool UserCanMakeWritable(const Unwritable& unwritable);

// Whether the user can give every one of them alone: only then does
// taking the marks off let dbupgrade and the repair work, so that nothing
// the user does first is in vain.
bool UserCanMakeAllWritable(const std::vector<Unwritable>& unwritable);

// A name beside path that nothing answers to, for moving a file aside
// without covering one moved aside before: path.aside, path.aside-2, ...
std::string FreeAsideName(const std::string& path);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_WRITE_RIGHTS_H_
