#include "common/console.h"

#include "platform/platform.h"

namespace dbupgrade {

void SystemConsole::Write(std::string_view bytes) {
  platform::WriteStandardOutput(bytes.data(), bytes.size());
}

void SystemConsole::Flush() { platform::FlushStandardOutput(); }

void SystemConsole::Pause(std::uint32_t milliseconds) {
  platform::Sleep(milliseconds);
}

void SystemConsole::WriteError(std::string_view bytes) {
  platform::WriteStandardError(bytes.data(), bytes.size());
}

}  // namespace dbupgrade
