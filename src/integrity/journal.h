// What a rollback journal beside a database tells of the state of the file
// it was written on, read from its bytes as they lie.
#ifndef DBUPGRADE_INTEGRITY_JOURNAL_H_
#define DBUPGRADE_INTEGRITY_JOURNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vfs/folder_files.h"

namespace dbupgrade::integrity {

// SQLite's rollback journal starts with these bytes while it holds a
// transaction that has not ended; an emptied journal does not.
// The first 16 bytes of every SQLite database file.
inline constexpr std::string_view kDatabaseMagic{"SQLite format 3\0", 16};

inline constexpr std::string_view kJournalMagic{
    "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8};

// Whether the journal beside a database of the folder, as it lies there,
// holds a transaction that the next open of the file rolls back.
bool UnfinishedJournalBeside(const FolderFiles& files, const std::string& file);

// The count of changes that the journal's copy of the file's page 1 holds:
// the file as its transaction found it.  Nothing when it keeps no copy of
// page 1, or cannot be read to it.
std::optional<std::uint32_t> ChangeCountInJournal(const FolderFiles& files,
                                                  const std::string& file);

// Why that journal was written on another state of the file than the one
// beside it, when it was: the two change counts, in words.  A transaction's journal keeps page 1 as the transaction
// found it, and SQLite counts each change of a file in page 1: the file a
// journal belongs to holds that count, or, once the transaction wrote page
// 1, one more.  Any other count means that the journal's pages belong to
// another state, and rolled back they would overwrite this one's.  Nothing
// when the journal keeps no copy of page 1 (a transaction killed before it
// wrote it), or cannot be read: then only the file's pages can tell.
std::optional<std::string> JournalOfAnotherState(const FolderFiles& files,
                                          const std::string& file);

}  // namespace dbupgrade::integrity

#endif  // DBUPGRADE_INTEGRITY_JOURNAL_H_
