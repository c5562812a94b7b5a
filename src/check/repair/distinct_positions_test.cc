/*
 * Checks DistinctPositions against a table of shown positions and expected results, from an empty
 * list to both ends of the 64-bit range. Each result is compared whole and then checked for strict
 * increase, while a last list is judged only by how many columns moved.
 */
#include "check/repair/distinct_positions.h"

#include <gtest/gtest.h>

#include <limits>

namespace dbupgrade::check {
namespace {

// Counts the indexes at which the two lists differ. Only the size of before bounds the loop, so
// after must be at least as long.
int Moved(const std::vector<std::int64_t>& before,
          const std::vector<std::int64_t>& after) {
  int moved = 0;
  for (std::size_t i = 0; i < before.size(); ++i) moved += before[i] != after[i];
  return moved;
}

TEST(DistinctPositionsTest, KeepsTheOrderAndMovesAsFewColumnsAsPossible) {
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* name;
    std::vector<std::int64_t> shown;
    std::vector<std::int64_t> expected;
  };
  // In {5, 5, 6} the last two can stay together, so the first moves to 0; keeping the first 5
  // would move both others.
  for (const Case& c : {
           Case{"distinct already, with gaps", {0, 2, 5, 9}, {0, 2, 5, 9}},
           Case{"one clash moves the later column", {0, 1, 1, 5}, {0, 1, 2, 5}},
           Case{"a clash followed by a full run", {0, 1, 1, 2, 3}, {0, 1, 2, 3, 4}},
           Case{"a clash at the front", {5, 5, 6}, {0, 5, 6}},
           // Of equally few moves, the first column shown keeps its place.
           Case{"three at one position", {3, 3, 3}, {3, 4, 5}},
           Case{"a twice-moved tail", {0, 1, 2, 27, 27, 28}, {0, 1, 2, 3, 27, 28}},
           Case{"negative positions", {-2, -2, 0}, {0, 1, 2}},
           Case{"at the top of the range", {0, kHighest, kHighest},
                {0, 1, kHighest}},
           Case{"at the bottom of the range", {kLowest, kLowest, 3},
                {0, 1, 3}},
           Case{"past 32 bits", {0, 1, 4294967296, 4294967296},
                {0, 1, 4294967296, 4294967297}},
           Case{"empty", {}, {}},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int64_t> positions = DistinctPositions(c.shown);
    EXPECT_EQ(positions, c.expected);
    for (std::size_t i = 1; i < positions.size(); ++i) {
      EXPECT_LT(positions[i - 1], positions[i]);
    }
  }
  // Fewest moves: a column out of place among many moves alone.
  const std::vector<std::int64_t> shown = {0, 1, 2, 3, 3, 5, 6, 7, 8};
  // The second 3 moves to 4, which still fits below the 5, so the rest stay.
  EXPECT_EQ(Moved(shown, DistinctPositions(shown)), 1);
}

}  // namespace
}  // namespace dbupgrade::check
