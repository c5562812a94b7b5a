#include "vfs/folder_view.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

namespace dbupgrade {

namespace {

constexpr std::int64_t kBlockSize = 4096;

}  // namespace

// What the view shows of one file: the folder's bytes up to folder_bytes,
// overlaid by the blocks written through the view, up to size.
struct FolderView::ViewedFile {
  explicit ViewedFile(Held* view_held) : held(view_held) {}
  ~ViewedFile() { held->Add(-Bytes(blocks.size())); }
  ViewedFile(const ViewedFile&) = delete;
  ViewedFile& operator=(const ViewedFile&) = delete;

  // Keeps a block of the view's own, counted in what the view holds.
  std::vector<unsigned char>& Keep(std::int64_t index,
                                   std::vector<unsigned char> bytes) {
    held->Add(kBlockSize);
    return blocks.emplace(index, std::move(bytes)).first->second;
  }

  // Gives back the blocks from the first one on.
  void DropFrom(std::int64_t first) {
    const auto from = blocks.lower_bound(first);
    const auto count = std::distance(from, blocks.end());
    held->Add(-Bytes(static_cast<std::size_t>(count)));
    blocks.erase(from, blocks.end());
  }

  static std::int64_t Bytes(std::size_t block_count) {
    return static_cast<std::int64_t>(block_count) * kBlockSize;
  }

  bool exists = false;
  std::int64_t size = 0;
  // The folder's file shows through below this; a truncation or deletion
  // through the view lowers it, so that what was cut off stays cut off.
  std::int64_t folder_bytes = 0;
  std::map<std::int64_t, std::vector<unsigned char>> blocks;
  Held* held;
};

namespace {

std::atomic<unsigned> view_counter{0};

// One open file of the view.
struct Handle {
  FolderView::ViewedFile* state = nullptr;
  // Temporary files belong to their handle alone.
  std::unique_ptr<FolderView::ViewedFile> own_state;
  // The folder's file, opened read-only through the system's VFS.
  sqlite3_file* folder_file = nullptr;
  sqlite3_vfs* base = nullptr;
  // Shared memory of a write-ahead log: private to this connection.
  std::vector<std::unique_ptr<char[]>> shared_memory;

