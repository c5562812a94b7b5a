// What keeps the programs that write a client folder (dbupgrade, and
// dbupgrade-check --repair) from working there, asked without writing:
// a folder or database this user may not write, and a journal beside a
// database that does not belong to it.  The check advises on these and the
// repair stops at them in the same words, which live here.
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
  std::string why;   // what keeps the user from writing it, one line
};

// The first of the folder itself (where a run keeps its journal and the
// repair its copies) and the given files of it that this user cannot
// write: one that only another user or an administrator can make writable
// before one the user's own read-only mark keeps, so that nothing the user
// does first is in vain.  None when everything can be written, or when
// the system cannot tell: the program that writes then says what it met.
std::optional<Unwritable> FindUnwritable(const std::string& folder,
                                         const std::vector<std::string>& files);

// Whether the user can give the right alone (a read-only mark of the
// user's own).
bool UserCanMakeWritable(const Unwritable& unwritable);

// The words of the check and the repair for a path that cannot be written,
// and why: what gives the right (the system's command, when the user can
// take a read-only mark off).
std::string UnwritableText(const std::string& path, const std::string& why,
                           bool user_can_make_writable);

// A name beside path that nothing answers to, for moving a file aside
// without covering one moved aside before: path.aside, path.aside-2, ...
std::string FreeAsideName(const std::string& path);

// The words for a journal, by the path that finds it, that does not belong
// to the database beside it, and the command that moves it aside.
std::string ForeignJournalText(const std::string& journal);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_WRITE_RIGHTS_H_
