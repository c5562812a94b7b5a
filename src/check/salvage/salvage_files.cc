/*
 * Forwards two file operations to free functions, through one shared instance built on first use.
 */
#include "check/salvage/salvage_files.h"

#include "platform/platform.h"
#include "vfs/held_file.h"

namespace dbupgrade::check {

// Without the namespace, the call would find this method itself and recurse without end.
Status SalvageFiles::PutFileOnDisk(const std::string& path) {
  return dbupgrade::PutFileOnDisk(path);
}

Status SalvageFiles::Replace(const std::string& from, const std::string& to) {
  return platform::RenameOver(from, to);
}

SalvageFiles& SystemSalvageFiles() {
  static SalvageFiles system;
  return system;
}

}  // namespace dbupgrade::check
