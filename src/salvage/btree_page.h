// SQLite's b-tree pages as its file format documents them, read without
// SQLite's pager: whether a run of bytes is a b-tree page, of which kind,
// and where it points.  The salvage uses it to tell the page size of a file
// whose header is damaged, and to find the pages of a table that cannot be
// read.
#ifndef DBUPGRADE_SALVAGE_BTREE_PAGE_H_
#define DBUPGRADE_SALVAGE_BTREE_PAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dbupgrade::salvage {

// The page type byte of each kind of b-tree page.
enum class PageKind : std::uint8_t {
  kIndexInterior = 2,
  kTableInterior = 5,
  kIndexLeaf = 10,
  kTableLeaf = 13,
};

bool IsInterior(PageKind kind);
// A table's b-tree (keyed by rowid), not an index's.
bool IsTableTree(PageKind kind);

// What an interior page of a table says about one child: the rows below it
// have rowids up to `highest_rowid` (none for the right-most child, which
// takes the rest).
struct ChildPointer {
  std::int64_t page = 0;
  std::optional<std::int64_t> highest_rowid;
};

struct BtreePage {
  PageKind kind{};
  std::vector<std::size_t> cells;      // each cell's offset in the page
  std::vector<ChildPointer> children;  // interior pages only, left to right
};

// The page's bytes as a b-tree page whose header begins at header_offset
// (100 on page 1, behind the file header; 0 elsewhere); usable_size: the
// page size less the bytes each page reserves at its end.  Nothing when the
// bytes are not one: an unknown type byte, a cell or free block out of the
// content area, two that overlap, or cells, free blocks and fragments that
// do not account for the content area exactly, as they do on every page
// SQLite writes.  A page of another size fails the last test: cells do not
// reach the end of a larger page, and point past a smaller one.
std::optional<BtreePage> ReadBtreePage(std::span<const unsigned char> page,
                                       std::size_t header_offset,
                                       std::size_t usable_size);

// A big-endian integer of `size` bytes; the caller keeps within the bytes.
std::uint32_t BigEndian(std::span<const unsigned char> bytes,
                        std::size_t offset, std::size_t size);

// An SQLite varint at `offset`: its value and its length in bytes; nothing
// when it runs past the end of the bytes.
struct Varint {
  std::int64_t value = 0;
  std::size_t length = 0;
};
std::optional<Varint> ReadVarint(std::span<const unsigned char> bytes,
                                 std::size_t offset);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_BTREE_PAGE_H_
