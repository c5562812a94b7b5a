/*
 * Gives tests folders of their own and handles files in them as whole byte strings. ListFolder
 * supplies the names that FolderBytes reads through ReadFileBytes and that CopyFolderFiles copies,
 * so both see one level of a folder only. A TemporaryDirectory owns its folder from constructor to
 * destructor.
 */
#include "testing/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace dbupgrade::testing {

TemporaryDirectory::TemporaryDirectory()
    : TemporaryDirectory(std::filesystem::temp_directory_path().string()) {}

TemporaryDirectory::TemporaryDirectory(const std::string& parent) {
  const std::filesystem::path base(parent);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate =
        base / ("dbupgrade-test-" + std::to_string(random()));
    // False means the name is already taken, so the next number is tried; other failures, such as
    // a missing parent, throw at once.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // With an error_code a failed removal is not thrown, which from a destructor would end the
  // program.
  std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> FolderBytes(const std::string& path) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListFolder(path)) {
    files[name] = ReadFileBytes(path + "/" + name);
  }
  return files;
}

void CopyFolderFiles(const std::string& from, const std::string& to) {
  for (const std::string& name : ListFolder(from)) {
    // Without copy options this throws if the target exists, so no file in `to` is overwritten.
    std::filesystem::copy_file(from + "/" + name, to + "/" + name);
  }
}

std::string MemoryFolder() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Old content is dropped, so shorter bytes leave no tail of a longer file.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dbupgrade::testing
