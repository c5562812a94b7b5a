// File names of the folder views and the support tool are UTF-8 text, as SQLite takes them.  The
// standard library reads a plain string as the system's narrow code page on
// Windows, so names cross into std::filesystem as UTF-8 explicitly.
#ifndef DBUPGRADE_VFS_UTF8_PATH_H_
#define DBUPGRADE_VFS_UTF8_PATH_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace dbupgrade {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace dbupgrade

#endif  // DBUPGRADE_VFS_UTF8_PATH_H_
