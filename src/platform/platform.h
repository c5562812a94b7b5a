// The few services of the operating system that dbupgrade needs beyond the
// standard library.  Each platform has one file that implements this header;
// the build picks it.  Nothing else in the program includes a system header.
#ifndef DBUPGRADE_PLATFORM_PLATFORM_H_
#define DBUPGRADE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace dbupgrade::platform {

struct Library;
using ExportedFunction = void (*)();

// Loads the component that lies beside the running program.  The name is
// the client's Windows file name ("orvexdb.dll"); other systems map it to
// their own (see LibraryFileName).  Only the program's own folder is looked
// in, never the working directory, PATH or the loader's search path, so that
// nothing but the installed component can be loaded.  Never null; a failure
// gives one line of reason.
Result<Library*> LoadLibraryBesideProgram(const char* windows_file_name);

// The library file name this platform uses for a Windows DLL name.
std::string LibraryFileName(const char* windows_file_name);

// The running program's own file, by its full path (UTF-8): the folder it
// lies in is where the component and the programs shipped with it lie.  A
// failure, with one line of reason, when the system cannot tell.
Result<std::string> RunningProgramFile();

// The file name this platform gives one of the project's programs:
// "dbupgrade", or "dbupgrade.exe" on Windows.
std::string ProgramFileName(const char* program);

// The file that this system's shell, started in `folder`, runs for a
// command typed as the bare `name`: the first one its search finds, in the
// folders of PATH in order (a relative one taken from `folder`), and on
// Windows in `folder` itself before them, where cmd looks first unless it
// is told not to.  Empty when the search finds none.
std::string FoundByTheShell(const std::string& name, const std::string& folder);

// Finds a function that the library exports.  Never null; a failure gives
// one line of reason.
Result<ExportedFunction> FindExport(Library* library, const char* name);

enum class Stream { kOutput, kError };

// Writes UTF-8 text for a person to read: on a Windows console in the
// console's own characters, anywhere else as the UTF-8 bytes.  A failure,
// with the system's own words for why, when the stream did not take all of
// it (a full disk, a closed pipe).
Status WriteConsoleText(std::string_view utf8, Stream stream);

// A write to a pipe whose reader has gone fails like any other write,
// instead of ending the process unannounced, so that a program can still
// say on standard error what was lost.
void ReportWritesToClosedPipes();

// Makes standard output and standard error carry bytes as written, with no
// line-end translation.  Called once, before the first write.
void UseBinaryStandardStreams();

// Converts text in the client's character set, GBK (code page 936), to
// UTF-8 with the system's own converter; a failure when the bytes are not
// GBK text.
Result<std::string> GbkToUtf8(std::string_view gbk);

// The program's arguments after its name, in UTF-8, whatever the code page
// of the system they were typed on.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// What lies at a path, told without opening it: an open of a pipe waits
// for a writer that may never come, and a device may do anything.  A
// symbolic link is followed.  A failure, with its reason naming the path,
// when the system cannot tell (no right to look, a name too long, an I/O
// error).
enum class FileKind : std::uint8_t {
  kAbsent,   // nothing by that name
  kData,     // a regular file
  kFolder,
  kSpecial,  // a pipe, a device or a socket
};
Result<FileKind> KindOfFile(const std::string& path);

// Fine when a file of data can be opened for reading; otherwise a failure
// with the system's reason, naming the path.
Status CanOpenForReading(const std::string& path);

// Whether another process holds a lock for writing on one byte of a file
// of data, asked without taking one where the system can tell so (SQLite
// keeps the write lock of a database in WAL mode on a byte of its
// shared-memory file).  A failure, with a reason, when that cannot be
// asked.
Result<bool> WriteLockedByAnother(const std::string& path,
                                  std::int64_t offset);

// Whether this user may write a file or folder, and if not, what would
// give the right: the user's own read-only mark, which the user can take
// off, or not (another user's file, a disk that takes no writes).  Asked
// without writing anything.  A failure, with a reason naming the path, when
// the system cannot tell.
enum class WriteRight : std::uint8_t {
  kWritable,
  kMarkedReadOnly,  // the user may take the mark off (MakeWritableCommand)
  kNotThisUsers,    // another user's, or a folder's rights: only they or an
                    // administrator can give it
  kReadOnlyDisk,    // a disk or share mounted read-only
};
Result<WriteRight> WriteRightOf(const std::string& path);

// A path as a command takes it for a name, not an option: one that begins
// with "-" gets the current folder's "./" before it.
std::string PathArgument(const std::string& path);

// The system's own commands that take off the read-only marks of files and
// folders the user owns: one chmod u+w PATH... for them all, or on Windows
// attrib -r PATH for each, attrib taking one path.
std::vector<std::vector<std::string>> MakeWritableCommands(
    const std::vector<std::string>& paths);

// The system's own command that moves a file to a name that is free (mv,
// or move on Windows), keeping it.
std::vector<std::string> MoveAsideCommand(const std::string& path,
                                          const std::string& aside);

// The system's own commands that remove files that may not be there (rm
// -f, or del on Windows) and that copy a file over another (cp, or copy
// /y on Windows), as a person puts a repair's copies back.
std::vector<std::string> RemoveFilesCommand(
    const std::vector<std::string>& paths);
