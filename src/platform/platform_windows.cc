// Windows implementation of the platform layer.  The component is loaded by
// its full path in the program's own folder, so neither the working
// directory nor PATH can supply another DLL of the same name.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dbupgrade::platform {
namespace {

std::string DescribeSystemError(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string description = "error " + std::to_string(code);
  if (length > 0 && text != nullptr) {
    std::string message(text, length);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' ||
            message.back() == ' ')) {
      message.pop_back();
    }
    description += ": " + message;
  }
  if (text != nullptr) LocalFree(text);
  return description;
}

// The running program's own file.  Wide characters throughout: a folder
// whose name the ANSI code page cannot hold must still work.
Result<std::wstring> ProgramFile() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) {
      return Status::Failure("cannot find the program's own folder: " +
                             DescribeSystemError(GetLastError()));
    }
    if (length < size) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

// The folder that holds the running program, with a trailing separator.
Result<std::wstring> ProgramFolder() {
  const Result<std::wstring> path = ProgramFile();
  if (!path.ok()) return path.status();
  return path->substr(0, path->find_last_of(L"\\/") + 1);
}

// For messages only: the path as UTF-8.
std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                       static_cast<int>(wide.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty() || utf8.size() >= 0x7FFFFFFF) return L"";
  const int size = static_cast<int>(utf8.size());
  const int wide_size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), wide_size);
  return wide;
}

std::string Failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + DescribeSystemError(GetLastError());
}

}  // namespace

struct NewFile {
  HANDLE handle;
  std::string path;
};

std::string LibraryFileName(const char* windows_file_name) {
  return windows_file_name;
}

Result<std::string> RunningProgramFile() {
  const Result<std::wstring> path = ProgramFile();
  if (!path.ok()) return path.status();
  return Utf8(*path);
}

std::string ProgramFileName(const char* program) {
  return std::string(program) + ".exe";
}

// cmd's search: the current folder first, unless the system is told to
// leave it out (NeedCurrentDirectoryForExePath), then each folder of PATH,
// an entry in double quotes taken without them; the first file by the
// name, which carries its extension, is the one it runs.
std::string FoundByTheShell(const std::string& name,
                            const std::string& folder) {
  std::vector<std::wstring> folders;
  const std::wstring wide_name = Wide(name);
  if (NeedCurrentDirectoryForExePathW(wide_name.c_str())) {
    folders.push_back(Wide(folder));
  }
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring search(size, L'\0');
  const DWORD length =
      size == 0 ? 0 : GetEnvironmentVariableW(L"PATH", search.data(), size);
  search.resize(length < size ? length : 0);
  for (std::size_t at = 0; at <= search.size();) {
    std::size_t end = search.find(L';', at);
    if (end == std::wstring::npos) end = search.size();
    std::wstring entry = search.substr(at, end - at);
    entry.erase(std::remove(entry.begin(), entry.end(), L'"'), entry.end());
    // A relative entry, neither from a drive nor from the root, is taken
    // from the folder the command runs in.
    const bool relative = !entry.empty() && entry[0] != L'\\' &&
                          entry[0] != L'/' &&
                          (entry.size() < 2 || entry[1] != L':');
    if (relative) entry = Wide(folder) + L'\\' + entry;
    if (!entry.empty()) folders.push_back(entry);
    at = end + 1;
  }
  for (std::wstring candidate : folders) {
    if (!candidate.empty() && candidate.back() != L'\\' &&
        candidate.back() != L'/') {
      candidate += L'\\';
    }
    candidate += wide_name;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return Utf8(candidate);
    }
  }
  return "";
}

Result<Library*> LoadLibraryBesideProgram(const char* windows_file_name) {
  if (std::strpbrk(windows_file_name, "\\/:") != nullptr) {
    return Status::Failure(std::string("not a bare library name: ") +
                           windows_file_name);
  }
  const Result<std::wstring> folder = ProgramFolder();
  if (!folder.ok()) return folder.status();
  // The component's name is ASCII.
  const std::wstring path =
      *folder + std::wstring(windows_file_name,
                             windows_file_name + std::strlen(windows_file_name));
  // A full path, and the DLLs it needs from its own folder, the program's
  // or the system's: never from the working directory or PATH.
  HMODULE module = LoadLibraryExW(
      path.c_str(), nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    return Status::Failure(Utf8(path) + ": " +
                           DescribeSystemError(GetLastError()));
  }
  return reinterpret_cast<Library*>(module);
}

