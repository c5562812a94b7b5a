/*
 * Walks a table's b-tree depth first, with a stack of pages still to visit in place of recursion.
 * Each page waits with the range of rowids that the cells above it allow, which narrows from level
 * to level. PageReader fetches the bytes; an interior page adds its children to the stack, and a
 * leaf has its rowids checked against its range. Where a page fails, its range goes into the
 * result, and placement later matches stray rows against these ranges.
 */
#include "salvage/page_walk.h"

#include <cstring>
#include <span>
#include <utility>

#include "salvage/btree_page.h"
#include "salvage/file_header.h"

namespace dbupgrade::salvage {
namespace {

// Offset in the file header of the byte that counts the bytes kept free at the end of each page.
constexpr std::size_t kReservedBytesField = 20;

struct PendingPage {
  std::int64_t page = 0;
  LostRowids below;
};

// The children of an interior page, each with the rowids its cell gives it.
void PushChildren(const BtreePage& page, const LostRowids& below,
                  std::vector<PendingPage>& pending) {
  // The bounds chain from child to child. Under a page with the range 0 to 30, children with the
  // highest rowids 10 and 20 and a last one with none get 0 to 10, 10 to 20 and 20 to 30, each
  // without its lower end.
  std::optional<std::int64_t> after = below.after;
  for (const ChildPointer& child : page.children) {
    const std::optional<std::int64_t> up_to =
        child.highest_rowid ? child.highest_rowid : below.up_to;
    pending.push_back({child.page, {after, up_to}});
    after = up_to;
  }
}

// Whether every row of a table's leaf page has a rowid in the range the
// tree gives the page.
bool RowidsInPlace(std::span<const unsigned char> bytes, const BtreePage& page,
                   const LostRowids& range) {
  // A table leaf's cell starts with two varints, the payload's size and then the rowid, so the
  // first one's length leads to the second. A cell that does not decode counts as out of place; a
  // leaf without cells passes.
  for (const std::size_t cell : page.cells) {
    const std::optional<Varint> payload = ReadVarint(bytes, cell);
    if (!payload.has_value()) return false;
    const std::optional<Varint> rowid =
        ReadVarint(bytes, cell + payload->length);
    if (!rowid.has_value() || !range.Holds(rowid->value)) return false;
  }
  return true;
}

}  // namespace

Result<PageReader> PageReader::Open(sqlite3* damaged) {
  const Result<std::int64_t> page_count =
      QueryInteger(damaged, "PRAGMA main.page_count");
  if (!page_count.ok()) return page_count.status();
  const Result<std::int64_t> page_size =
      QueryInteger(damaged, "PRAGMA main.page_size");
  if (!page_size.ok()) return page_size.status();
  Result<Statement> read =
      Prepare(damaged, "SELECT data FROM sqlite_dbpage('main') WHERE pgno=?");
  if (!read.ok()) return read.status();
  // The reader starts with the whole page size as its usable size, since page 1 must be read
  // before the reserved bytes can be taken off.
  PageReader reader(std::move(*read), *page_count, *page_size);
  if (*page_count > 0) {
    const auto first = reader.Read(1);
    if (!first.ok()) return first.status();
    if (*first && (*first)->size() > kReservedBytesField) {
      reader.usable_size_ -= (**first)[kReservedBytesField];
    }
  }
  return reader;
}

Result<std::optional<std::vector<unsigned char>>> PageReader::Read(
    std::int64_t page) {
  sqlite3_stmt* read = read_.get();
  // Parameters cannot be bound while a statement is under way, as a failed step may have left this
  // one.
  sqlite3_reset(read);
  sqlite3_bind_int64(read, 1, page);
  const Result<bool> row = Step(read);
  if (!row.ok()) return row.status();
  if (!*row) return std::optional<std::vector<unsigned char>>();
  const auto* bytes =
      static_cast<const unsigned char*>(sqlite3_column_blob(read, 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(read, 0));
  // The blob belongs to SQLite and ends with the reset below, hence the copy.
  std::vector<unsigned char> data(size);
  if (size > 0) std::memcpy(data.data(), bytes, size);
  // Ended, so that no read of the damaged file stays open between reads.
  sqlite3_reset(read);
  return std::optional<std::vector<unsigned char>>(std::move(data));
}

Result<TreeWalk> WalkTableTree(PageReader& pages, std::int64_t root) {
  TreeWalk walk;
  // Pages are numbered from 1, so slot 0 goes unused.
  std::vector<bool> seen(static_cast<std::size_t>(pages.page_count()) + 1);
  std::vector<PendingPage> pending{{root, {}}};
  while (!pending.empty()) {
    const PendingPage next = pending.back();
    pending.pop_back();
    const bool in_file = next.page >= 1 && next.page <= pages.page_count();
    if (in_file && seen[static_cast<std::size_t>(next.page)]) continue;
    std::optional<BtreePage> page;
    std::optional<std::vector<unsigned char>> bytes;
    if (in_file) {
      seen[static_cast<std::size_t>(next.page)] = true;
      auto data = pages.Read(next.page);
      if (!data.ok()) return data.status();
      bytes = std::move(*data);
      if (bytes &&
          bytes->size() >= static_cast<std::size_t>(pages.usable_size())) {
        // Page 1 carries the file header before its b-tree header.
        page = ReadBtreePage(*bytes, next.page == 1 ? kFileHeaderSize : 0,
                             static_cast<std::size_t>(pages.usable_size()));
      }
    }
    // This takes in pages outside the file, short ones and those of an index. A lost root has no
    // bounds, so its range holds any rowid.
    if (!page || !IsTableTree(page->kind)) {
      ++walk.pages_unreadable;
      walk.lost.push_back(next.below);
      continue;
    }
    if (IsInterior(page->kind)) {
      PushChildren(*page, next.below, pending);
    } else if (!RowidsInPlace(*bytes, *page, next.below)) {
      ++walk.pages_out_of_place;
      walk.lost.push_back(next.below);
    }
  }
  return walk;
}

}  // namespace dbupgrade::salvage
