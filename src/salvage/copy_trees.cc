#include "salvage/copy_trees.h"

#include <optional>
#include <vector>

#include "salvage/btree_page.h"

namespace dbupgrade::salvage {
namespace {

// A page of a file as the folder holds it, with the page size of the
// copy's header: its bytes, or nothing past the end of the file.
std::optional<std::vector<unsigned char>> PageOf(const FolderFiles& files,
                                                 const std::string& name,
                                                 std::int64_t page,
                                                 std::size_t page_size) {
  const std::optional<std::string> bytes = files.Bytes(
      name, "", (page - 1) * static_cast<std::int64_t>(page_size), page_size);
  if (!bytes.has_value() || bytes->size() != page_size) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

// How many fields the first row of a table's leaf page holds: the number
// of serial types in its record's header.
std::optional<std::size_t> FieldsOfFirstRow(std::span<const unsigned char> page,
                                            const BtreePage& read) {
  if (read.cells.empty()) return std::nullopt;
  std::size_t at = read.cells.front();
  const std::optional<Varint> payload = ReadVarint(page, at);
  if (!payload.has_value()) return std::nullopt;
  at += payload->length;
  const std::optional<Varint> rowid = ReadVarint(page, at);
  if (!rowid.has_value()) return std::nullopt;
  at += rowid->length;
  const std::optional<Varint> header = ReadVarint(page, at);
  if (!header.has_value()) return std::nullopt;
  const std::size_t end = at + static_cast<std::size_t>(header->value);
  std::size_t fields = 0;
  for (at += header->length; at < end && at < page.size(); ++fields) {
    const std::optional<Varint> type = ReadVarint(page, at);
    if (!type.has_value()) return std::nullopt;
    at += type->length;
  }
  return fields;
}

// What a table's root page shows, down to its leftmost leaf: its kind at
// each level, and the fields of the leaf's first row.
std::optional<std::vector<std::size_t>> ShapeOfTree(const FolderFiles& files,
                                                    const std::string& name,
                                                    std::int64_t root,
                                                    std::size_t page_size) {
  std::vector<std::size_t> shape;
  std::int64_t page = root;
  // A b-tree of SQLite's is never this deep; a loop of pages stops here.
  for (int depth = 0; depth < 20; ++depth) {
    const std::optional<std::vector<unsigned char>> bytes =
        PageOf(files, name, page, page_size);
    if (!bytes.has_value()) return std::nullopt;
    const std::optional<BtreePage> read =
        ReadBtreePage(*bytes, page == 1 ? 100 : 0, page_size);
    if (!read.has_value() || !IsTableTree(read->kind)) {
      return std::nullopt;
    }
    shape.push_back(static_cast<std::size_t>(read->kind));
    if (!IsInterior(read->kind)) {
      const std::optional<std::size_t> fields = FieldsOfFirstRow(*bytes, *read);
      if (fields.has_value()) shape.push_back(*fields);
      return shape;
    }
    if (read->children.empty()) return std::nullopt;
    page = read->children.front().page;
  }
  return std::nullopt;
}

}  // namespace

bool RootPagesAgree(const FolderFiles& files, const std::string& copy,
                    const std::string& damaged,
                    std::span<const std::int64_t> roots) {
  const std::optional<std::string> header = files.Start(copy, "", 18);
  if (!header.has_value() || header->size() < 18) return false;
  std::size_t page_size =
      static_cast<std::size_t>(static_cast<unsigned char>((*header)[16])) << 8 |
      static_cast<std::size_t>(static_cast<unsigned char>((*header)[17]));
  if (page_size == 1) page_size = 65536;
  std::size_t compared = 0;
  for (const std::int64_t root : roots) {
    const std::optional<std::vector<std::size_t>> in_copy =
        ShapeOfTree(files, copy, root, page_size);
    const std::optional<std::vector<std::size_t>> in_damaged =
        ShapeOfTree(files, damaged, root, page_size);
    // A root page the damage took says nothing either way.
    if (!in_copy.has_value() || !in_damaged.has_value()) continue;
    if (*in_copy != *in_damaged) return false;
    ++compared;
  }
  return compared > 0;
}

}  // namespace dbupgrade::salvage
