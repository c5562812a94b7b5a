// A count as the answers say it: "1 step", "2 steps".
#ifndef DBUPGRADE_CHECK_FINDINGS_COUNTED_H_
#define DBUPGRADE_CHECK_FINDINGS_COUNTED_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace dbupgrade::check {

inline std::string Counted(std::size_t count, std::string_view one,
                           std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_FINDINGS_COUNTED_H_
