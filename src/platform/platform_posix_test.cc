#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "orvexdb/orvexdb.h"
#include "platform/platform.h"
#include "testing/process.h"
#include "testing/files.h"

namespace dbupgrade::platform {
namespace {

TEST(PlatformTest, MapsWindowsLibraryNamesToSharedObjects) {
  EXPECT_EQ(LibraryFileName("orvexdb.dll"), "liborvexdb.so");
  EXPECT_EQ(LibraryFileName("OrvexDB.DLL"), "libOrvexDB.so");
  EXPECT_EQ(LibraryFileName("plain"), "libplain.so");
}

// The test program lies in the build's bin folder, beside the component.
TEST(PlatformTest, LoadsFromTheProgramsFolderAndFindsTheFactory) {
  const Result<Library*> library = LoadLibraryBesideProgram("orvexdb.dll");
  ASSERT_TRUE(library.ok()) << library.why();
  EXPECT_NE(*library, nullptr);
  const Result<ExportedFunction> factory =
      FindExport(*library, orvexdb::kFactoryName);
  ASSERT_TRUE(factory.ok()) << factory.why();
  EXPECT_NE(*factory, nullptr);
  const Result<ExportedFunction> none = FindExport(*library, "NoSuchExport");
  EXPECT_FALSE(none.ok());
  EXPECT_NE(none.why().find("NoSuchExport"), std::string::npos) << none.why();
}

TEST(PlatformTest, RefusesMissingLibrariesAndPaths) {
  const Result<Library*> missing =
      LoadLibraryBesideProgram("nosuchcomponent.dll");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.why().find("libnosuchcomponent.so"), std::string::npos)
      << missing.why();
  for (const char* path : {"../bin/orvexdb.dll", "/usr/lib/orvexdb.dll"}) {
    const Result<Library*> refused = LoadLibraryBesideProgram(path);
    EXPECT_FALSE(refused.ok()) << path;
    EXPECT_NE(refused.why().find("not a bare library name"), std::string::npos)
        << refused.why();
  }
}

// What lies at a path is told without opening it: a pipe is never opened,
// since an open of one waits for a writer.  Only a name nothing answers to
// is absent; a name too long for the system is something it cannot tell.
TEST(PlatformTest, TellsWhatLiesAtAPathWithoutOpeningIt) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("data"), "x");
  ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.File("folder"));
  std::filesystem::create_symlink(folder.File("data"), folder.File("link"));
  struct Case {
    std::string path;
    FileKind kind;
  };
  for (const Case& c : {Case{folder.File("data"), FileKind::kData},
                        Case{folder.File("link"), FileKind::kData},
                        Case{folder.File("pipe"), FileKind::kSpecial},
                        Case{"/dev/null", FileKind::kSpecial},
                        Case{folder.File("folder"), FileKind::kFolder},
                        Case{folder.File("none"), FileKind::kAbsent},
                        Case{folder.File("data/below"), FileKind::kAbsent}}) {
    SCOPED_TRACE(c.path.substr(0, 80));
    const Result<FileKind> kind = KindOfFile(c.path);
    ASSERT_TRUE(kind.ok()) << kind.why();
    EXPECT_EQ(*kind, c.kind);
  }
  const std::string too_long = folder.File(std::string(5000, 'x'));
  const Result<FileKind> untold = KindOfFile(too_long);
  EXPECT_FALSE(untold.ok());
  EXPECT_NE(untold.why().find("cannot look at " + too_long + ": "),
            std::string::npos);
}

