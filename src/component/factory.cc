// The exported factory.  The caller never frees what it gets (it cannot
// safely delete an object made by another module), so the component keeps
// every Database it hands out and destroys them when it is unloaded.
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "component/sqlite_database.h"

namespace {

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::unique_ptr<orvexdb::SqliteDatabase>>& Registry() {
  static std::vector<std::unique_ptr<orvexdb::SqliteDatabase>> databases;
  return databases;
}

}  // namespace

extern "C" ORVEXDB_EXPORT orvexdb::Database* CreateOrvexDB() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto database = std::unique_ptr<orvexdb::SqliteDatabase>(
      new (std::nothrow) orvexdb::SqliteDatabase());
  if (database == nullptr) return nullptr;
  orvexdb::SqliteDatabase* handed_out = database.get();
  try {
    Registry().push_back(std::move(database));
  } catch (...) {
    return nullptr;
  }
  return handed_out;
}
