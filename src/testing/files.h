#ifndef DBUPGRADE_TESTING_FILES_H_
#define DBUPGRADE_TESTING_FILES_H_

#include <map>
#include <string>
#include <vector>

namespace dbupgrade::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  // Under another folder than the system's temporary one.
  explicit TemporaryDirectory(const std::string& parent);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);
// Every file of a folder, by name, with its bytes: what a test compares to
// show that nothing in the folder was written.
std::map<std::string, std::string> FolderBytes(const std::string& path);
// Copies every file of a folder into another one.
void CopyFolderFiles(const std::string& from, const std::string& to);

// A folder whose files live in memory (/dev/shm on Linux), for tests of
// what is written rather than of its reaching the disk; the system's
// temporary folder where there is none.
std::string MemoryFolder();

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_FILES_H_
