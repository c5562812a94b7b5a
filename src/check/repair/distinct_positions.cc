#include "check/repair/distinct_positions.h"

#include <algorithm>
#include <limits>

namespace dbupgrade::check {

std::vector<std::int64_t> DistinctPositions(
    const std::vector<std::int64_t>& shown) {
  const std::size_t count = shown.size();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  // A column keeps its position only if the columns in front of it fit
  // below it from 0 up and those behind it fit above it.  Columns i < j can
  // both keep theirs when position(j) - position(i) >= j - i, so the
  // columns that keep theirs are a longest chain in which position(i) - i
  // never falls.
  std::vector<std::int64_t> room(count);
  std::vector<bool> may_keep(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto in_front = static_cast<std::int64_t>(i);
    const auto behind = static_cast<std::int64_t>(count - 1 - i);
    may_keep[i] = shown[i] >= in_front && shown[i] <= kHighest - behind;
    room[i] = may_keep[i] ? shown[i] - in_front : 0;
  }
  // From the back: the longest chain that starts at each column.  Then the
  // chain is taken from the front, each time the first column that still
  // allows a longest chain: of equally long chains, the one that keeps the
  // columns shown first.
  std::vector<std::size_t> longest(count, 0);
  std::size_t longest_of_all = 0;
  for (std::size_t i = count; i-- > 0;) {
    if (!may_keep[i]) continue;
    longest[i] = 1;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (may_keep[j] && room[j] >= room[i]) {
        longest[i] = std::max(longest[i], longest[j] + 1);
      }
    }
    longest_of_all = std::max(longest_of_all, longest[i]);
  }
  std::vector<bool> keeps(count, false);
  std::size_t wanted = longest_of_all;
  std::int64_t lowest_room = 0;
  for (std::size_t i = 0; i < count && wanted > 0; ++i) {
    if (may_keep[i] && longest[i] == wanted && room[i] >= lowest_room) {
      keeps[i] = true;
      lowest_room = room[i];
      --wanted;
    }
  }

  std::vector<std::int64_t> positions(count);
  for (std::size_t i = 0; i < count; ++i) {
    positions[i] = keeps[i] ? shown[i] : i == 0 ? 0 : positions[i - 1] + 1;
  }
  return positions;
}

}  // namespace dbupgrade::check
