// What a rollback journal beside a database tells by its first bytes.
#ifndef DBUPGRADE_CHECK_INSPECT_JOURNAL_H_
#define DBUPGRADE_CHECK_INSPECT_JOURNAL_H_

#include <string_view>

namespace dbupgrade::check {

// SQLite's rollback journal starts with these bytes while it holds a
// transaction that has not ended; an emptied journal does not.
inline constexpr std::string_view kJournalMagic{
    "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_JOURNAL_H_
