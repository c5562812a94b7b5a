#include "testing/recorded_sleep.h"

#include <atomic>

namespace dbupgrade::testing {
namespace {

std::atomic<long long> slept_microseconds{0};

int AddUpSleep(sqlite3_vfs* /*vfs*/, int microseconds) {
  slept_microseconds += microseconds;
  return microseconds;
}

}  // namespace

RecordedSleep::RecordedSleep() : system_(sqlite3_vfs_find(nullptr)) {
  slept_microseconds = 0;
  // The system's own file calls, and the data they find their way with.
  vfs_ = *system_;
  vfs_.pNext = nullptr;
  vfs_.zName = "dbupgrade-recorded-sleep";
  vfs_.xSleep = AddUpSleep;
  sqlite3_vfs_register(&vfs_, 1);
}

RecordedSleep::~RecordedSleep() {
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(system_, 1);
}

std::chrono::microseconds RecordedSleep::total() const {
  return std::chrono::microseconds(slept_microseconds.load());
}

}  // namespace dbupgrade::testing
