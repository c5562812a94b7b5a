// What the upgrade does to the user's screen: the bytes it writes to standard
// output, the flush, the pause that leaves the text readable before a console
// window closes, and the error line of a run that could not start.
#ifndef DBUPGRADE_COMMON_CONSOLE_H_
#define DBUPGRADE_COMMON_CONSOLE_H_

#include <cstdint>
#include <string_view>

namespace dbupgrade {

class Console {
 public:
  virtual ~Console() = default;
  // Standard output, byte for byte.
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() = 0;
  virtual void Pause(std::uint32_t milliseconds) = 0;
  // Standard error, for a run that cannot start.
  virtual void WriteError(std::string_view bytes) = 0;
};

// The process's own standard output and standard error.
class SystemConsole : public Console {
 public:
  SystemConsole();
  void Write(std::string_view bytes) override;
  void Flush() override;
  void Pause(std::uint32_t milliseconds) override;
  void WriteError(std::string_view bytes) override;
};

// A console that keeps nothing and never waits: for runs of the upgrade
// made for their results, not their text (dbupgrade-check's plans and
// repairs).
class QuietConsole final : public Console {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
  void Pause(std::uint32_t) override {}
  void WriteError(std::string_view) override {}
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_CONSOLE_H_
