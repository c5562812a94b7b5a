// The 100-byte header at the start of an SQLite database file: whether it
// is one SQLite can read, and, when it is damaged, a sane one rebuilt from
// what the file's pages show.  SQLite refuses a whole file for a bad byte
// here ("file is not a database"), although every page behind it may be
// sound.
#ifndef DBUPGRADE_SALVAGE_FILE_HEADER_H_
#define DBUPGRADE_SALVAGE_FILE_HEADER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/status.h"
#include "salvage/view_file.h"
#include "vfs/folder_view.h"

namespace dbupgrade::salvage {

constexpr std::size_t kFileHeaderSize = 100;
using FileHeader = std::array<unsigned char, kFileHeaderSize>;

// Whether SQLite can open a file with this header: its magic string, a page
// size it knows, file format versions it reads, the fixed payload fractions,
// reserved bytes that leave a page usable, a text encoding and a schema
// format it knows.
bool IsSaneHeader(std::span<const unsigned char> header);

struct RebuiltHeader {
  FileHeader bytes{};
  std::int64_t page_size = 0;
  std::string description;  // what the pages showed: "page size 4096, UTF-8"
};

// A sane header for the file, from its pages: the page size, of the powers
// of two from 512 to 65536, at which the most pages read as b-tree pages;
// the text encoding of the schema's text on page 1 (UTF-8 unless its cells
// show UTF-16); the write-ahead log mode when one lies beside it.  Fields of
// the damaged header that agree with the file are kept (the freelist, the
// user version, the application id).  Reads the file once, a block at a
// time.  A failure, saying so, when no page reads as a b-tree page: then the
// file is not a database.
Result<RebuiltHeader> RebuildHeader(const ViewFile& file,
                                    const FileHeader& damaged,
                                    bool write_ahead_log);

// Puts a rebuilt header into the view's memory when the file's own is not
// sane, or names a page size at which page 1 is no b-tree page while the
// pages show another (a flipped bit makes one valid page size another),
// before any connection reads the file through the view: what was rebuilt,
// or nothing when the header was sound.
Result<std::optional<std::string>> MendHeader(const FolderView& view,
                                              const std::string& file);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_FILE_HEADER_H_