std::vector<std::string> CopyBackCommand(const std::string& from,
                                         const std::string& to);

// A command as a person types it into this system's shell: each argument
// quoted where the shell needs it.
std::string CommandLine(const std::vector<std::string>& arguments);

// The same, run in a folder: the shell's change of folder first (cd, or
// cd /d on Windows, which changes the drive too).
std::string CommandLineIn(const std::string& folder,
                          const std::vector<std::string>& arguments);

// Commands in one line, each run only when the one before it succeeded:
// both systems' shells join them with "&&".
inline std::string CommandLines(
    const std::vector<std::vector<std::string>>& commands) {
  std::string line;
  for (const std::vector<std::string>& command : commands) {
    if (!line.empty()) line += " && ";
    line += CommandLine(command);
  }
  return line;
}

// A file being written that must survive a power cut once it is finished:
// dbupgrade-check's backups.  Paths are UTF-8.
struct NewFile;

// Creates the file; refuses a name that is taken.  Never null; a failure
// gives one line of reason, naming the path.
Result<NewFile*> CreateNewFile(const std::string& path);

// Appends bytes.  A failure, with a reason naming the path, when they could
// not all be written.
Status AppendToFile(NewFile* file, const char* bytes, std::size_t size);

// Puts the bytes on the disk itself, not only in the system's cache, and
// closes the file.  A failure, with a reason naming the path, when the disk
// did not take them; the file is closed either way.
Status FinishFileOnDisk(NewFile* file);

// Closes an unfinished file and removes it.
void AbandonFile(NewFile* file);

// Gives a finished file its final name, which must not be taken.  A
// failure, with a reason naming one of the paths, when it could not; the
// file may then bear either name, or both.
Status NameNewFile(const std::string& from, const std::string& to);

// Puts a finished file in the place of another by renaming it over that
// one in a single step, so that whoever opens the name meanwhile, and the
// disk after a power cut, find the one file or the other, never neither.
// A failure, with a reason naming the paths, when it could not; both files
// are then as they were.  On POSIX systems the new file takes the mode of
// the one it replaces, and its owner where this user may give it.  Windows
// replaces no file that a program holds open without letting others
// delete it, as SQLite holds a database: RenamesOverHeldFiles tells whether
// the file replaced may be held open.
Status RenameOver(const std::string& from, const std::string& to);
bool RenamesOverHeldFiles();

// Puts the name of a file on the disk, so that after a power cut its folder
// still lists it, as far as the system lets a program ask for that.  A
// failure, with a reason naming the folder, when the system refused.
Status PutNameOnDisk(const std::string& path);

// The names of a folder's entries (UTF-8), "." and ".." left out, in no
// set order.  A failure, with one line of reason naming the folder, when it
// cannot be listed whole: a name that is no folder, one the user may not
// list, an error partway.
Result<std::vector<std::string>> ListFolder(const std::string& folder);

// What a name in a folder is, the name itself (a link is not followed).
struct FileFacts {
  bool regular_file = false;  // not a folder, a link, a device or a pipe
  std::int64_t size = 0;      // of a regular file, in bytes
  // When it was last written, in seconds since 1970-01-01 00:00 UTC.
  std::int64_t written_seconds = 0;
};

// The facts of the name; a failure, with a reason naming the path, when the
// system cannot tell (such as when nothing has the name).
Result<FileFacts> LookAtFile(const std::string& path);

// Up to `size` bytes from the start of a regular file; fewer when the
// file is shorter.  A failure, with a reason naming the path, when it
// cannot be read.
Result<std::string> ReadFileStart(const std::string& path, std::size_t size);

// Whether anything has a name, the name itself (a link is not followed: a
// link that points nowhere still takes its name).  A failure, in the
// system's own words for why (the path not named), when the system cannot
// tell.
enum class NameUse : std::uint8_t { kFree, kTaken };
Result<NameUse> LookAtName(const std::string& path);

// The size in bytes of a regular file, a link followed.  A failure, in the
// system's own words for why (the path not named), when the name is no
// regular file (nothing, a folder, a device) or the system cannot tell.
Result<std::int64_t> SizeOfFile(const std::string& path);

// Whether two names reach one file or folder, links followed.  False when
// either cannot be looked at.
bool SameFile(const std::string& one, const std::string& other);

// Removes a file, or a folder that is empty.  Fine when the name is free
// afterwards, also when nothing had it; a failure, in the system's own
// words for why (the path not named), when it could not be removed.
Status RemoveFile(const std::string& path);

// A file read from its start to its end, a link followed: the repair's
// copies of side files and its comparisons of a file with its copy.
struct FileToRead;

// Never null; a failure, with one line of reason naming the path, when it
// cannot be opened.
Result<FileToRead*> OpenFileToRead(const std::string& path);

// Reads on from where the last read ended, `size` bytes unless the file
// ends first: how many came, 0 at the end.  A failure, with a reason naming
// the path, on a failure to read.
Result<std::size_t> ReadFromFile(FileToRead* file, char* into,
                                 std::size_t size);

void CloseFileToRead(FileToRead* file);

}  // namespace dbupgrade::platform

#endif  // DBUPGRADE_PLATFORM_PLATFORM_H_
