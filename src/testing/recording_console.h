// A console that keeps what the code under test writes, and when it flushed
// and paused.
#ifndef DBUPGRADE_TESTING_RECORDING_CONSOLE_H_
#define DBUPGRADE_TESTING_RECORDING_CONSOLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/console.h"

namespace dbupgrade::testing {

class RecordingConsole : public Console {
 public:
  struct PauseEvent {
    std::uint32_t milliseconds;
    bool everything_flushed;  // all output so far had been flushed
  };

  std::string output;
  std::string errors;
  std::size_t flushed_size = 0;
  std::vector<PauseEvent> pauses;

  void Write(std::string_view bytes) override { output.append(bytes); }
  void Flush() override { flushed_size = output.size(); }
  void Pause(std::uint32_t milliseconds) override {
    pauses.push_back({milliseconds, flushed_size == output.size()});
  }
  void WriteError(std::string_view bytes) override { errors.append(bytes); }
};

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_RECORDING_CONSOLE_H_
