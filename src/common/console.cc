/*
 * Implements the console on the C library's standard streams. Output written with Write may wait
 * in stdout's buffer until Flush, so text meant to be read during a Pause has to be flushed before
 * it.
 */
#include "common/console.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/platform.h"

namespace dbupgrade {
namespace {

void WriteBytes(std::FILE* stream, std::string_view bytes) {
  // Written by length, since a string_view need not end with a NUL.
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

}  // namespace

SystemConsole::SystemConsole() { platform::UseBinaryStandardStreams(); }

void SystemConsole::Write(std::string_view bytes) { WriteBytes(stdout, bytes); }

void SystemConsole::Flush() { std::fflush(stdout); }

void SystemConsole::Pause(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SystemConsole::WriteError(std::string_view bytes) {
  WriteBytes(stderr, bytes);
  std::fflush(stderr);
}

}  // namespace dbupgrade