  ~Handle() {
    if (folder_file != nullptr) {
      if (folder_file->pMethods != nullptr) {
        folder_file->pMethods->xClose(folder_file);
      }
      sqlite3_free(folder_file);
    }
  }
};

struct ViewFile {
  sqlite3_file file;  // SQLite's part; first
  Handle* handle;
};

Handle& HandleOf(sqlite3_file* file) {
  return *reinterpret_cast<ViewFile*>(file)->handle;
}

// Reads the folder's bytes of [offset, offset + size) into out, zeros past
// what the folder's file holds.
int ReadFolderBytes(Handle& handle, unsigned char* out, std::int64_t size,
                    std::int64_t offset) {
  std::memset(out, 0, static_cast<std::size_t>(size));
  const std::int64_t visible =
      std::min(size, handle.state->folder_bytes - offset);
  if (visible <= 0) return SQLITE_OK;
  if (handle.folder_file == nullptr) return SQLITE_IOERR_READ;
  const int result = handle.folder_file->pMethods->xRead(
      handle.folder_file, out, static_cast<int>(visible), offset);
  // The folder's file may have shrunk since: the rest reads as zeros.
  return result == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : result;
}

// The block as the view shows it, made a block of the view's own.
int OwnBlock(Handle& handle, std::int64_t index,
             std::vector<unsigned char>** block) {
  auto found = handle.state->blocks.find(index);
  if (found == handle.state->blocks.end()) {
    std::vector<unsigned char> bytes(kBlockSize);
    const int result =
        ReadFolderBytes(handle, bytes.data(), kBlockSize, index * kBlockSize);
    if (result != SQLITE_OK) return result;
    *block = &handle.state->Keep(index, std::move(bytes));
    return SQLITE_OK;
  }
  *block = &found->second;
  return SQLITE_OK;
}

int Close(sqlite3_file* file) {
  delete reinterpret_cast<ViewFile*>(file)->handle;
  return SQLITE_OK;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  Handle& handle = HandleOf(file);
  auto* out = static_cast<unsigned char*>(buffer);
  std::memset(out, 0, static_cast<std::size_t>(amount));
  const std::int64_t end =
      std::min<std::int64_t>(offset + amount, handle.state->size);
  for (std::int64_t at = offset; at < end;) {
    const std::int64_t index = at / kBlockSize;
    const std::int64_t within = at % kBlockSize;
    const std::int64_t length = std::min(kBlockSize - within, end - at);
    auto* into = out + (at - offset);
    const auto found = handle.state->blocks.find(index);
    if (found != handle.state->blocks.end()) {
      std::memcpy(into, found->second.data() + within,
                  static_cast<std::size_t>(length));
    } else {
      const int result = ReadFolderBytes(handle, into, length, at);
      if (result != SQLITE_OK) return SQLITE_IOERR_READ;
    }
    at += length;
  }
  return offset + amount > handle.state->size ? SQLITE_IOERR_SHORT_READ
                                              : SQLITE_OK;
}

int Write(sqlite3_file* file, const void* buffer, int amount,
          sqlite3_int64 offset) {
  Handle& handle = HandleOf(file);
  const auto* in = static_cast<const unsigned char*>(buffer);
  const std::int64_t end = offset + amount;
  for (std::int64_t at = offset; at < end;) {
    const std::int64_t index = at / kBlockSize;
    const std::int64_t within = at % kBlockSize;
    const std::int64_t length = std::min(kBlockSize - within, end - at);
    std::vector<unsigned char>* block = nullptr;
    if (OwnBlock(handle, index, &block) != SQLITE_OK) return SQLITE_IOERR_WRITE;
    std::memcpy(block->data() + within, in + (at - offset),
                static_cast<std::size_t>(length));
    at += length;
  }
  handle.state->size = std::max(handle.state->size, end);
  return SQLITE_OK;
}

void TruncateState(FolderView::ViewedFile& state, std::int64_t size) {
  if (size < state.size) {
    state.DropFrom((size + kBlockSize - 1) / kBlockSize);
    if (size % kBlockSize != 0) {
      const auto partial = state.blocks.find(size / kBlockSize);
      if (partial != state.blocks.end()) {
        std::fill(partial->second.begin() +
                      static_cast<std::ptrdiff_t>(size % kBlockSize),
                  partial->second.end(), 0);
      }
    }
  }
  state.folder_bytes = std::min(state.folder_bytes, size);
  state.size = size;
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  TruncateState(*HandleOf(file).state, size);
  return SQLITE_OK;
}

int Sync(sqlite3_file*, int) { return SQLITE_OK; }

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  *size = HandleOf(file).state->size;
  return SQLITE_OK;
}

// No lock is ever taken on the folder's files: the view is this
// connection's alone.
int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int Unlock(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedLock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}

int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return 512; }
int DeviceCharacteristics(sqlite3_file*) { return 0; }

int ShmMap(sqlite3_file* file, int region, int region_size, int extend,
           void volatile** pointer) {
  Handle& handle = HandleOf(file);
  const auto index = static_cast<std::size_t>(region);
  if (index >= handle.shared_memory.size() && extend == 0) {
    *pointer = nullptr;
    return SQLITE_OK;
  }
  if (index >= handle.shared_memory.size()) {
    handle.shared_memory.resize(index + 1);
  }
  if (handle.shared_memory[index] == nullptr) {
    handle.shared_memory[index] =
        std::make_unique<char[]>(static_cast<std::size_t>(region_size));
  }
  *pointer = handle.shared_memory[index].get();
  return SQLITE_OK;
}
int ShmLock(sqlite3_file*, int, int, int) { return SQLITE_OK; }
void ShmBarrier(sqlite3_file*) {}
int ShmUnmap(sqlite3_file* file, int) {
  HandleOf(file).shared_memory.clear();
  return SQLITE_OK;
}

constexpr sqlite3_io_methods kViewFileMethods = {
    2,        Close,    Read,
    Write,    Truncate, Sync,
    FileSize, Lock,     Unlock,
    CheckReservedLock,  FileControl,
    SectorSize,         DeviceCharacteristics,
    ShmMap,   ShmLock,  ShmBarrier,
    ShmUnmap, nullptr,  nullptr,
};

}  // namespace

