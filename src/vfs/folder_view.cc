#include "vfs/folder_view.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "vfs/utf8_path.h"
#include "platform/platform.h"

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

// The folder's file, read-only; null when it is not there (*absent), or
// cannot be opened.  Only a file of data is opened: a pipe that took the
// place of a journal would keep the open waiting for a writer for ever.
sqlite3_file* OpenFolderFile(sqlite3_vfs* base, const char* name, int flags,
                             std::int64_t* size, bool* absent = nullptr) {
  const Result<platform::FileKind> kind = platform::KindOfFile(name);
  if (absent != nullptr) {
    *absent = kind.ok() && *kind == platform::FileKind::kAbsent;
  }
  if (!kind.ok() || *kind != platform::FileKind::kData) return nullptr;
  auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
  if (file == nullptr) return nullptr;
  std::memset(file, 0, static_cast<std::size_t>(base->szOsFile));
  const int type = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL |
                            SQLITE_OPEN_WAL);
  int out_flags = 0;
  sqlite3_int64 file_size = 0;
  if (base->xOpen(base, name, file, SQLITE_OPEN_READONLY | type, &out_flags) !=
          SQLITE_OK ||
      file->pMethods->xFileSize(file, &file_size) != SQLITE_OK) {
    if (file->pMethods != nullptr) file->pMethods->xClose(file);
    sqlite3_free(file);
    return nullptr;
  }
  // SQLite's POSIX layer calls a file of one byte empty; reading that byte
  // tells them apart, so that the view shows the file as the component's
  // open judges it: too short for a database.
  unsigned char first = 0;
  if (file_size == 0 &&
      file->pMethods->xRead(file, &first, 1, 0) == SQLITE_OK) {
    file_size = 1;
  }
  *size = file_size;
  return file;
}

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
      if ((first_look || state.folder_bytes > 0) && !view.Hidden(name)) {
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
    if (view.Hidden(name)) {
      *result = 0;
      return SQLITE_OK;
    }
    return view.base_->xAccess(view.base_, name, flags, result);
  }

  static int FullPathname(sqlite3_vfs* vfs, const char* name, int size,
                          char* out) {
    FolderView& view = ViewOf(vfs);
    const std::string full = view.FullName(name);
    return view.base_->xFullPathname(view.base_, full.c_str(), size, out);
  }
};

FolderView::FolderView(const std::string& folder, Journals journals)
    : folder_(folder),
      journals_(journals),
      registration_("dbupgrade-view-" + std::to_string(++view_counter),
                    sizeof(ViewFile), this,
                    {ViewVfs::Open, ViewVfs::Delete, ViewVfs::Access,
                     ViewVfs::FullPathname},
                    false),
      base_(registration_.system()) {}

FolderView::~FolderView() = default;

bool FolderView::Hidden(const std::string& full_name) const {
  return journals_ == Journals::kHidden && full_name.ends_with("-journal");
}

std::string FolderView::FullName(const char* name) const {
  const std::filesystem::path path = Utf8Path(name);
  if (!path.is_relative()) return name;
  return PathText(Utf8Path(folder_) / path);
}

FolderView::ViewedFile& FolderView::StateOf(const std::string& full_name) {
  std::unique_ptr<ViewedFile>& state = files_[full_name];
  if (state == nullptr) state = std::make_unique<ViewedFile>(&held_);
  return *state;
}

std::optional<std::string> FolderView::FolderName(
    const std::string& file) const {
  std::vector<char> name(static_cast<std::size_t>(base_->mxPathname) + 1);
  // A name reached through a symbolic link is a success too.
  if ((base_->xFullPathname(base_, FullName(file.c_str()).c_str(),
                            base_->mxPathname + 1, name.data()) &
       0xFF) != SQLITE_OK) {
    return std::nullopt;
  }
  return std::string(name.data());
}

const FolderView::ViewedFile* FolderView::FindState(
    const std::string& full_name) const {
  const auto found = files_.find(full_name);
  return found != files_.end() ? found->second.get() : nullptr;
}