// Whether another user may write a file, asked in a child process that
// has become the unprivileged user `nobody`: a file marked read-only is
// the owner's to make writable again; another's is not.  None when the
// child could not become that user or could not tell.
std::optional<WriteRight> WriteRightAs(uid_t user, const std::string& path) {
  constexpr char kUntold = '?';
  int to_parent[2];
  if (pipe(to_parent) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(to_parent[0]);
    char right = kUntold;
    if (setgid(user) == 0 && setuid(user) == 0) {
      const Result<WriteRight> told = WriteRightOf(path);
      if (told.ok()) right = static_cast<char>(*told);
    }
    (void)!write(to_parent[1], &right, 1);
    _exit(0);
  }
  close(to_parent[1]);
  char right = kUntold;
  (void)!read(to_parent[0], &right, 1);
  close(to_parent[0]);
  waitpid(child, nullptr, 0);
  if (right == kUntold) return std::nullopt;
  return static_cast<WriteRight>(right);
}

TEST(PlatformTest, TellsWhetherAndWhyAUserMayNotWrite) {
  testing::TemporaryDirectory folder;
  const std::string file = folder.File("orvexdb.dat");
  testing::WriteFileBytes(file, "x");
  const Result<WriteRight> writable = WriteRightOf(file);
  ASSERT_TRUE(writable.ok()) << writable.why();
  EXPECT_EQ(*writable, WriteRight::kWritable);
  if (geteuid() != 0) {
    chmod(file.c_str(), 0444);
    const Result<WriteRight> marked = WriteRightOf(file);
    ASSERT_TRUE(marked.ok()) << marked.why();
    EXPECT_EQ(*marked, WriteRight::kMarkedReadOnly);
    return;
  }
  constexpr uid_t kNobody = 65534;
  chmod(folder.path().c_str(), 0755);
  chmod(file.c_str(), 0644);
  EXPECT_EQ(WriteRightAs(kNobody, file), WriteRight::kNotThisUsers);
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  chmod(file.c_str(), 0444);
  EXPECT_EQ(WriteRightAs(kNobody, file), WriteRight::kMarkedReadOnly);
  chmod(file.c_str(), 0644);
  EXPECT_EQ(WriteRightAs(kNobody, file), WriteRight::kWritable);
  EXPECT_EQ(WriteRightAs(kNobody, folder.path()), WriteRight::kNotThisUsers);
}

// A command is shown as the shell takes it back: a plain word as it is,
// anything else in single quotes, a single quote escaped.
TEST(PlatformTest, QuotesACommandAsTheShellReadsIt) {
  EXPECT_EQ(CommandLine({"chmod", "u+w", "client/orvexdb.dat"}),
            "chmod u+w client/orvexdb.dat");
  EXPECT_EQ(CommandLine({"dbupgrade-check", "--repair", "my client's folder"}),
            "dbupgrade-check --repair 'my client'\\''s folder'");
  EXPECT_EQ(CommandLine({"mv", "交易/orvexdb.dat-journal", "$HOME", ""}),
            "mv '交易/orvexdb.dat-journal' '$HOME' ''");
}

// What the shell makes of a command line: its arguments, each in [].
std::string AsTheShellReadsIt(const std::string& line) {
  testing::ProgramRun run;
  run.command = {"/bin/bash", "-c", "printf '[%s]' " + line};
  run.working_directory = "/";
  return testing::RunProgram(run).output;
}

// Every argument comes back from the shell as it was, whatever its bytes:
// a line feed in a folder's name, a quote, a dollar sign.  A path that
// begins with "-" is given from the current folder, so that no command
// takes it for an option, and so is a relative folder to cd, which cd
// would otherwise look up in CDPATH (and "-" would be the folder before).
TEST(PlatformTest, CommandsGiveEachPathBackAsItIs) {
  for (const std::string& argument :
       {std::string("plain/path"), std::string("my client's folder"),
        std::string("nl\nx"), std::string("tab\tand\x1b"),
        std::string("$HOME `id` \\ \"q\""), std::string("交易")}) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(AsTheShellReadsIt(CommandLine({argument})), "[" + argument + "]");
  }
  EXPECT_EQ(CommandLines(MakeWritableCommands({"-dash", "-dash/orvexdb.dat"})),
            "chmod u+w ./-dash ./-dash/orvexdb.dat");
  EXPECT_EQ(CommandLine(CopyBackCommand("-d/a.backup-1", "-d/a")),
            "cp ./-d/a.backup-1 ./-d/a");
  EXPECT_EQ(CommandLineIn("client", {"dbupgrade"}), "cd ./client && dbupgrade");
  EXPECT_EQ(CommandLineIn("-", {"dbupgrade"}), "cd ./- && dbupgrade");
  EXPECT_EQ(CommandLineIn("/srv/client", {"dbupgrade", "95"}),
            "cd /srv/client && dbupgrade 95");
}

