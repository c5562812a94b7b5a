#include "testing/in_process_run.h"

#include <memory>

#include "component/sqlite_database.h"
#include "testing/recording_console.h"

namespace dbupgrade::testing {
namespace {

struct CallCount {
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
class FolderDatabase final : public orvexdb::Database {
 public:
  FolderDatabase(std::string folder, CallCount& count)
      : folder_(std::move(folder)), count_(count) {}

  int Open(const char* path, int mode, int flags) override {
    if (count_.stopped) return orvexdb::kNotOpen;
    return database_.Open((folder_ + "/" + path).c_str(), mode, flags);
  }
  int ReservedSlot1() override { return database_.ReservedSlot1(); }
  int ReservedSlot2() override { return database_.ReservedSlot2(); }
  int Execute(const char* sql) override {
    return count_.Allow() ? database_.Execute(sql) : orvexdb::kNotOpen;
  }
  int Query(const char* sql, orvexdb::RecordSet** out) override {
    if (count_.Allow()) return database_.Query(sql, out);
    *out = nullptr;
    return orvexdb::kNotOpen;
  }
  int ReservedSlot3() override { return database_.ReservedSlot3(); }
  int ReservedSlot4() override { return database_.ReservedSlot4(); }
  int ReservedSlot5() override { return database_.ReservedSlot5(); }
  int ReservedSlot6() override { return database_.ReservedSlot6(); }
  // Closing throws away a transaction left open, as the next open after a
  // kill rolls it back.
  void Close() override { database_.Close(); }

 private:
  std::string folder_;
  CallCount& count_;
  orvexdb::SqliteDatabase database_;
};

class FolderBinder final : public ComponentBinder {
 public:
  FolderBinder(std::string folder, CallCount& count)
      : folder_(std::move(folder)), count_(count) {}

  DatabaseFactory Bind(std::string* /*failure*/) override {
    return [this]() -> orvexdb::Database* {
      databases_.push_back(std::make_unique<FolderDatabase>(folder_, count_));
      return databases_.back().get();
    };
  }

 private:
  std::string folder_;
  CallCount& count_;
  std::vector<std::unique_ptr<FolderDatabase>> databases_;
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
    FolderBinder binder(folder, count);
    run.outcome = RunUpgrade(arguments, binder, console);
  }
  run.output = console.output;
  run.calls = count.made;
  run.stopped = count.stopped;
  return run;
}

}  // namespace dbupgrade::testing
