/*
 * Looks for the program's file first, then lets AsNamed decide how to write it. For dbupgrade the
 * client's folder is tried before the folder of the running check, and the first file found ends
 * the search. A failed search returns a sentence that tells the user what to do, in place of a
 * name.
 */
#include "check/advice/programs.h"

#include <filesystem>

#include "check/inspect/write_rights.h"
#include "platform/platform.h"
#include "vfs/utf8_path.h"

namespace dbupgrade::check {
namespace {

bool IsFile(const std::string& path) {
  const Result<platform::FileKind> kind = platform::KindOfFile(path);
  return kind.ok() && *kind == platform::FileKind::kData;
}

// The bare name where the shell started in `folder` finds this very file
// by it (a link to it, too); the full path otherwise, which finds it from
// anywhere.
std::string AsNamed(const std::string& program, const std::string& folder) {
  const std::string name = PathText(Utf8Path(program).filename());
  const std::string found = platform::FoundByTheShell(name, folder);
  // The same name is not enough: another copy earlier in the shell's search would run instead, so
  // the files themselves are compared.
  if (!found.empty() && platform::SameFile(found, program)) return name;
  std::error_code ignored;
  const std::filesystem::path full =
      std::filesystem::absolute(Utf8Path(program), ignored);
  // Empty when absolute() failed: the path then stays as given. Normalizing works on the text
  // alone, so /a/./b/../x becomes /a/x.
  return full.empty() ? program : PathText(full.lexically_normal());
}

}  // namespace

Result<std::string> DbupgradeAsNamed(const std::string& folder) {
  const std::string file = platform::ProgramFileName("dbupgrade");
  const std::string in_folder = FileOfFolder(folder, file);
  if (IsFile(in_folder)) return AsNamed(in_folder, folder);
  const std::string component = platform::LibraryFileName("orvexdb.dll");
  // Comes before the look beside the check, whose dbupgrade would load the component there instead
  // of this folder's.
  if (IsFile(FileOfFolder(folder, component))) {
    return Status::Failure(
        folder + " holds " + component + " but no " + file +
        ", which loads the component from its own folder: copy " + file +
        " into " + folder);
  }
  const Result<std::string> check = platform::RunningProgramFile();
  if (!check.ok()) {
    return Status::Failure(file + " cannot be looked for: " + check.why());
  }
  const std::string check_folder = PathText(Utf8Path(*check).parent_path());
  const std::string beside = PathText(Utf8Path(check_folder) / Utf8Path(file));
  if (!IsFile(beside)) {
    return Status::Failure(file + " is neither in " + folder +
                           " nor beside dbupgrade-check in " + check_folder +
                           ": put it beside dbupgrade-check");
  }
  return AsNamed(beside, folder);
}

Result<std::string> ThisProgramAsNamed() {
  const Result<std::string> check = platform::RunningProgramFile();
  if (!check.ok()) {
    return Status::Failure("dbupgrade-check cannot name itself: " +
                           check.why());
  }
  // The current folder, because this command is run where the check was, not in the client's
  // folder.
  return AsNamed(*check, ".");
}

}  // namespace dbupgrade::check
