// The project's own database component with two differences, for tests.
// The process is killed, as a user closing the console window or switching
// the machine off would end it, just before a chosen statement reaches the
// database: everything sent before it has taken effect, nothing after it
// has, and the files are left as such a kill leaves them.  And the open's
// wait for another program can be made short, so that a test of a file
// held past the wait need not wait the component's full ten seconds.
//
//   ORVEXDB_STOP_BEFORE            the statement, or its beginning, in hex
//   ORVEXDB_STOP_AT                which occurrence of it (from 1; default 1)
//   ORVEXDB_OPEN_WAIT_MILLISECONDS how long an open waits for the file
//
// Statements sent to Execute and to Query count alike.  Without the
// variables it is the plain component.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "component/forwarding_database.h"
#include "component/sqlite_database.h"

namespace {

std::string FromHex(const char* hex) {
  std::string bytes;
  for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  }
  return bytes;
}

struct StopRule {
  std::string statement_start;
  long occurrence = 0;  // 0: never stop
  long seen = 0;

  void Before(const char* sql) {
    if (occurrence == 0 || sql == nullptr ||
        std::strncmp(sql, statement_start.c_str(), statement_start.size()) !=
            0) {
      return;
    }
    if (++seen == occurrence) raise(SIGKILL);
  }
};

StopRule& Rule() {
  static StopRule rule = [] {
    StopRule read;
    if (const char* hex = std::getenv("ORVEXDB_STOP_BEFORE")) {
      read.statement_start = FromHex(hex);
      const char* at = std::getenv("ORVEXDB_STOP_AT");
      read.occurrence = at != nullptr ? std::atol(at) : 1;
    }
    return read;
  }();
  return rule;
}

int OpenWaitMilliseconds() {
  const char* wait = std::getenv("ORVEXDB_OPEN_WAIT_MILLISECONDS");
  return wait != nullptr ? std::atoi(wait) : orvexdb::kOpenWaitMilliseconds;
}

class StoppingDatabase final : public orvexdb::ForwardingDatabase {
 public:
  StoppingDatabase()
      : ForwardingDatabase(database_),
        database_(nullptr, OpenWaitMilliseconds()) {}

  int Execute(const char* sql) override {
    Rule().Before(sql);
    return database_.Execute(sql);
  }
  int Query(const char* sql, orvexdb::RecordSet** out) override {
    Rule().Before(sql);
    return database_.Query(sql, out);
  }

 private:
  orvexdb::SqliteDatabase database_;
};

}  // namespace

extern "C" ORVEXDB_EXPORT orvexdb::Database* CreateOrvexDB() {
  static std::vector<std::unique_ptr<StoppingDatabase>> databases;
  databases.push_back(std::make_unique<StoppingDatabase>());
  return databases.back().get();
}