Result<ExportedFunction> FindExport(Library* library, const char* name) {
  FARPROC function =
      ::GetProcAddress(reinterpret_cast<HMODULE>(library), name);
  if (function == nullptr) {
    return Status::Failure(std::string(name) + ": " +
                           DescribeSystemError(GetLastError()));
  }
  return reinterpret_cast<ExportedFunction>(function);
}

// The C runtime would turn every LF into CRLF; the client's bytes go out
// unchanged.
void UseBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// A console shows UTF-16 whatever its code page; a pipe or a file gets the
// UTF-8 bytes.
Status WriteConsoleText(std::string_view utf8, Stream stream) {
  HANDLE handle = GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE
                                                         : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) &&
      utf8.size() < 0x7FFFFFFF) {
    const int size = static_cast<int>(utf8.size());
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), wide_size);
    DWORD written = 0;
    if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                      &written, nullptr) != 0 &&
        written == wide.size()) {
      return Status();
    }
    return Status::Failure(DescribeSystemError(GetLastError()));
  }
  std::FILE* file = stream == Stream::kOutput ? stdout : stderr;
  UseBinaryStandardStreams();
  const std::size_t written = std::fwrite(utf8.data(), 1, utf8.size(), file);
  if (std::fflush(file) == 0 && written == utf8.size()) return Status();
  return Status::Failure(std::strerror(errno));
}

// Windows has no signal for a closed pipe: the write fails.
void ReportWritesToClosedPipes() {}

Result<std::string> GbkToUtf8(std::string_view gbk) {
  if (gbk.empty()) return std::string();
  if (gbk.size() >= 0x7FFFFFFF) return Status::Failure("a text too long");
  constexpr UINT kGbkCodePage = 936;
  const int size = static_cast<int>(gbk.size());
  const int wide_size = MultiByteToWideChar(
      kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), size, nullptr, 0);
  if (wide_size <= 0) return Status::Failure("not GBK text");
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), size,
                      wide.data(), wide_size);
  return Utf8(wide);
}

// The wide command line, split by the C runtime's documented rules: the
// ANSI argv would lose every character outside the ANSI code page.  The
// program's own name, first, ends at the first blank outside quotes and
// knows no escapes.
std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  const std::wstring_view line = GetCommandLineW();
  std::size_t at = 0;
  bool quoted = false;
  for (; at < line.size(); ++at) {
    if (line[at] == L'"') quoted = !quoted;
    if (!quoted && (line[at] == L' ' || line[at] == L'\t')) break;
  }
  std::vector<std::string> arguments;
  for (;;) {
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    if (at >= line.size()) return arguments;
    std::wstring argument;
    quoted = false;
    for (; at < line.size(); ++at) {
      const wchar_t c = line[at];
      if (!quoted && (c == L' ' || c == L'\t')) break;
      if (c == L'\\') {
        std::size_t backslashes = 0;
        while (at < line.size() && line[at] == L'\\') {
          ++backslashes;
          ++at;
        }
        // Backslashes are doubled only in front of a quote.
        const bool before_quote = at < line.size() && line[at] == L'"';
        argument.append(before_quote ? backslashes / 2 : backslashes, L'\\');
        if (before_quote && backslashes % 2 == 1) {
          argument += L'"';
        } else {
          --at;  // the quote, or whatever follows, is read next
        }
        continue;
      }
      if (c == L'"') {
        // Inside quotes, "" stands for one quote.
        if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
          argument += L'"';
          ++at;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      argument += c;
    }
    arguments.push_back(Utf8(argument));
  }
}

Result<FileKind> KindOfFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return FileKind::kAbsent;
    }
    return Status::Failure("cannot look at " + path + ": " +
                           DescribeSystemError(error));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kSpecial;
  return FileKind::kData;
}

