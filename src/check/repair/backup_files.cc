#include "check/repair/backup_files.h"

#include <filesystem>
#include <system_error>

#include "check/inspect/utf8_path.h"

namespace dbupgrade::check {

BackupFiles::NameState BackupFiles::Look(const std::string& path,
                                         std::string* failure) {
  std::error_code error;
  // The name itself, not what a link of that name points to: a link is a
  // name taken too.
  const std::filesystem::file_status status =
      std::filesystem::symlink_status(Utf8Path(path), error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return NameState::kFree;
  }
  if (error) {
    *failure = "cannot use the name " + path + ": " + error.message();
    return NameState::kUnusable;
  }
  return NameState::kTaken;
}

platform::NewFile* BackupFiles::Create(const std::string& path,
                                       std::string* failure) {
  return platform::CreateNewFile(path, failure);
}

bool BackupFiles::Append(platform::NewFile* file, const char* bytes,
                         std::size_t size, std::string* failure) {
  return platform::AppendToFile(file, bytes, size, failure);
}

bool BackupFiles::PutBytesOnDisk(platform::NewFile* file, std::string* failure) {
  return platform::FinishFileOnDisk(file, failure);
}

void BackupFiles::Abandon(platform::NewFile* file) { platform::AbandonFile(file); }

bool BackupFiles::Rename(const std::string& from, const std::string& to,
                         std::string* failure) {
  return platform::NameNewFile(from, to, failure);
}

bool BackupFiles::PutNameOnDisk(const std::string& path, std::string* failure) {
  return platform::PutNameOnDisk(path, failure);
}

bool BackupFiles::Remove(const std::string& path, std::string* failure) {
  std::error_code error;
  std::filesystem::remove(Utf8Path(path), error);
  if (!error) return true;
  *failure = "cannot remove " + path + ": " + error.message();
  return false;
}

BackupFiles& SystemBackupFiles() {
  static BackupFiles system;
  return system;
}

}  // namespace dbupgrade::check
