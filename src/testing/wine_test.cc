#include "testing/wine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/files.h"
#include "testing/process.h"

namespace dbupgrade::testing {
namespace {

// What the Windows tests report on a machine that cannot execute 32-bit
// code: the probe pointed at a loader that this machine cannot execute.
// An ELF header that no kernel executes.
std::string WriteUnrunnableProgram(const std::string& path) {
  WriteFileBytes(path, std::string("\x7f" "ELF\x01\x01\x01", 7) +
                           std::string(57, '\0'));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// What the Windows tests report on a machine that cannot execute 32-bit
// code: the probe pointed at a loader that this machine cannot execute.
TEST(WineProbeTest, MachineThatCannotExecuteTheLoaderIsNamedAsSuch) {
  TemporaryDirectory folder;
  const std::string loader = WriteUnrunnableProgram(folder.File("wine"));
  const std::string wine = folder.File("wine64");
  WriteFileBytes(wine, "");

  const WineProbe probe =
      ProbeWine(wine, folder.path(), WindowsArchitecture::kI686, loader);

  EXPECT_EQ(probe.verdict, WineProbe::Verdict::kMachineCannotExecute);
  EXPECT_NE(probe.reason.find("this machine cannot execute 32-bit code"),
            std::string::npos)
      << probe.reason;
  EXPECT_NE(probe.reason.find("; emulation: "), std::string::npos)
      << probe.reason;
}

// The launcher of the Wine tests says which way of executing 32-bit code
// it took, or why none.
TEST(I386LauncherTest, SaysHowI386ProgramsRunOrWhyTheyCannot) {
  TemporaryDirectory folder;
  const auto launch = [&](const std::string& probe, const std::string& qemu) {
    ProgramRun run;
    run.command = {DBUPGRADE_I386_LAUNCHER, "/bin/sh", "-c",
                   "printf %s \"$DBUPGRADE_I386_EXECUTION\""};
    run.working_directory = folder.path();
    run.environment = {{"DBUPGRADE_I386_PROBE", probe},
                       {"DBUPGRADE_QEMU_I386", qemu}};
    return RunProgram(run);
  };
  const ProgramResult native = launch("/bin/true", folder.File("qemu"));
  EXPECT_EQ(native.exit_status, 0);
  EXPECT_EQ(native.output, "native");

  const ProgramResult neither =
      launch(WriteUnrunnableProgram(folder.File("wine")), folder.File("qemu"));
  EXPECT_EQ(neither.exit_status, 0) << "the command runs all the same";
  EXPECT_EQ(neither.output,
            "unavailable: the kernel refuses i386 programs and qemu-i386 is "
            "not installed (scripts/install-deps.sh windows installs "
            "qemu-user-static from bookworm-backports)");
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