namespace {

// Opened for reading, sharing everything with whoever else has it open.
HANDLE OpenToRead(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Status CanOpenForReading(const std::string& path) {
  const HANDLE handle = OpenToRead(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::Failure(Failure("cannot open", path));
  }
  CloseHandle(handle);
  return Status();
}

// An open for writing that asks for no share the client could lack, made
// and closed at once, writes nothing.  A folder is asked for the right to
// add a file to it.  A read-only mark is the user's own to take off
// (attrib -r); a refusal without one comes from the rights of the file or
// folder, which only their owner or an administrator can change.
Result<WriteRight> WriteRightOf(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Status::Failure(Failure("cannot look at", path));
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return WriteRight::kMarkedReadOnly;
  }
  const HANDLE handle = CreateFileW(
      wide.c_str(), folder ? FILE_ADD_FILE : GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return WriteRight::kWritable;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_WRITE_PROTECT) return WriteRight::kReadOnlyDisk;
  if (error == ERROR_ACCESS_DENIED) return WriteRight::kNotThisUsers;
  // Held open by a program that shares nothing: a matter for the check of
  // the lock, not of the right to write.
  if (error == ERROR_SHARING_VIOLATION) return WriteRight::kWritable;
  return Status::Failure("cannot tell whether this user may write " + path +
                         ": " + DescribeSystemError(error));
}

std::string PathArgument(const std::string& path) {
  return path.starts_with('-') ? ".\\" + path : path;
}

std::vector<std::vector<std::string>> MakeWritableCommands(
    const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> commands;
  for (const std::string& path : paths) {
    commands.push_back({"attrib", "-r", path});
  }
  return commands;
}

std::vector<std::string> MoveAsideCommand(const std::string& path,
                                          const std::string& aside) {
  return {"move", path, aside};
}

std::vector<std::string> RemoveFilesCommand(
    const std::vector<std::string>& paths) {
  std::vector<std::string> command = {"del"};
  command.insert(command.end(), paths.begin(), paths.end());
  return command;
}

std::vector<std::string> CopyBackCommand(const std::string& from,
                                         const std::string& to) {
  return {"copy", "/y", from, to};
}

// cmd.exe takes an argument in double quotes as it is; none of the
// commands given here needs a double quote inside one, which Windows file
// names cannot hold.
std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    // copy takes "+" for joining files; a backslash before the closing
    // quote would escape it for the program that reads the line.
    const bool plain =
        !argument.empty() &&
        argument.find_first_of(" \t&|<>^()\"%!;,=+") == std::string::npos;
    if (plain) {
      line += argument;
      continue;
    }
    const bool ends_with_backslash = argument.ends_with('\\');
    line += "\"" + argument + (ends_with_backslash ? "\\" : "") + "\"";
  }
  return line;
}

std::string CommandLineIn(const std::string& folder,
                          const std::vector<std::string>& arguments) {
  return CommandLine({"cd", "/d", folder}) + " && " + CommandLine(arguments);
}

// Windows cannot ask about a lock without trying for one: a shared lock on
// the byte, refused at once while another holds it for writing, is let go
// as soon as it is granted.
Result<bool> WriteLockedByAnother(const std::string& path,
                                  std::int64_t offset) {
  const HANDLE handle = OpenToRead(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::Failure(Failure("cannot open", path));
  }
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const bool granted =
      LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
  const DWORD error = granted ? 0 : GetLastError();
  if (granted) UnlockFileEx(handle, 0, 1, 0, &at);
  CloseHandle(handle);
  if (!granted && error != ERROR_LOCK_VIOLATION) {
    return Status::Failure("cannot ask for the locks of " + path + ": " +
                           DescribeSystemError(error));
  }
  return !granted;
}

Result<NewFile*> CreateNewFile(const std::string& path) {
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::Failure(Failure("cannot create", path));
  }
  return new NewFile{handle, path};
}

Status AppendToFile(NewFile* file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file->handle, bytes, chunk, &written, nullptr) ||
        written == 0) {
      return Status::Failure(Failure("cannot write", file->path));
    }
    bytes += written;
    size -= written;
  }
  return Status();
}

Status FinishFileOnDisk(NewFile* file) {
  Status finished;
  if (FlushFileBuffers(file->handle) == 0) {
    finished = Status::Failure(Failure("cannot put on the disk", file->path));
  }
  if (!CloseHandle(file->handle) && finished.ok()) {
    finished = Status::Failure(Failure("cannot close", file->path));
  }
  delete file;
  return finished;
}

void AbandonFile(NewFile* file) {
  CloseHandle(file->handle);
  DeleteFileW(Wide(file->path).c_str());
  delete file;
}

// Without MOVEFILE_REPLACE_EXISTING the move never replaces a file.
// MOVEFILE_WRITE_THROUGH is asked for, but Windows documents its wait for
// the disk only for a move made as a copy and a delete (to another volume),
// never for a rename within a folder.
Status NameNewFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    return Status::Failure(Failure("cannot name the file", to));
  }
  return Status();
}

// MoveFileExW with MOVEFILE_REPLACE_EXISTING replaces the name in one step
// on the same volume; it is refused while any program holds the file to be
// replaced open without sharing its deletion.
Status RenameOver(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Status::Failure(Failure("cannot put " + from + " in the place of", to));
  }
  return Status();
}

bool RenamesOverHeldFiles() { return false; }

// Windows documents no call with which a program without administrator
// rights puts a folder's entries on the disk (flushing a whole volume needs
// them), so nothing is asked here: the file's bytes are on the disk before
// it is named (FinishFileOnDisk), and the name itself reaches the disk when
// the file system writes it.
Status PutNameOnDisk(const std::string& /*path*/) { return Status(); }

