#include "testing/in_process_run.h"

#include <memory>

#include "component/forwarding_database.h"
#include "component/sqlite_database.h"
#include "driver/folder_look.h"
#include "driver/making_binder.h"
#include "testing/recording_console.h"

namespace dbupgrade::testing {
namespace {

struct CallCount {
  std::vector<std::string> opened;
  long made = 0;
  long stop_before = 0;
  bool stopped = false;

  // False once the run has been stopped: nothing more reaches the file.
  bool Allow() {
    if (stopped) return false;
    if (stop_before > 0 && made + 1 == stop_before) {
      stopped = true;
      return false;
    }
    ++made;
    return true;
  }
};

// The component's database on a file of the folder, its calls counted.
// Closing it throws away a transaction left open, as the next open after a
// kill rolls it back.
class FolderDatabase final : public orvexdb::ForwardingDatabase {
 public:
  FolderDatabase(std::string folder, CallCount& count)
      : ForwardingDatabase(database_),
        folder_(std::move(folder)),
        count_(count) {}

  int Open(const char* path, int mode, int flags) override {
    if (count_.stopped) return orvexdb::kWithheld;
    count_.opened.emplace_back(path);
    return database_.Open((folder_ + "/" + path).c_str(), mode, flags);
  }
  int Execute(const char* sql) override {
    return count_.Allow() ? database_.Execute(sql) : orvexdb::kWithheld;
  }
  int Query(const char* sql, orvexdb::RecordSet** out) override {
    if (count_.Allow()) return database_.Query(sql, out);
    *out = nullptr;
    return orvexdb::kWithheld;
  }

 private:
  std::string folder_;
  CallCount& count_;
  orvexdb::SqliteDatabase database_;
};

}  // namespace

InProcessRun RunUpgradeIn(const std::string& folder,
                          const std::vector<std::string>& arguments,
                          long stop_before_call) {
  CallCount count;
  count.stop_before = stop_before_call;
  RecordingConsole console;
  InProcessRun run;
  {
    MakingBinder<FolderDatabase> binder(
        [&] { return std::make_unique<FolderDatabase>(folder, count); });
    FolderLook look(folder);
    run.outcome = RunUpgrade(arguments, binder, console, look);
  }
  run.output = console.output;
  run.errors = console.errors;
  run.opened = count.opened;
  run.calls = count.made;
  run.stopped = count.stopped;
  return run;
}

}  // namespace dbupgrade::testing
