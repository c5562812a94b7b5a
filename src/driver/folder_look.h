// The look the program takes at a database file of the client folder before
// it hands the file to the database component: SQLite's quick check of
// every page, read through a private view of the folder with the SQLite
// that is linked into the program itself (the client's own component has no
// such check to ask), so that nothing in the folder is written, locked or
// rolled back by the look.
//
// What another program is writing meanwhile may be read half old, half
// new, and look damaged: such a file is never found damaged.  The look
// waits for the writer to let go, as long as the component's opens would
// wait, and when it does not, the file is not handed to the component
// either: the run goes on as for a file that cannot be opened, and the
// file keeps its bytes.
//
// The look is over before the component opens the file, and the file is
// closed before the component opens it: on POSIX systems a process that
// closes a file loses every lock it holds on it, those that the
// component's own SQLite took included.
#ifndef DBUPGRADE_DRIVER_FOLDER_LOOK_H_
#define DBUPGRADE_DRIVER_FOLDER_LOOK_H_

#include <optional>
#include <string>

#include "driver/run.h"

namespace dbupgrade {

// How long one open of the component waits for another program to let go
// of a file it is writing; the look waits as long as all of a phase's opens
// would.
inline constexpr int kHeldWaitMilliseconds = 10000;

class FolderLook final : public FileLook {
 public:
  explicit FolderLook(std::string folder) : folder_(std::move(folder)) {}

  // Damage: the quick check finds it, a journal beside the file that is not
  // its own would leave it damaged, or the file's header is damaged while
  // its pages show a database.  A file that no page shows to be a database
  // is none (the component refuses it and it keeps its bytes), and is not
  // found damaged.
  std::optional<FoundDamage> DamageOf(const char* file,
                                      int wait_milliseconds) override;

 private:
  std::string folder_;
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_DRIVER_FOLDER_LOOK_H_
