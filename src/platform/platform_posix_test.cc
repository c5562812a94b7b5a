#include <gtest/gtest.h>

#include <chrono>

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
  LibraryHandle library = LoadLibraryA("orvexdb.dll");
  ASSERT_NE(library, nullptr) << LastErrorText();
  EXPECT_NE(GetProcAddress(library, orvexdb::kFactoryName), nullptr);
  EXPECT_EQ(GetProcAddress(library, "NoSuchExport"), nullptr);
  EXPECT_NE(LastErrorText().find("NoSuchExport"), std::string::npos);
}

TEST(PlatformTest, RefusesMissingLibrariesAndPaths) {
  EXPECT_EQ(LoadLibraryA("nosuchcomponent.dll"), nullptr);
  EXPECT_NE(LastErrorText().find("libnosuchcomponent.so"), std::string::npos)
      << LastErrorText();
  EXPECT_EQ(LoadLibraryA("../bin/orvexdb.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("/usr/lib/orvexdb.dll"), nullptr);
}

TEST(PlatformTest, SleepsAtLeastAsLongAsAsked) {
  const auto start = std::chrono::steady_clock::now();
  Sleep(120);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(120));
}

}  // namespace
}  // namespace dbupgrade::platform
