// Windows implementation of the platform layer.  The component is loaded by
// its full path in the program's own folder, so neither the working
// directory nor PATH can supply another DLL of the same name.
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
// Wide characters throughout: a folder whose name the ANSI code page cannot
// hold must still work.
bool ProgramFolder(std::wstring* folder, std::string* failure) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) {
      *failure = "cannot find the program's own folder: " +
                 DescribeSystemError(GetLastError());
      return false;
    }
    if (length < size) {
      std::wstring path(buffer.data(), length);
      *folder = path.substr(0, path.find_last_of(L"\\/") + 1);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// For messages only: the path as UTF-8.
std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                       static_cast<int>(wide.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string LibraryFileName(const char* windows_file_name) {
  return windows_file_name;
}

Library* LoadLibraryBesideProgram(const char* windows_file_name,
                                  std::string* failure) {
  if (std::strpbrk(windows_file_name, "\\/:") != nullptr) {
    *failure = std::string("not a bare library name: ") + windows_file_name;
    return nullptr;
  }
  std::wstring folder;
  if (!ProgramFolder(&folder, failure)) return nullptr;
  // The component's name is ASCII.
  const std::wstring path =
      folder + std::wstring(windows_file_name,
                            windows_file_name + std::strlen(windows_file_name));
  // A full path, and the DLLs it needs from its own folder, the program's
  // or the system's: never from the working directory or PATH.
  HMODULE module = LoadLibraryExW(
      path.c_str(), nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    *failure = Utf8(path) + ": " + DescribeSystemError(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<Library*>(module);
}

ExportedFunction FindExport(Library* library, const char* name,
                            std::string* failure) {
  FARPROC function =
      ::GetProcAddress(reinterpret_cast<HMODULE>(library), name);
  if (function == nullptr) {
    *failure = std::string(name) + ": " + DescribeSystemError(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<ExportedFunction>(function);
}

// The C runtime would turn every LF into CRLF; the client's bytes go out
// unchanged.
void UseBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// A console shows UTF-16 whatever its code page; a pipe or a file gets the
// UTF-8 bytes.
void WriteConsoleText(std::string_view utf8, Stream stream) {
  HANDLE handle = GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE
                                                         : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) &&
      utf8.size() < 0x7FFFFFFF) {
    const int size = static_cast<int>(utf8.size());
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), wide_size);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                  &written, nullptr);
    return;
  }
  std::FILE* file = stream == Stream::kOutput ? stdout : stderr;
  UseBinaryStandardStreams();
  std::fwrite(utf8.data(), 1, utf8.size(), file);
  std::fflush(file);
}

}  // namespace dbupgrade::platform