// Wide names throughout, so that a name the ANSI code page cannot hold is
// listed as it is.
Result<std::vector<std::string>> ListFolder(const std::string& folder) {
  std::wstring pattern = Wide(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW found;
  std::vector<std::string> names;
  const HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;  // no entries
    return Status::Failure(Failure("cannot list the folder", folder));
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(listing, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    const Status failure =
        Status::Failure(Failure("cannot list the folder", folder));
    FindClose(listing);
    return failure;
  }
  FindClose(listing);
  return names;
}

Result<FileFacts> LookAtFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard,
                            &data)) {
    return Status::Failure(Failure("cannot look at", path));
  }
  constexpr DWORD kNotARegularFile = FILE_ATTRIBUTE_DIRECTORY |
                                     FILE_ATTRIBUTE_REPARSE_POINT |
                                     FILE_ATTRIBUTE_DEVICE;
  FileFacts facts;
  facts.regular_file = (data.dwFileAttributes & kNotARegularFile) == 0;
  facts.size = facts.regular_file
                   ? static_cast<std::int64_t>(
                         (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                         data.nFileSizeLow)
                   : 0;
  // A FILETIME counts 100-nanosecond steps from 1601-01-01 00:00 UTC.
  constexpr std::int64_t kStepsPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  const auto steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  facts.written_seconds = steps / kStepsPerSecond - kSecondsFrom1601To1970;
  return facts;
}

Result<std::string> ReadFileStart(const std::string& path, std::size_t size) {
  const HANDLE handle = CreateFileW(
      Wide(path).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::Failure(Failure("cannot read", path));
  }
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(size - got, 1 << 20));
    DWORD read_now = 0;
    if (!ReadFile(handle, bytes.data() + got, chunk, &read_now, nullptr)) {
      const Status failure = Status::Failure(Failure("cannot read", path));
      CloseHandle(handle);
      return failure;
    }
    if (read_now == 0) break;
    got += read_now;
  }
  bytes.resize(got);
  CloseHandle(handle);
  return bytes;
}

Result<NameUse> LookAtName(const std::string& path) {
  if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return NameUse::kTaken;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return NameUse::kFree;
  }
  return Status::Failure(DescribeSystemError(error));
}

Result<std::int64_t> SizeOfFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard,
                            &data)) {
    return Status::Failure(DescribeSystemError(GetLastError()));
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status::Failure(std::strerror(EISDIR));
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return Status::Failure(std::strerror(ENOTSUP));
  }
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
      data.nFileSizeLow);
}

namespace {

// A folder opens only with backup semantics; no right to read or write is
// asked, only to look at the file's identity.
Result<BY_HANDLE_FILE_INFORMATION> IdentityOf(const std::string& path) {
  const HANDLE handle = CreateFileW(
      Wide(path).c_str(), 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::Failure(DescribeSystemError(GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return Status::Failure(DescribeSystemError(error));
  }
  CloseHandle(handle);
  return info;
}

}  // namespace

bool SameFile(const std::string& one, const std::string& other) {
  const Result<BY_HANDLE_FILE_INFORMATION> first = IdentityOf(one);
  if (!first.ok()) return false;
  const Result<BY_HANDLE_FILE_INFORMATION> second = IdentityOf(other);
  return second.ok() &&
         first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
         first->nFileIndexHigh == second->nFileIndexHigh &&
         first->nFileIndexLow == second->nFileIndexLow;
}

Status RemoveFile(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Status();
    }
    return Status::Failure(DescribeSystemError(error));
  }
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? RemoveDirectoryW(wide.c_str()) != 0
                           : DeleteFileW(wide.c_str()) != 0;
  if (removed) return Status();
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return Status();
  }
  return Status::Failure(DescribeSystemError(error));
}

struct FileToRead {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;
};

Result<FileToRead*> OpenFileToRead(const std::string& path) {
  const HANDLE handle = OpenToRead(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::Failure(Failure("cannot read", path));
  }
  return new FileToRead{handle, path};
}

Result<std::size_t> ReadFromFile(FileToRead* file, char* into,
                                 std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(size - got, 1 << 20));
    DWORD read_now = 0;
    if (!ReadFile(file->handle, into + got, chunk, &read_now, nullptr)) {
      return Status::Failure(Failure("cannot read", file->path));
    }
    if (read_now == 0) break;
    got += read_now;
  }
  return got;
}

void CloseFileToRead(FileToRead* file) {
  if (file == nullptr) return;
  CloseHandle(file->handle);
  delete file;
}

}  // namespace dbupgrade::platform
