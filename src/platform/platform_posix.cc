// POSIX implementation of the platform layer: dlopen for the component,
// iconv for the client's character set, fsync for files that must survive a
// power cut.  Finding the program's own folder
// relies on /proc/self/exe, which Linux provides.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dbupgrade::platform {
namespace {

bool EndsWithDll(const std::string& name) {
  static constexpr char kSuffix[] = ".dll";
  const std::size_t suffix_size = sizeof(kSuffix) - 1;
  if (name.size() < suffix_size) return false;
  for (std::size_t i = 0; i < suffix_size; ++i) {
    char c = name[name.size() - suffix_size + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The folder a path lies in, for syncing the entry that names the file.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

struct NewFile {
  int descriptor;
  std::string path;
};

std::string LibraryFileName(const char* windows_file_name) {
  std::string name(windows_file_name);
  if (EndsWithDll(name)) name.resize(name.size() - 4);
  return "lib" + name + ".so";
}

Result<std::string> RunningProgramFile() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return Status::Failure(
          std::string("cannot find the program's own folder: ") +
          std::strerror(errno));
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramFileName(const char* program) { return program; }

Result<Library*> LoadLibraryBesideProgram(const char* windows_file_name) {
  if (std::strchr(windows_file_name, '/') != nullptr) {
    return Status::Failure(std::string("not a bare library name: ") +
                           windows_file_name);
  }
  const Result<std::string> program = RunningProgramFile();
  if (!program.ok()) return program.status();
  const std::string path = program->substr(0, program->rfind('/') + 1) +
                           LibraryFileName(windows_file_name);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return Status::Failure(reason != nullptr ? reason
                                             : path + ": cannot be loaded");
  }
  return static_cast<Library*>(handle);
}

Result<ExportedFunction> FindExport(Library* library, const char* name) {
  dlerror();
  void* symbol = dlsym(static_cast<void*>(library), name);
  if (symbol == nullptr) {
    const char* reason = dlerror();
    return Status::Failure(reason != nullptr ? reason
                                             : std::string(name) + " is null");
  }
  return reinterpret_cast<ExportedFunction>(symbol);
}

void UseBinaryStandardStreams() {}

Status WriteConsoleText(std::string_view utf8, Stream stream) {
  std::FILE* file = stream == Stream::kOutput ? stdout : stderr;
  const std::size_t written = std::fwrite(utf8.data(), 1, utf8.size(), file);
  if (std::fflush(file) == 0 && written == utf8.size()) return Status();
  return Status::Failure(std::strerror(errno));
}

void ReportWritesToClosedPipes() { signal(SIGPIPE, SIG_IGN); }

Result<std::string> GbkToUtf8(std::string_view gbk) {
  iconv_t converter = iconv_open("UTF-8", "CP936");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return Status::Failure("the system has no converter from GBK");
  }
  std::vector<char> input(gbk.begin(), gbk.end());
  // A GBK character of one or two bytes takes at most three in UTF-8.
  std::vector<char> output(gbk.size() * 3 + 1);
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) {
    return Status::Failure("not GBK text");
  }
  return std::string(output.data(), output.size() - out_left);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

Result<FileKind> KindOfFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // A name under something that is no folder names nothing either.
    if (errno == ENOENT || errno == ENOTDIR) return FileKind::kAbsent;
    return Status::Failure(SystemError("cannot look at", path));
  }
  if (S_ISREG(status.st_mode)) return FileKind::kData;
  return S_ISDIR(status.st_mode) ? FileKind::kFolder : FileKind::kSpecial;
}

// Without waiting: O_NONBLOCK keeps an open from waiting on a pipe that
// took the file's place since it was looked at.
Status CanOpenForReading(const std::string& path) {
  const int descriptor =
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return Status::Failure(SystemError("cannot open", path));
  close(descriptor);
  return Status();
}

// faccessat with the effective user's rights is what an open for writing
// would meet, without opening; EROFS is a disk that takes no writes at all.
Result<WriteRight> WriteRightOf(const std::string& path) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
    return WriteRight::kWritable;
  }
  if (errno == EROFS) return WriteRight::kReadOnlyDisk;
  if (errno != EACCES && errno != EPERM) {
    return Status::Failure(
        SystemError("cannot tell whether this user may write", path));
  }
  // Only the owner may change a file's mode.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return Status::Failure(SystemError("cannot look at", path));
  }
  // The user's own mark is the owner's write bit taken off; a file the
  // user owns that keeps it and still refuses (immutable, an access list)
  // is one the user cannot make writable with chmod.
  return status.st_uid == geteuid() && (status.st_mode & S_IWUSR) == 0
             ? WriteRight::kMarkedReadOnly
             : WriteRight::kNotThisUsers;
}

