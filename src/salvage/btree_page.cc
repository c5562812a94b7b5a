/*
 * Tests whether a run of bytes is an SQLite b-tree page by accounting for its content area byte
 * for byte. ReadBtreePage checks the type byte and the header's numbers, turns the cells and free
 * blocks into extents, and accepts the page when these, with the fragment count, fill the area
 * from the content start to the end of the usable bytes without overlap. Only then does it collect
 * the cell offsets and child pointers, whose reads lean on the bounds proved before. The helpers
 * report a bad page as nothing, and no state outlives a call.
 */
#include "salvage/btree_page.h"

#include <algorithm>
#include <utility>

namespace dbupgrade::salvage {
namespace {

constexpr std::size_t kLeafHeaderSize = 8;
constexpr std::size_t kInteriorHeaderSize = 12;
// SQLite never makes a cell smaller than this: a freed cell must hold a
// free block's header.
constexpr std::int64_t kSmallestCell = 4;
constexpr std::int64_t kChildPointerSize = 4;
constexpr std::int64_t kOverflowPointerSize = 4;

bool KnownKind(unsigned char type) {
  return type == 2 || type == 5 || type == 10 || type == 13;
}

// The bytes of a payload kept on the page itself, the rest going to
// overflow pages (the file format's X, M and K).
std::int64_t LocalPayload(PageKind kind, std::int64_t payload,
                          std::int64_t usable) {
  // With 4096 usable bytes a table leaf keeps up to 4061 bytes of payload on the page, an index
  // page up to 4084 * 64 / 255 - 23 = 1002. The divisions must stay integer divisions in this
  // order, as the format defines the limits by them.
  const std::int64_t most = kind == PageKind::kTableLeaf
                                ? usable - 35
                                : (usable - 12) * 64 / 255 - 23;
  if (payload <= most) return payload;
  const std::int64_t least = (usable - 12) * 32 / 255 - 23;
  // A payload of 5000 on such a table leaf: least is 489, spill is 489 + 4511 % 4092 = 908, which
  // is under 4061, so the cell holds 908 bytes and a 4-byte overflow page number, 912 in all.
  const std::int64_t spill = least + (payload - least) % (usable - 4);
  return (spill <= most ? spill : least) + kOverflowPointerSize;
}

// The size of the cell at `offset`, or nothing when it runs off the page.
std::optional<std::int64_t> CellSize(PageKind kind,
                                     std::span<const unsigned char> page,
                                     std::size_t offset) {
  std::size_t at = offset;
  if (IsInterior(kind)) at += kChildPointerSize;
  if (kind == PageKind::kTableInterior) {
    const std::optional<Varint> rowid = ReadVarint(page, at);
    if (!rowid) return std::nullopt;
    return static_cast<std::int64_t>(at + rowid->length - offset);
  }
  const std::optional<Varint> payload = ReadVarint(page, at);
  if (!payload || payload->value < 0) return std::nullopt;
  at += payload->length;
  if (kind == PageKind::kTableLeaf) {
    const std::optional<Varint> rowid = ReadVarint(page, at);
    if (!rowid) return std::nullopt;
    at += rowid->length;
  }
  // The span passed in is already cut to the usable bytes, so its size is the one the payload
  // limits are reckoned from.
  const std::int64_t size =
      static_cast<std::int64_t>(at - offset) +
      LocalPayload(kind, payload->value,
                   static_cast<std::int64_t>(page.size()));
  return std::max(size, kSmallestCell);
}

using Extent = std::pair<std::int64_t, std::int64_t>;  // [begin, end)

// The cells' extents, or nothing when a cell lies outside the content area.
std::optional<std::vector<Extent>> CellExtents(
    PageKind kind, std::span<const unsigned char> page, std::size_t pointers,
    int cell_count, std::int64_t content_start) {
  std::vector<Extent> extents;
  const auto end = static_cast<std::int64_t>(page.size());
  for (int cell = 0; cell < cell_count; ++cell) {
    const std::int64_t offset =
        BigEndian(page, pointers + 2 * static_cast<std::size_t>(cell), 2);
    if (offset < content_start || offset >= end) return std::nullopt;
    const std::optional<std::int64_t> size =
        CellSize(kind, page, static_cast<std::size_t>(offset));
    if (!size || offset + *size > end) return std::nullopt;
    extents.emplace_back(offset, offset + *size);
  }
  return extents;
}

// The free blocks' extents, chained in increasing order, or nothing when
// the chain leaves the content area or goes back.
std::optional<std::vector<Extent>> FreeBlockExtents(
    std::span<const unsigned char> page, std::int64_t first,
    std::int64_t content_start) {
  std::vector<Extent> extents;
  const auto end = static_cast<std::int64_t>(page.size());
  for (std::int64_t at = first; at != 0;) {
    if (at < content_start || at + 4 > end) return std::nullopt;
    const std::int64_t next = BigEndian(page, static_cast<std::size_t>(at), 2);
    const std::int64_t size =
        BigEndian(page, static_cast<std::size_t>(at) + 2, 2);
    if (size < 4 || at + size > end) return std::nullopt;
    // The next block may begin no earlier than this one ends, so each step moves forward by at
    // least 4 bytes and a chain that loops cannot hold the walk.
    if (next != 0 && next < at + size) return std::nullopt;
    extents.emplace_back(at, at + size);
    at = next;
  }
  return extents;
}

// The bytes the extents cover, or nothing when two overlap.
std::optional<std::int64_t> CoveredBytes(std::vector<Extent> extents) {
  std::sort(extents.begin(), extents.end());
  std::int64_t covered = 0;
  std::int64_t reached = 0;
  for (const auto& [begin, end] : extents) {
    // Sorted by start, extents overlap just when one begins before the last one's end; touching
    // ones, such as [4000, 4040) and [4040, 4096), pass. Two cell pointers to one offset fail
    // here.
    if (begin < reached) return std::nullopt;
    covered += end - begin;
    reached = end;
  }
  return covered;
}

std::vector<ChildPointer> Children(PageKind kind,
                                   std::span<const unsigned char> page,
                                   std::size_t header,
                                   const std::vector<std::size_t>& cells) {
  std::vector<ChildPointer> children;
  for (const std::size_t offset : cells) {
    ChildPointer child{BigEndian(page, offset, 4), std::nullopt};
    if (kind == PageKind::kTableInterior) {
      // CellSize has already read this varint on the way to accepting the page, so there is a
      // value to dereference.
      child.highest_rowid = ReadVarint(page, offset + 4)->value;
    }
    children.push_back(child);
  }
  // The right-most child stands in the page header, not in a cell, so a page of n cells has n + 1
  // children. It goes last to keep them left to right.
  children.push_back({BigEndian(page, header + 8, 4), std::nullopt});
  return children;
}

}  // namespace

bool IsInterior(PageKind kind) {
  return kind == PageKind::kIndexInterior || kind == PageKind::kTableInterior;
}

bool IsTableTree(PageKind kind) {
  return kind == PageKind::kTableInterior || kind == PageKind::kTableLeaf;
}

std::uint32_t BigEndian(std::span<const unsigned char> bytes,
                        std::size_t offset, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t index = 0; index < size; ++index) {
    value = (value << 8) | bytes[offset + index];
  }
  return value;
}

