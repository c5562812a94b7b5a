#include "check/repair/backup_files.h"

namespace dbupgrade::check {
namespace {

// The platform's answer: true, or false with its reason.
Status StatusOf(bool done, std::string failure) {
  return done ? Status() : Status::Failure(std::move(failure));
}

}  // namespace

Result<BackupFiles::NameState> BackupFiles::Look(const std::string& path) {
  // The name itself, not what a link of that name points to: a link is a
  // name taken too.
  const Result<platform::NameUse> use = platform::LookAtName(path);
  if (!use.ok()) {
    return Status::Failure("cannot use the name " + path + ": " + use.why());
  }
  return *use == platform::NameUse::kFree ? NameState::kFree
                                          : NameState::kTaken;
}

Result<platform::NewFile*> BackupFiles::Create(const std::string& path) {
  std::string failure;
  platform::NewFile* file = platform::CreateNewFile(path, &failure);
  if (file == nullptr) return Status::Failure(failure);
  return file;
}

Status BackupFiles::Append(platform::NewFile* file, const char* bytes,
                           std::size_t size) {
  std::string failure;
  const bool done = platform::AppendToFile(file, bytes, size, &failure);
  return StatusOf(done, std::move(failure));
}

Status BackupFiles::PutBytesOnDisk(platform::NewFile* file) {
  std::string failure;
  const bool done = platform::FinishFileOnDisk(file, &failure);
  return StatusOf(done, std::move(failure));
}

void BackupFiles::Abandon(platform::NewFile* file) { platform::AbandonFile(file); }

Status BackupFiles::Rename(const std::string& from, const std::string& to) {
  std::string failure;
  const bool done = platform::NameNewFile(from, to, &failure);
  return StatusOf(done, std::move(failure));
}

Status BackupFiles::PutNameOnDisk(const std::string& path) {
  std::string failure;
  const bool done = platform::PutNameOnDisk(path, &failure);
  return StatusOf(done, std::move(failure));
}

Status BackupFiles::Remove(const std::string& path) {
  std::string reason;
  const bool done = platform::RemoveFile(path, &reason);
  return StatusOf(done, "cannot remove " + path + ": " + reason);
}

BackupFiles& SystemBackupFiles() {
  static BackupFiles system;
  return system;
}

}  // namespace dbupgrade::check