std::string PathArgument(const std::string& path) {
  return path.starts_with('-') ? "./" + path : path;
}

std::vector<std::vector<std::string>> MakeWritableCommands(
    const std::vector<std::string>& paths) {
  std::vector<std::string> command = {"chmod", "u+w"};
  for (const std::string& path : paths) command.push_back(PathArgument(path));
  return {command};
}

std::vector<std::string> MoveAsideCommand(const std::string& path,
                                          const std::string& aside) {
  return {"mv", PathArgument(path), PathArgument(aside)};
}

std::vector<std::string> RemoveFilesCommand(
    const std::vector<std::string>& paths) {
  std::vector<std::string> command = {"rm", "-f"};
  for (const std::string& path : paths) command.push_back(PathArgument(path));
  return command;
}

std::vector<std::string> CopyBackCommand(const std::string& from,
                                         const std::string& to) {
  return {"cp", PathArgument(from), PathArgument(to)};
}

// POSIX shells take anything inside single quotes as it is, but a single
// quote itself, which is closed, escaped and reopened.
namespace {

// An argument with a control character in it (a line feed in a folder's
// name) cannot be written inside single quotes as a person copies it:
// the shell's $'...' form says each byte with an escape.
std::string WithEscapes(const std::string& argument) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "$'";
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    const bool plain =
        !argument.empty() &&
        argument.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                   "_-+./=:,@%") == std::string::npos;
    if (plain) {
      line += argument;
      continue;
    }
    if (std::any_of(argument.begin(), argument.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        })) {
      line += WithEscapes(argument);
      continue;
    }
    line += '\'';
    for (const char c : argument) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += '\'';
  }
  return line;
}

std::string CommandLineIn(const std::string& folder,
                          const std::vector<std::string>& arguments) {
  // cd looks a relative name up in CDPATH, and takes "-" for the folder
  // before: a name that begins with "./" is the folder itself.
  const bool from_here = folder.starts_with('/') ||
                         folder.starts_with("./") || folder.starts_with("../");
  return CommandLine({"cd", from_here ? folder : "./" + folder}) + " && " +
         CommandLine(arguments);
}

// The search of a POSIX shell: each folder of PATH in turn, an empty entry
// standing for the current folder, and the first regular file there that
// this user may execute.
std::string FoundByTheShell(const std::string& name,
                            const std::string& folder) {
  const char* search = std::getenv("PATH");
  if (search == nullptr) return "";
  std::string_view rest = search;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    std::string candidate;
    if (!entry.starts_with('/')) candidate = folder + "/";
    candidate += entry.empty() ? std::string_view(".") : entry;
    candidate += "/";
    candidate += name;
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

// fcntl's F_GETLK tells whether a lock would conflict, and with whose,
// without taking one.  Locks of this process never conflict with its own
// asking, which is what is wanted: another process is asked about.
Result<bool> WriteLockedByAnother(const std::string& path,
                                  std::int64_t offset) {
  const int descriptor =
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return Status::Failure(SystemError("cannot open", path));
  struct flock lock {};
  lock.l_type = F_RDLCK;  // conflicts with a write lock only
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  if (fcntl(descriptor, F_GETLK, &lock) != 0) {
    const Status failure =
        Status::Failure(SystemError("cannot ask for the locks of", path));
    close(descriptor);
    return failure;
  }
  close(descriptor);
  return lock.l_type != F_UNLCK;
}

// Readable by its owner alone: a backup holds what the database holds.
Result<NewFile*> CreateNewFile(const std::string& path) {
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    return Status::Failure(SystemError("cannot create", path));
  }
  return new NewFile{descriptor, path};
}

Status AppendToFile(NewFile* file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(file->descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return Status::Failure(SystemError("cannot write", file->path));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return Status();
}

Status FinishFileOnDisk(NewFile* file) {
  Status finished;
  if (fsync(file->descriptor) != 0) {
    finished =
        Status::Failure(SystemError("cannot put on the disk", file->path));
  }
  if (close(file->descriptor) != 0 && finished.ok()) {
    finished = Status::Failure(SystemError("cannot close", file->path));
  }
  delete file;
  return finished;
}

void AbandonFile(NewFile* file) {
  close(file->descriptor);
  unlink(file->path.c_str());
  delete file;
}

Status NameNewFile(const std::string& from, const std::string& to) {
  // Never replaces a file: where the file system cannot refuse that within
  // the rename itself, a link under the new name does, then the old name
  // goes.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return Status();
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return Status::Failure(SystemError("cannot name the file", to));
  }
  if (link(from.c_str(), to.c_str()) != 0) {
    return Status::Failure(SystemError("cannot name the file", to));
  }
  if (unlink(from.c_str()) != 0) {
    return Status::Failure(
        SystemError("cannot remove the file's first name", from));
  }
  return Status();
}

