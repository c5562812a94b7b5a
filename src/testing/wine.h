// Whether this machine can run the Windows builds under Wine, decided with
// programs that are not under test: the kernel's answer to Wine's 32-bit
// loader (which scripts/with-i386-emulation.sh may hand to qemu-user), and
// Wine's own command interpreter.  Only a machine that can execute 32-bit
// code neither itself nor by emulation is a reason to skip; anything else
// that keeps Wine from running a program is a fault of the set-up, and
// says why.
#ifndef DBUPGRADE_TESTING_WINE_H_
#define DBUPGRADE_TESTING_WINE_H_

#include <string>

namespace dbupgrade::testing {

enum class WindowsArchitecture { kX86_64, kI686 };

struct WineProbe {
  enum class Verdict {
    kRuns,
    // The machine's kernel cannot execute code of this architecture: the
    // one case in which the tests may skip.
    kMachineCannotExecute,
    kBroken,  // Wine is missing or fails to run its own programs
  };
  Verdict verdict = Verdict::kBroken;
  std::string reason;
};

// wine: the wine64 launcher; loader32: Wine's 32-bit loader, an i386
// program, which 32-bit Windows programs need.
WineProbe ProbeWine(const std::string& wine, const std::string& prefix,
                    WindowsArchitecture architecture,
                    const std::string& loader32);

// Wine's 32-bit loader, installed beside the wine64 launcher.
std::string Loader32Beside(const std::string& wine);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_WINE_H_
