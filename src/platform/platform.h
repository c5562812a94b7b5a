// The few services of the operating system that dbupgrade needs.  Each
// platform has one file that implements this header; the build picks it.
// Nothing else in the program includes a system header.
#ifndef DBUPGRADE_PLATFORM_PLATFORM_H_
#define DBUPGRADE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace dbupgrade::platform {

struct LoadedLibrary;
using LibraryHandle = LoadedLibrary*;
using ExportedFunction = void (*)();

// Loads a shared library that lies beside the running program.  The name is
// the Windows file name ("orvexdb.dll"); other systems map it to their own
// (see LibraryFileName).  Only the program's own folder is looked in: never
// the working directory, PATH or the loader's search path, so that nothing
// but the installed component can be loaded.  Null on failure; the reason is
// then in LastErrorText().
LibraryHandle LoadLibraryA(const char* windows_file_name);

// The library file name this platform uses for a Windows DLL name.
std::string LibraryFileName(const char* windows_file_name);

// Looks up an exported function.  Null on failure, with LastErrorText().
ExportedFunction GetProcAddress(LibraryHandle library, const char* name);

// Describes why the last LoadLibraryA or GetProcAddress failed.
std::string LastErrorText();

void Sleep(std::uint32_t milliseconds);

// Standard output and standard error as byte streams: on every platform the
// bytes arrive as written, with no line-end translation.
void WriteStandardOutput(const char* bytes, std::size_t size);
void FlushStandardOutput();
void WriteStandardError(const char* bytes, std::size_t size);

}  // namespace dbupgrade::platform

#endif  // DBUPGRADE_PLATFORM_PLATFORM_H_
