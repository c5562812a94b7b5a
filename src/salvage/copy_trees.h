// Whether a sound copy of a damaged database is the same file, copied byte
// for byte at an earlier time, as far as its tables' b-trees show: only
// then do the copy's root pages tell where the damaged file keeps each
// table, which a salvage can put rows back by when the damaged file's own
// schema is lost.  A copy made otherwise (dumped, vacuumed, another
// machine's) holds the same rows at other pages, and its root pages would
// send rows into other tables.
#ifndef DBUPGRADE_SALVAGE_COPY_TREES_H_
#define DBUPGRADE_SALVAGE_COPY_TREES_H_

#include <cstdint>
#include <span>
#include <string>

#include "vfs/folder_files.h"

namespace dbupgrade::salvage {

// copy, damaged: files of the folder `files` reads.  roots: the root pages
// of the copy's tables.  True when at least one root page reads in both
// files, and every one that does shows the same kind of b-tree down to a
// leaf whose first row has as many fields.
bool RootPagesAgree(const FolderFiles& files, const std::string& copy,
                    const std::string& damaged,
                    std::span<const std::int64_t> roots);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_COPY_TREES_H_