// A folder's names, each once, without "." and "..", and what each name is
// itself: a link is no regular file, whatever it names.
TEST(PlatformTest, ListsAFolderAndLooksAtItsNames) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("twelve bytes"), "twelve bytes");
  testing::WriteFileBytes(folder.File("empty"), "");
  std::filesystem::create_directory(folder.File("inner"));
  std::filesystem::create_symlink(folder.File("twelve bytes"),
                                  folder.File("link"));
  Result<std::vector<std::string>> names = ListFolder(folder.path());

  ASSERT_TRUE(names.ok()) << names.why();

  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"empty", "inner", "link",
                                              "twelve bytes"}));
  struct Case {
    const char* name;
    bool regular_file;
    std::int64_t size;
  };
  for (const Case& c : {Case{"twelve bytes", true, 12}, Case{"empty", true, 0},
                        Case{"inner", false, 0}, Case{"link", false, 0}}) {
    const Result<FileFacts> facts = LookAtFile(folder.File(c.name));
    ASSERT_TRUE(facts.ok()) << facts.why();
    EXPECT_EQ(facts->regular_file, c.regular_file) << c.name;
    EXPECT_EQ(facts->size, c.size) << c.name;
  }
}

// A name that is no folder, or that nothing has, is said with the path and
// the system's reason; so is a file that is not there.
TEST(PlatformTest, SaysWhatCannotBeListedOrLookedAt) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("a file"), "x");
  for (const std::string& path :
       {folder.File("a file"), folder.File("nothing here")}) {
    const Result<std::vector<std::string>> names = ListFolder(path);
    EXPECT_FALSE(names.ok()) << path;
    EXPECT_NE(names.why().find("cannot list the folder " + path + ": "),
              std::string::npos)
        << names.why();
  }
  const Result<FileFacts> facts = LookAtFile(folder.File("nothing here"));
  EXPECT_FALSE(facts.ok());
  EXPECT_NE(facts.why().find(folder.File("nothing here") + ": "),
            std::string::npos)
      << facts.why();
}

TEST(PlatformTest, ReadsTheStartOfAFile) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("file"), std::string("ab\0cd", 5));
  const Result<std::string> start = ReadFileStart(folder.File("file"), 4);
  ASSERT_TRUE(start.ok()) << start.why();
  EXPECT_EQ(*start, std::string("ab\0c", 4));
  const Result<std::string> whole = ReadFileStart(folder.File("file"), 100);
  ASSERT_TRUE(whole.ok()) << whole.why();
  EXPECT_EQ(*whole, std::string("ab\0cd", 5));
  const Result<std::string> none = ReadFileStart(folder.File("none"), 4);
  EXPECT_FALSE(none.ok());
  EXPECT_NE(none.why().find(folder.File("none")), std::string::npos)
      << none.why();
}

