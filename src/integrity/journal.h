// What a rollback journal beside a database tells by its first bytes.
#ifndef DBUPGRADE_INTEGRITY_JOURNAL_H_
#define DBUPGRADE_INTEGRITY_JOURNAL_H_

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

}  // namespace dbupgrade::integrity

#endif  // DBUPGRADE_INTEGRITY_JOURNAL_H_
