// How the platform layer, and the code above it, say that something failed
// (it stands here, at the bottom, so that every room can use it):
// a Status, which is either fine or a failure with one line of reason in
// words that can go into an answer as they stand; and a Result, which is
// either a value or such a failure.  Only the component's interface, which
// the client's own code calls, answers with numeric result codes instead.
#ifndef DBUPGRADE_PLATFORM_STATUS_H_
#define DBUPGRADE_PLATFORM_STATUS_H_

#include <optional>
#include <string>
#include <utility>

namespace dbupgrade {

class [[nodiscard]] Status {
 public:
  // Fine.
  Status() = default;

  static Status Failure(std::string why) {
    Status failed;
    failed.failed_ = true;
    failed.why_ = std::move(why);
    return failed;
  }

  bool ok() const { return !failed_; }
  // The reason; empty when fine.
  const std::string& why() const { return why_; }

 private:
  bool failed_ = false;
  std::string why_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // Named so as not to shadow value(), which GCC warns of where T is a
  // pointer to a function.
  Result(T held) : value_(std::move(held)) {}  // NOLINT: a value is a result
  // A failure.  Handed a fine status, which holds no value, it is still a
  // failure, saying so, rather than neither a value nor a reason.
  Result(Status failure)  // NOLINT: a failure is a result
      : status_(failure.ok() ? Status::Failure("no value and no reason")
                             : std::move(failure)) {}

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  const std::string& why() const { return status_.why(); }

  // Only when ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_PLATFORM_STATUS_H_