// The VFS callbacks, with access to the view.
struct ViewVfs {
  static FolderView& ViewOf(sqlite3_vfs* vfs) {
    return VfsRegistration::OwnerOf<FolderView>(vfs);
  }

  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file,
                  int flags, int* out_flags) {
    FolderView& view = ViewOf(vfs);
    auto* view_file = reinterpret_cast<ViewFile*>(file);
    view_file->file.pMethods = nullptr;
    auto handle = std::make_unique<Handle>();
    handle->base = view.base_;
    if (name == nullptr) {
      handle->own_state = std::make_unique<FolderView::ViewedFile>(&view.held_);
      handle->own_state->exists = true;
      handle->state = handle->own_state.get();
    } else {
      const bool first_look = view.FindState(name) == nullptr;
      FolderView::ViewedFile& state = view.StateOf(name);
      std::int64_t folder_size = 0;
      if ((first_look || state.folder_bytes > 0) &&
          !view.on_disk_.Hidden(name)) {
        bool absent = true;
        handle->folder_file =
            OpenFolderFile(view.base_, name, flags, &folder_size, &absent);
        // A file that is there but cannot be read is not taken for none:
        // a log or journal left out would show another database.
        if (handle->folder_file == nullptr && !absent) return SQLITE_CANTOPEN;
      }
      if (first_look && handle->folder_file != nullptr) {
        state.exists = true;
        state.size = state.folder_bytes = folder_size;
      }
      if (!state.exists) {
        if ((flags & SQLITE_OPEN_CREATE) == 0) return SQLITE_CANTOPEN;
        state.exists = true;
        TruncateState(state, 0);
      }
      if (state.folder_bytes > 0 && handle->folder_file == nullptr) {
        return SQLITE_CANTOPEN;
      }
      handle->state = &state;
    }
    view_file->handle = handle.release();
    view_file->file.pMethods = &kViewFileMethods;
    if (out_flags != nullptr) *out_flags = flags;
    return SQLITE_OK;
  }

  static int Delete(sqlite3_vfs* vfs, const char* name, int /*sync_folder*/) {
    FolderView::ViewedFile& state = ViewOf(vfs).StateOf(name);
    state.exists = false;
    TruncateState(state, 0);
    return SQLITE_OK;
  }

  static int Access(sqlite3_vfs* vfs, const char* name, int flags,
                    int* result) {
    FolderView& view = ViewOf(vfs);
    if (const FolderView::ViewedFile* state = view.FindState(name)) {
      *result = state->exists &&
                (flags != SQLITE_ACCESS_EXISTS || state->size > 0);
      return SQLITE_OK;
    }
    if (view.on_disk_.Hidden(name)) {
      *result = 0;
      return SQLITE_OK;
    }
    return view.base_->xAccess(view.base_, name, flags, result);
  }

  static int FullPathname(sqlite3_vfs* vfs, const char* name, int size,
                          char* out) {
    FolderView& view = ViewOf(vfs);
    const std::string full = view.on_disk_.FullName(name);
    return view.base_->xFullPathname(view.base_, full.c_str(), size, out);
  }
};

FolderView::FolderView(const std::string& folder, Journals journals)
    : registration_("dbupgrade-view-" + std::to_string(++view_counter),
                    sizeof(ViewFile), this,
                    {ViewVfs::Open, ViewVfs::Delete, ViewVfs::Access,
                     ViewVfs::FullPathname},
                    false),
      base_(registration_.system()),
      on_disk_(folder, journals, base_) {}

FolderView::~FolderView() = default;

FolderView::ViewedFile& FolderView::StateOf(const std::string& full_name) {
  std::unique_ptr<ViewedFile>& state = files_[full_name];
  if (state == nullptr) state = std::make_unique<ViewedFile>(&held_);
  return *state;
}

const FolderView::ViewedFile* FolderView::FindState(
    const std::string& full_name) const {
  const auto found = files_.find(full_name);
  return found != files_.end() ? found->second.get() : nullptr;
}

bool FolderView::Exists(const std::string& file) const {
  const std::optional<std::string> named = on_disk_.FolderName(file);
  if (!named.has_value()) return false;
  const std::string& full = *named;
  if (const ViewedFile* state = FindState(full)) return state->exists;
  if (on_disk_.Hidden(full)) return false;
  // Opened, not asked about: SQLite's own question takes an empty file for
  // none (an empty file is an empty database), and asks for the right to
  // write as well as to read (a file the user may only read is there).
  std::int64_t size = 0;
  sqlite3_file* opened =
      OpenFolderFile(base_, full.c_str(), SQLITE_OPEN_MAIN_DB, &size);
  if (opened == nullptr) return false;
  opened->pMethods->xClose(opened);
  sqlite3_free(opened);
  return true;
}

}  // namespace dbupgrade
