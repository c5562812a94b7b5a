// A component binder for callers that run the upgrade on databases of
// their own making: a view of a folder, a folder whose calls are counted.
#ifndef DBUPGRADE_DRIVER_MAKING_BINDER_H_
#define DBUPGRADE_DRIVER_MAKING_BINDER_H_

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/run.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// Hands the driver each database that `make` makes, and keeps it until the
// binder goes, since the driver only releases what it was handed.  After
// `most` of them it hands out none, as a component that can make no more.
// Made: the database's own type, which the binder deletes (the component's
// interface is not deleted through).
template <typename Made>
class MakingBinder final : public ComponentBinder {
 public:
  using Make = std::function<std::unique_ptr<Made>()>;

  explicit MakingBinder(Make make, std::size_t most =
                                       std::numeric_limits<std::size_t>::max())
      : make_(std::move(make)), most_(most) {}

  Result<DatabaseFactory> Bind() override {
    return DatabaseFactory([this]() -> orvexdb::Database* {
      if (databases_.size() >= most_) return nullptr;
      databases_.push_back(make_());
      return databases_.back().get();
    });
  }

  // What it made so far, in order.
  const std::vector<std::unique_ptr<Made>>& made() const { return databases_; }

 private:
  Make make_;
  std::size_t most_;
  std::vector<std::unique_ptr<Made>> databases_;
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_DRIVER_MAKING_BINDER_H_
