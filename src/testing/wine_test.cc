#include "testing/wine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/files.h"

namespace dbupgrade::testing {
namespace {

// What the Windows tests report on a machine that cannot execute 32-bit
// code: the probe pointed at a loader that this machine cannot execute.
TEST(WineProbeTest, MachineThatCannotExecuteTheLoaderIsNamedAsSuch) {
  TemporaryDirectory folder;
  const std::string loader = folder.File("wine");
  WriteFileBytes(loader, std::string("\x7f" "ELF\x01\x01\x01", 7) +
                             std::string(57, '\0'));
  std::filesystem::permissions(loader, std::filesystem::perms::owner_all);
  const std::string wine = folder.File("wine64");
  WriteFileBytes(wine, "");

  const WineProbe probe =
      ProbeWine(wine, folder.path(), WindowsArchitecture::kI686, loader);

  EXPECT_EQ(probe.verdict, WineProbe::Verdict::kMachineCannotExecute);
  EXPECT_NE(probe.reason.find("this machine cannot execute 32-bit code"),
            std::string::npos)
      << probe.reason;
}

TEST(WineProbeTest, MissingWineIsAFaultNotAReasonToSkip) {
  TemporaryDirectory folder;
  for (const WindowsArchitecture architecture :
       {WindowsArchitecture::kX86_64, WindowsArchitecture::kI686}) {
    const WineProbe probe = ProbeWine(folder.File("wine64"), folder.path(),
                                      architecture, folder.File("wine"));
    EXPECT_EQ(probe.verdict, WineProbe::Verdict::kBroken);
    EXPECT_NE(probe.reason.find("not installed"), std::string::npos);
  }
}

}  // namespace
}  // namespace dbupgrade::testing
