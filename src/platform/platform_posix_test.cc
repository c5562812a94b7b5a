#include <gtest/gtest.h>

#include "orvexdb/orvexdb.h"
#include "platform/platform.h"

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

}  // namespace
}  // namespace dbupgrade::platform