// A link is a taken name even when it points nowhere; a name under a file
// names nothing.
TEST(PlatformTest, TellsWhetherANameIsTaken) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("data"), "x");
  std::filesystem::create_symlink(folder.File("none"), folder.File("dangling"));
  struct Case {
    const char* name;
    NameUse use;
  };
  for (const Case& c : {Case{"data", NameUse::kTaken},
                        Case{"dangling", NameUse::kTaken},
                        Case{"none", NameUse::kFree},
                        Case{"data/below", NameUse::kFree}}) {
    const Result<NameUse> use = LookAtName(folder.File(c.name));
    ASSERT_TRUE(use.ok()) << c.name << ": " << use.why();
    EXPECT_EQ(*use, c.use) << c.name;
  }
  const Result<NameUse> untold = LookAtName(folder.File(std::string(5000, 'x')));
  EXPECT_FALSE(untold.ok());
  EXPECT_EQ(untold.why(), std::strerror(ENAMETOOLONG));
}

TEST(PlatformTest, TellsTheSizeOfARegularFileOnly) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("five"), "12345");
  std::filesystem::create_symlink(folder.File("five"), folder.File("link"));
  std::filesystem::create_directory(folder.File("folder"));
  const Result<std::int64_t> size = SizeOfFile(folder.File("link"));
  ASSERT_TRUE(size.ok()) << size.why();
  EXPECT_EQ(*size, 5);
  for (const auto& [path, error] :
       {std::pair{folder.File("folder"), EISDIR},
        std::pair{std::string("/dev/null"), ENOTSUP},
        std::pair{folder.File("none"), ENOENT}}) {
    const Result<std::int64_t> none = SizeOfFile(path);
    EXPECT_FALSE(none.ok()) << path;
    EXPECT_EQ(none.why(), std::strerror(error)) << path;
  }
}

TEST(PlatformTest, TellsWhetherTwoNamesReachOneFile) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("a"), "x");
  testing::WriteFileBytes(folder.File("b"), "x");
  ASSERT_EQ(link(folder.File("a").c_str(), folder.File("hard").c_str()), 0);
  EXPECT_TRUE(SameFile(folder.File("a"), folder.File("hard")));
  EXPECT_TRUE(SameFile(folder.path(), folder.path() + "/."));
  EXPECT_FALSE(SameFile(folder.File("a"), folder.File("b")));
  EXPECT_FALSE(SameFile(folder.File("a"), folder.File("none")));
  EXPECT_FALSE(SameFile("", folder.path()));
}

TEST(PlatformTest, RemovesAFileOrAnEmptyFolder) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("file"), "x");
  std::filesystem::create_directory(folder.File("empty"));
  std::filesystem::create_directory(folder.File("full"));
  testing::WriteFileBytes(folder.File("full/inner"), "x");
  for (const char* name : {"file", "empty", "never there"}) {
    const Status removed = RemoveFile(folder.File(name));
    EXPECT_TRUE(removed.ok()) << name << ": " << removed.why();
  }
  EXPECT_EQ(testing::ListFolder(folder.path()),
            std::vector<std::string>{"full"});
  const Status kept = RemoveFile(folder.File("full"));
  EXPECT_FALSE(kept.ok());
  EXPECT_EQ(kept.why(), std::strerror(ENOTEMPTY));
}

TEST(PlatformTest, ReadsAFileToItsEnd) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("file"), std::string("ab\0cdefg", 8));
  const Result<FileToRead*> file = OpenFileToRead(folder.File("file"));
  ASSERT_TRUE(file.ok()) << file.why();
  ASSERT_NE(*file, nullptr);
  char chunk[5] = {};
  for (const std::string& expected :
       {std::string("ab\0cd", 5), std::string("efg"), std::string()}) {
    const Result<std::size_t> got = ReadFromFile(*file, chunk, sizeof chunk);
    ASSERT_TRUE(got.ok()) << got.why();
    EXPECT_EQ(std::string(chunk, *got), expected);
  }
  CloseFileToRead(*file);
  const Result<FileToRead*> none = OpenFileToRead(folder.File("none"));
  EXPECT_FALSE(none.ok());
  EXPECT_NE(none.why().find("cannot read " + folder.File("none") + ": "),
            std::string::npos)
      << none.why();
}

}  // namespace
}  // namespace dbupgrade::platform
