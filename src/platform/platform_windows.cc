// Windows implementation of the platform layer: the real LoadLibraryA,
// GetProcAddress and Sleep.  The component is loaded by its full path in the
// program's own folder, so neither the working directory nor PATH can
// supply another DLL of the same name.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dbupgrade::platform {
namespace {

thread_local std::string last_error;

std::string DescribeSystemError(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string description = "error " + std::to_string(code);
  if (length > 0 && text != nullptr) {
    std::string message(text, length);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' ||
            message.back() == ' ')) {
      message.pop_back();
    }
    description += ": " + message;
  }
  if (text != nullptr) LocalFree(text);
  return description;
}

// The folder that holds the running program, with a trailing separator.
bool ProgramFolder(std::string* folder) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0) {
      last_error = "cannot find the program's own folder: " +
                   DescribeSystemError(GetLastError());
      return false;
    }
    if (length < size) {
      std::string path(buffer.data(), length);
      *folder = path.substr(0, path.find_last_of("\\/") + 1);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Standard output carries the client's bytes unchanged: no LF to CRLF.
void UseBinaryStandardStreams() {
  static const bool done = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
  }();
  (void)done;
}

}  // namespace

std::string LibraryFileName(const char* windows_file_name) {
  return windows_file_name;
}

LibraryHandle LoadLibraryA(const char* windows_file_name) {
  if (std::strpbrk(windows_file_name, "\\/:") != nullptr) {
    last_error = std::string("not a bare library name: ") + windows_file_name;
    return nullptr;
  }
  std::string folder;
  if (!ProgramFolder(&folder)) return nullptr;
  const std::string path = folder + windows_file_name;
  HMODULE module = ::LoadLibraryA(path.c_str());
  if (module == nullptr) {
    last_error = path + ": " + DescribeSystemError(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<LibraryHandle>(module);
}

ExportedFunction GetProcAddress(LibraryHandle library, const char* name) {
  FARPROC function =
      ::GetProcAddress(reinterpret_cast<HMODULE>(library), name);
  if (function == nullptr) {
    last_error = std::string(name) + ": " + DescribeSystemError(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<ExportedFunction>(function);
}

std::string LastErrorText() { return last_error; }

void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

void WriteStandardOutput(const char* bytes, std::size_t size) {
  UseBinaryStandardStreams();
  std::fwrite(bytes, 1, size, stdout);
}

void FlushStandardOutput() { std::fflush(stdout); }

void WriteStandardError(const char* bytes, std::size_t size) {
  UseBinaryStandardStreams();
  std::fwrite(bytes, 1, size, stderr);
  std::fflush(stderr);
}

}  // namespace dbupgrade::platform
