// File names in dbupgrade-check are UTF-8 text, as SQLite takes them.  The
// standard library reads a plain string as the system's narrow code page on
// Windows, so names cross into std::filesystem as UTF-8 explicitly.
#ifndef DBUPGRADE_CHECK_INSPECT_UTF8_PATH_H_
#define DBUPGRADE_CHECK_INSPECT_UTF8_PATH_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace dbupgrade::check {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// A file beside a database as the reports name it: a path that finds it
// from where the program was run.  One in the folder is named with the
// folder as it was given; one beside the file that a link names, by its
// full path.
inline std::string PathFromHere(const std::string& folder,
                                const std::string& file) {
  const std::filesystem::path full = Utf8Path(file);
  std::error_code error;
  if (!std::filesystem::equivalent(full.parent_path(), Utf8Path(folder),
                                   error)) {
    return file;
  }
  if (folder == ".") return PathText(full.filename());
  return PathText(Utf8Path(folder) / full.filename());
}

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_UTF8_PATH_H_
