/*
 * Hands each step of making a copy to the platform layer, so that a derived class can replace one
 * step and keep the rest real. BackupGuard creates a file, appends to it, then finishes or
 * abandons it; renaming it and putting its name on the disk come last. The class holds no state,
 * so one shared instance is enough.
 */
#include "check/repair/backup_files.h"

#include <chrono>
#include <ctime>

namespace dbupgrade::check {

Result<BackupFiles::NameState> BackupFiles::Look(const std::string& path) {
  // The name itself, not what a link of that name points to: a link is a
  // name taken too.
  const Result<platform::NameUse> use = platform::LookAtName(path);
  // An error is kept apart from a taken name: FreeName gives up on it at once instead of trying
  // its next suffix.
  if (!use.ok()) {
    return Status::Failure("cannot use the name " + path + ": " + use.why());
  }
  return *use == platform::NameUse::kFree ? NameState::kFree
                                          : NameState::kTaken;
}

Result<platform::NewFile*> BackupFiles::Create(const std::string& path) {
  return platform::CreateNewFile(path);
}

Status BackupFiles::Append(platform::NewFile* file, const char* bytes,
                           std::size_t size) {
  return platform::AppendToFile(file, bytes, size);
}

Status BackupFiles::PutBytesOnDisk(platform::NewFile* file) {
  return platform::FinishFileOnDisk(file);
}

void BackupFiles::Abandon(platform::NewFile* file) { platform::AbandonFile(file); }

Status BackupFiles::Rename(const std::string& from, const std::string& to) {
  return platform::NameNewFile(from, to);
}

Status BackupFiles::PutNameOnDisk(const std::string& path) {
  return platform::PutNameOnDisk(path);
}

// The platform's reason is the system's words alone: the path goes with it.
Status BackupFiles::Remove(const std::string& path) {
  const Status removed = platform::RemoveFile(path);
  if (removed.ok()) return removed;
  return Status::Failure("cannot remove " + path + ": " + removed.why());
}

BackupFiles& SystemBackupFiles() {
  // Built on the first call and kept until the program ends, so the reference stays valid for its
  // holders.
  static BackupFiles system;
  return system;
}

std::string CopyTimeStamp() {
  const std::time_t now =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm* time = std::localtime(&now);
  if (time == nullptr) time = std::gmtime(&now);
  if (time == nullptr) return "unknown-time";
  // Eight digits, a hyphen and six digits make 15 characters, which fit with the terminating null.
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", time);
  return stamp;
}

}  // namespace dbupgrade::check
