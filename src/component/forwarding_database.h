// A database that stands in front of another and hands it every call: the
// project's code that counts, watches or stops the calls a run makes
// derives from it and overrides only the calls it looks at.
#ifndef ORVEXDB_COMPONENT_FORWARDING_DATABASE_H_
#define ORVEXDB_COMPONENT_FORWARDING_DATABASE_H_

#include "component/result_codes.h"
#include "orvexdb/orvexdb.h"

namespace orvexdb {

class ForwardingDatabase : public Database {
 public:
  // behind may be a member of the derived class: it is only bound here.
  explicit ForwardingDatabase(Database& behind) : behind_(behind) {}
  ForwardingDatabase(const ForwardingDatabase&) = delete;
  ForwardingDatabase& operator=(const ForwardingDatabase&) = delete;

  int Open(const char* path, int mode, int flags) override {
    return behind_.Open(path, mode, flags);
  }
  int ReservedSlot1() override { return behind_.ReservedSlot1(); }
  int ReservedSlot2() override { return behind_.ReservedSlot2(); }
  int Execute(const char* sql) override { return behind_.Execute(sql); }
  int Query(const char* sql, RecordSet** out) override {
    return behind_.Query(sql, out);
  }
  int ReservedSlot3() override { return behind_.ReservedSlot3(); }
  int ReservedSlot4() override { return behind_.ReservedSlot4(); }
  int ReservedSlot5() override { return behind_.ReservedSlot5(); }
  int ReservedSlot6() override { return behind_.ReservedSlot6(); }
  void Close() override { behind_.Close(); }

 protected:
  ~ForwardingDatabase() = default;

 private:
  Database& behind_;
};

}  // namespace orvexdb

#endif  // ORVEXDB_COMPONENT_FORWARDING_DATABASE_H_
