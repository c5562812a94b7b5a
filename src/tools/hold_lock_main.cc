// Test tool: another program that holds a database file, the way a client
// still running beside the upgrade does.
//
//   hold_lock FILE MODE READY_FILE HOLD_MS
//       takes the lock (waiting up to 30 s), creates READY_FILE, holds the
//       lock for HOLD_MS, or until a file READY_FILE.release appears, and
//       lets go.
//   hold_lock FILE MODE READY_FILE HOLD_MS EVERY_MS FOR_MS
//       creates READY_FILE, then for FOR_MS tries every EVERY_MS to take the
//       lock without waiting and holds it HOLD_MS each time it gets it,
//       until a file READY_FILE.release appears; prints how often it got
//       it.
//
// MODE is read (a read transaction), write (a write transaction that has
// not written yet), exclusive, commit (a write transaction that writes a
// row into a table of its own and, after HOLD_MS, commits it, waiting up to
// 30 s for the lock the commit needs), or, in the repeated form only,
// churn (each time a row of 3000 random bytes written and committed, as a
// client writing as the market moves splits and moves pages).  Exit status
// 0, 1 when the lock could not be taken in the one-shot form, 3 when the
// commit was refused.
#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const char* BeginStatement(const std::string& mode) {
  if (mode == "read") return "BEGIN; SELECT count(*) FROM sqlite_schema;";
  if (mode == "write") return "BEGIN IMMEDIATE;";
  if (mode == "exclusive") return "BEGIN EXCLUSIVE;";
  if (mode == "churn") {
    return "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS hold_lock_rows(x); "
           "INSERT INTO hold_lock_rows VALUES(randomblob(3000));";
  }
  if (mode == "commit") {
    return "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS hold_lock_rows(x); "
           "INSERT INTO hold_lock_rows VALUES(1);";
  }
  return nullptr;
}

bool TakeLock(sqlite3* connection, const char* begin) {
  if (sqlite3_exec(connection, begin, nullptr, nullptr, nullptr) == SQLITE_OK) {
    return true;
  }
  sqlite3_exec(connection, "ROLLBACK;", nullptr, nullptr, nullptr);
  return false;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// Sleeps for the hold, or until the test says to let go: a test that has
// seen what it wanted need not wait out the rest.
void SleepUnlessReleased(long milliseconds, const std::string& release_file) {
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Clock::now() < end && !Exists(release_file)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Hold(sqlite3* connection, long milliseconds,
          const std::string& release_file = "", const char* end = "ROLLBACK;") {
  if (release_file.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  } else {
    SleepUnlessReleased(milliseconds, release_file);
  }
  sqlite3_exec(connection, end, nullptr, nullptr, nullptr);
}

void SignalReady(const char* ready_file) { std::ofstream(ready_file) << "ready\n"; }

}  // namespace

int main(int argc, char** argv) {
  const char* begin = argc >= 5 ? BeginStatement(argv[2]) : nullptr;
  const bool churn = begin != nullptr && std::string(argv[2]) == "churn";
  if (begin == nullptr || (argc != 5 && argc != 7) || (churn && argc != 7)) {
    std::fputs(
        "usage: hold_lock FILE read|write|exclusive|commit|churn "
        "READY_FILE "
        "HOLD_MS "
        "[EVERY_MS FOR_MS]\n",
        stderr);
    return 2;
  }
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(argv[1], &connection, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "hold_lock: cannot open %s\n", argv[1]);
    return 1;
  }
  const long hold = std::atol(argv[4]);
  if (argc == 5) {
    sqlite3_busy_timeout(connection, 30000);
    if (!TakeLock(connection, begin)) {
      std::fprintf(stderr, "hold_lock: cannot lock %s\n", argv[1]);
      return 1;
    }
    SignalReady(argv[3]);
    const std::string release_file = std::string(argv[3]) + ".release";
    if (std::string(argv[2]) == "commit") {
      SleepUnlessReleased(hold, release_file);
      const int committed =
          sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr);
      sqlite3_close(connection);
      return committed == SQLITE_OK ? 0 : 3;
    }
    Hold(connection, hold, release_file);
    sqlite3_close(connection);
    return 0;
  }
  const auto every = std::chrono::milliseconds(std::atol(argv[5]));
  const auto end = Clock::now() + std::chrono::milliseconds(std::atol(argv[6]));
  SignalReady(argv[3]);
  int taken = 0;
  const std::string release_file = std::string(argv[3]) + ".release";
  while (Clock::now() < end && !Exists(release_file)) {
    if (TakeLock(connection, begin)) {
      ++taken;
      Hold(connection, hold, "", churn ? "COMMIT;" : "ROLLBACK;");
    }
    std::this_thread::sleep_for(every);
  }
  sqlite3_close(connection);
  std::printf("%d\n", taken);
  return 0;
}
