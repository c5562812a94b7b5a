// What a rollback journal beside a database tells by its first bytes.
#ifndef DBUPGRADE_INTEGRITY_JOURNAL_H_
#define DBUPGRADE_INTEGRITY_JOURNAL_H_

#include <optional>
#include <string>
#include <string_view>

#include "vfs/folder_view.h"

namespace dbupgrade::integrity {

// SQLite's rollback journal starts with these bytes while it holds a
// transaction that has not ended; an emptied journal does not.
inline constexpr std::string_view kJournalMagic{
    "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8};

// Whether the journal beside a database of the view's folder, as it lies
// there, holds a transaction that the next open of the file rolls back.
inline bool UnfinishedJournalBeside(const FolderView& view,
                                    const std::string& file) {
  return view.FolderFileStart(file, "-journal", kJournalMagic.size()) ==
         std::string(kJournalMagic);
}

// Why an unfinished journal beside a database of the view's folder was
// written over another state of the file than the one beside it, as far
// as its copy of the file's first page tells: the file's change counter as
// the transaction found it.  A transaction changes the counter by one at
// most, so the file's own journal holds the counter the file has or one
// less.  Nothing when the journal agrees, holds no copy of the first page,
// or cannot be read to it.
std::optional<std::string> JournalOfAnotherState(const FolderView& view,
                                                 const std::string& file);

}  // namespace dbupgrade::integrity

#endif  // DBUPGRADE_INTEGRITY_JOURNAL_H_