// rename() replaces the name in one step, also while a program holds the
// file it replaced open: that program keeps the file it opened.  The new
// file takes the mode of the one it replaces, and its owner where this
// user may give it (root), so that the user who could write the file
// before still can.
Status RenameOver(const std::string& from, const std::string& to) {
  struct stat replaced {};
  if (stat(to.c_str(), &replaced) == 0) {
    static_cast<void>(chmod(from.c_str(), replaced.st_mode & 07777));
    if (geteuid() == 0) {
      static_cast<void>(chown(from.c_str(), replaced.st_uid, replaced.st_gid));
    }
  }
  if (rename(from.c_str(), to.c_str()) != 0) {
    return Status::Failure(SystemError("cannot put " + from + " in the place of", to));
  }
  return Status();
}

bool RenamesOverHeldFiles() { return true; }

Status PutNameOnDisk(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return Status::Failure(SystemError("cannot open the folder", folder));
  }
  Status synced;
  if (fsync(descriptor) != 0) {
    synced = Status::Failure(
        SystemError("cannot put on the disk the folder", folder));
  }
  close(descriptor);
  return synced;
}

Result<std::vector<std::string>> ListFolder(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    return Status::Failure(SystemError("cannot list the folder", folder));
  }
  std::vector<std::string> names;
  for (;;) {
    // Only errno tells the end of the listing from an error.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) {
    const Status failure =
        Status::Failure(SystemError("cannot list the folder", folder));
    closedir(listing);
    return failure;
  }
  closedir(listing);
  return names;
}

Result<FileFacts> LookAtFile(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return Status::Failure(SystemError("cannot look at", path));
  }
  FileFacts facts;
  facts.regular_file = S_ISREG(status.st_mode);
  facts.size = facts.regular_file ? static_cast<std::int64_t>(status.st_size)
                                  : 0;
  facts.written_seconds = static_cast<std::int64_t>(status.st_mtime);
  return facts;
}

// Opened without waiting, so that a pipe put in a file's place cannot keep
// the reader waiting, and never through a link.
Result<std::string> ReadFileStart(const std::string& path, std::size_t size) {
  const int descriptor =
      open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return Status::Failure(SystemError("cannot read", path));
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read_now = read(descriptor, bytes.data() + got, size - got);
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now < 0) {
      const Status failure = Status::Failure(SystemError("cannot read", path));
      close(descriptor);
      return failure;
    }
    if (read_now == 0) break;
    got += static_cast<std::size_t>(read_now);
  }
  bytes.resize(got);
  close(descriptor);
  return bytes;
}

Result<NameUse> LookAtName(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) return NameUse::kTaken;
  if (errno == ENOENT || errno == ENOTDIR) return NameUse::kFree;
  return Status::Failure(std::strerror(errno));
}

Result<std::int64_t> SizeOfFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return Status::Failure(std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    return Status::Failure(
        std::strerror(S_ISDIR(status.st_mode) ? EISDIR : ENOTSUP));
  }
  return static_cast<std::int64_t>(status.st_size);
}

bool SameFile(const std::string& one, const std::string& other) {
  struct stat first {};
  struct stat second {};
  return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// remove() takes an empty folder as well as a file.
Status RemoveFile(const std::string& path) {
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return Status();
  return Status::Failure(std::strerror(errno));
}

struct FileToRead {
  int descriptor = -1;
  std::string path;
};

Result<FileToRead*> OpenFileToRead(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return Status::Failure(SystemError("cannot read", path));
  return new FileToRead{descriptor, path};
}

Result<std::size_t> ReadFromFile(FileToRead* file, char* into,
                                 std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read_now = read(file->descriptor, into + got, size - got);
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now < 0) {
      return Status::Failure(SystemError("cannot read", file->path));
    }
    if (read_now == 0) break;
    got += static_cast<std::size_t>(read_now);
  }
  return got;
}

void CloseFileToRead(FileToRead* file) {
  if (file == nullptr) return;
  close(file->descriptor);
  delete file;
}

}  // namespace dbupgrade::platform
