#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "orvexdb/orvexdb.h"
#include "platform/platform.h"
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
  std::string failure;
  Library* library = LoadLibraryBesideProgram("orvexdb.dll", &failure);
  ASSERT_NE(library, nullptr) << failure;
  EXPECT_NE(FindExport(library, orvexdb::kFactoryName, &failure), nullptr)
      << failure;
  EXPECT_EQ(FindExport(library, "NoSuchExport", &failure), nullptr);
  EXPECT_NE(failure.find("NoSuchExport"), std::string::npos) << failure;
}

TEST(PlatformTest, RefusesMissingLibrariesAndPaths) {
  std::string failure;
  EXPECT_EQ(LoadLibraryBesideProgram("nosuchcomponent.dll", &failure), nullptr);
  EXPECT_NE(failure.find("libnosuchcomponent.so"), std::string::npos)
      << failure;
  for (const char* path : {"../bin/orvexdb.dll", "/usr/lib/orvexdb.dll"}) {
    failure.clear();
    EXPECT_EQ(LoadLibraryBesideProgram(path, &failure), nullptr) << path;
    EXPECT_NE(failure.find("not a bare library name"), std::string::npos)
        << failure;
  }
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
  std::vector<std::string> names;
  std::string failure;

  ASSERT_TRUE(ListFolder(folder.path(), &names, &failure)) << failure;

  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "inner", "link",
                                             "twelve bytes"}));
  struct Case {
    const char* name;
    bool regular_file;
    std::int64_t size;
  };
  for (const Case& c : {Case{"twelve bytes", true, 12}, Case{"empty", true, 0},
                        Case{"inner", false, 0}, Case{"link", false, 0}}) {
    FileFacts facts;
    ASSERT_TRUE(LookAtFile(folder.File(c.name), &facts, &failure)) << failure;
    EXPECT_EQ(facts.regular_file, c.regular_file) << c.name;
    EXPECT_EQ(facts.size, c.size) << c.name;
  }
}

// A name that is no folder, or that nothing has, is said with the path and
// the system's reason; so is a file that is not there.
TEST(PlatformTest, SaysWhatCannotBeListedOrLookedAt) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("a file"), "x");
  for (const std::string& path :
       {folder.File("a file"), folder.File("nothing here")}) {
    std::vector<std::string> names;
    std::string failure;
    EXPECT_FALSE(ListFolder(path, &names, &failure)) << path;
    EXPECT_NE(failure.find("cannot list the folder " + path + ": "),
              std::string::npos)
        << failure;
  }
  FileFacts facts;
  std::string failure;
  EXPECT_FALSE(LookAtFile(folder.File("nothing here"), &facts, &failure));
  EXPECT_NE(failure.find(folder.File("nothing here") + ": "), std::string::npos)
      << failure;
}

TEST(PlatformTest, ReadsTheStartOfAFile) {
  testing::TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("file"), std::string("ab\0cd", 5));
  std::string bytes;
  std::string failure;
  ASSERT_TRUE(ReadFileStart(folder.File("file"), 4, &bytes, &failure))
      << failure;
  EXPECT_EQ(bytes, std::string("ab\0c", 4));
  ASSERT_TRUE(ReadFileStart(folder.File("file"), 100, &bytes, &failure))
      << failure;
  EXPECT_EQ(bytes, std::string("ab\0cd", 5));
  EXPECT_FALSE(ReadFileStart(folder.File("none"), 4, &bytes, &failure));
  EXPECT_NE(failure.find(folder.File("none")), std::string::npos) << failure;
}

}  // namespace
}  // namespace dbupgrade::platform
