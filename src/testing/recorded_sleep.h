// SQLite's waits for a busy file, without the waiting.  SQLite waits for a
// lock by sleeping through the VFS of the connection, in steps whose sum
// is the connection's busy timeout, so a wait's length can be read off the
// sleeps it asks for.  While the object lives, a copy of the system's VFS
// whose sleep only adds up what it is asked for is SQLite's default: every
// connection opened without a VFS of its own, and every VFS of this
// project made meanwhile, sleeps through it.  One object at a time.
#ifndef DBUPGRADE_TESTING_RECORDED_SLEEP_H_
#define DBUPGRADE_TESTING_RECORDED_SLEEP_H_

#include <sqlite3.h>

#include <chrono>

namespace dbupgrade::testing {

class RecordedSleep {
 public:
  RecordedSleep();
  ~RecordedSleep();
  RecordedSleep(const RecordedSleep&) = delete;
  RecordedSleep& operator=(const RecordedSleep&) = delete;

  // Everything SQLite asked to sleep since the object was made.
  std::chrono::microseconds total() const;

 private:
  sqlite3_vfs* system_;
  sqlite3_vfs vfs_;
};

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_RECORDED_SLEEP_H_