bool FolderView::Exists(const std::string& file) const {
  const std::optional<std::string> named = FolderName(file);
  if (!named.has_value()) return false;
  const std::string& full = *named;
  if (const ViewedFile* state = FindState(full)) return state->exists;
  if (Hidden(full)) return false;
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

// A file of the folder opened read-only through the system's VFS, closed
// when it goes.
class FolderFile {
 public:
  FolderFile(sqlite3_vfs* base, const std::string& name)
      : file_(OpenFolderFile(base, name.c_str(), SQLITE_OPEN_MAIN_JOURNAL,
                             &size_)) {}
  ~FolderFile() {
    if (file_ == nullptr) return;
    file_->pMethods->xClose(file_);
    sqlite3_free(file_);
  }
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  std::int64_t size() const { return size_; }
  sqlite3_file* get() const { return file_; }

 private:
  std::int64_t size_ = 0;
  sqlite3_file* file_;
};

std::optional<std::string> FolderView::SideFileName(const std::string& database,
                                                    const char* suffix) const {
  std::optional<std::string> full = FolderName(database);
  if (!full.has_value()) return std::nullopt;
  *full += suffix;
  if (Hidden(*full)) return std::nullopt;
  return full;
}

std::optional<std::int64_t> FolderView::FolderFileSize(
    const std::string& database, const char* suffix) const {
  const std::optional<std::string> full = SideFileName(database, suffix);
  if (!full.has_value()) return std::nullopt;
  const FolderFile opened(base_, *full);
  if (!opened.is_open()) return std::nullopt;
  return opened.size();
}

std::optional<std::string> FolderView::FolderFileStart(
    const std::string& database, const char* suffix, std::size_t size) const {
  return FolderFileBytes(database, suffix, 0, size);
}

std::optional<std::string> FolderView::FolderFileBytes(
    const std::string& database, const char* suffix, std::int64_t offset,
    std::size_t size) const {
  const std::optional<std::string> full = SideFileName(database, suffix);
  if (!full.has_value()) return std::nullopt;
  const FolderFile opened(base_, *full);
  if (!opened.is_open() || offset < 0) return std::nullopt;
  const std::int64_t left = std::max<std::int64_t>(opened.size() - offset, 0);
  std::string bytes(static_cast<std::size_t>(
                        std::min(left, static_cast<std::int64_t>(size))),
                    '\0');
  if (!bytes.empty() &&
      opened.get()->pMethods->xRead(opened.get(), bytes.data(),
                                    static_cast<int>(bytes.size()),
                                    offset) != SQLITE_OK) {
    return std::nullopt;
  }
  return bytes;
}

// SQLite's write lock of a database in WAL mode: the first of the lock
// bytes of its shared-memory file, which begin after 120 bytes of index
// header (SQLite's file format documentation, the same on POSIX and
// Windows).
constexpr std::int64_t kWalWriteLockByte = 120;

bool FolderView::HeldForWriting(const std::string& database) const {
  const std::optional<std::string> named = FolderName(database);
  if (!named.has_value()) return false;
  const std::string& full = *named;
  std::int64_t size = 0;
  sqlite3_file* opened =
      OpenFolderFile(base_, full.c_str(), SQLITE_OPEN_MAIN_DB, &size);
  if (opened == nullptr) return false;
  int reserved = 0;
  const bool held =
      opened->pMethods->xCheckReservedLock(opened, &reserved) == SQLITE_OK &&
      reserved != 0;
  opened->pMethods->xClose(opened);
  sqlite3_free(opened);
  if (held) return true;
  // In WAL mode a writer holds no lock on the file itself.
  const std::string shared_memory = full + "-shm";
  const Result<platform::FileKind> kind = platform::KindOfFile(shared_memory);
  if (!kind.ok() || *kind != platform::FileKind::kData) return false;
  const Result<bool> locked =
      platform::WriteLockedByAnother(shared_memory, kWalWriteLockByte);
  return locked.ok() && *locked;
}

}  // namespace dbupgrade