std::optional<Varint> ReadVarint(std::span<const unsigned char> bytes,
                                 std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < 9; ++index) {
    if (offset + index >= bytes.size()) return std::nullopt;
    const unsigned char byte = bytes[offset + index];
    // Eight bytes give 7 bits each and the ninth all 8 of its own, 64 together. A short one: 0x81
    // 0x00 is (1 << 7) | 0 = 128, of length 2.
    if (index == 8) {
      value = (value << 8) | byte;
      return Varint{static_cast<std::int64_t>(value), 9};
    }
    value = (value << 7) | (byte & 0x7Fu);
    if ((byte & 0x80u) == 0) {
      return Varint{static_cast<std::int64_t>(value), index + 1};
    }
  }
  return std::nullopt;
}

std::optional<BtreePage> ReadBtreePage(std::span<const unsigned char> page,
                                       std::size_t header_offset,
                                       std::size_t usable_size) {
  if (usable_size > page.size()) return std::nullopt;
  const std::span<const unsigned char> usable = page.first(usable_size);
  if (header_offset + kInteriorHeaderSize > usable.size() ||
      !KnownKind(usable[header_offset])) {
    return std::nullopt;
  }
  const auto kind = static_cast<PageKind>(usable[header_offset]);
  const std::size_t pointers =
      header_offset +
      (IsInterior(kind) ? kInteriorHeaderSize : kLeafHeaderSize);
  const int cell_count =
      static_cast<int>(BigEndian(usable, header_offset + 3, 2));
  std::int64_t content_start = BigEndian(usable, header_offset + 5, 2);
  // Two bytes cannot hold 65536, so the header writes it as 0; on a smaller page this value then
  // fails the test against the end.
  if (content_start == 0) content_start = 65536;
  const auto end = static_cast<std::int64_t>(usable.size());
  if (static_cast<std::int64_t>(pointers) + 2 * cell_count > content_start ||
      content_start > end) {
    return std::nullopt;
  }
  auto cells = CellExtents(kind, usable, pointers, cell_count, content_start);
  const auto free_blocks = FreeBlockExtents(
      usable, BigEndian(usable, header_offset + 1, 2), content_start);
  if (!cells || !free_blocks) return std::nullopt;
  cells->insert(cells->end(), free_blocks->begin(), free_blocks->end());
  const std::optional<std::int64_t> covered = CoveredBytes(std::move(*cells));
  const std::int64_t fragments = usable[header_offset + 7];
  // With 4096 usable bytes and content starting at 4000, 96 bytes must be explained, say 80 of
  // cells, 14 of a free block and 2 of fragments. A page without cells passes when its content
  // starts right at the end.
  if (!covered || *covered + fragments != end - content_start) {
    return std::nullopt;
  }
  BtreePage read{kind, {}, {}};
  for (int cell = 0; cell < cell_count; ++cell) {
    read.cells.push_back(
        BigEndian(usable, pointers + 2 * static_cast<std::size_t>(cell), 2));
  }
  if (IsInterior(kind)) {
    read.children = Children(kind, usable, header_offset, read.cells);
  }
  return read;
}

}  // namespace dbupgrade::salvage
