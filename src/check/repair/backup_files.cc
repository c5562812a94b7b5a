#include "check/repair/backup_files.h"


namespace dbupgrade::check {

BackupFiles::NameState BackupFiles::Look(const std::string& path,
                                         std::string* failure) {
  // The name itself, not what a link of that name points to: a link is a
  // name taken too.
  std::string reason;
  switch (platform::LookAtName(path, &reason)) {
    case platform::NameUse::kFree:
      return NameState::kFree;
    case platform::NameUse::kTaken:
      return NameState::kTaken;
    case platform::NameUse::kUnknown:
      break;
  }
  *failure = "cannot use the name " + path + ": " + reason;
  return NameState::kUnusable;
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
  std::string reason;
  if (platform::RemoveFile(path, &reason)) return true;
  *failure = "cannot remove " + path + ": " + reason;
  return false;
}

BackupFiles& SystemBackupFiles() {
  static BackupFiles system;
  return system;
}

}  // namespace dbupgrade::check
