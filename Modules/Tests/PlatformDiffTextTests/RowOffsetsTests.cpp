// The Fenwick offsets against plain running sums: offsets, updates and the two searches, including
// rows of height 0.
#include "PlatformDiffText/RowOffsets.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quorvex {
namespace row_offsets_tests {

// Entry m is the sum of the first m heights, so there is one entry more than rows: {5, 0, 3} gives
// {0, 5, 5, 8}.
std::vector<double> runningSums(const std::vector<double>& heights) {
  std::vector<double> sums{0};
  for (double h : heights) sums.push_back(sums.back() + h);
  return sums;
}

// Scans on to the end so that the highest index wins among equal sums. With {0, 5, 5, 8}, y = 8
// gives 2, and y = 0 gives -1.
std::int64_t lastBelow(const std::vector<double>& sums, double y) {
  std::int64_t found = -1;
  for (std::size_t m = 0; m < sums.size(); ++m) {
    if (sums[m] < y) found = static_cast<std::int64_t>(m);
  }
  return found;
}

// Counts an equal sum too: with {0, 5, 5, 8}, y = 5 gives 2, past the row of height 0, where
// lastBelow gives 0.
std::int64_t lastAtMost(const std::vector<double>& sums, double y) {
  std::int64_t found = -1;
  for (std::size_t m = 0; m < sums.size(); ++m) {
    if (sums[m] <= y) found = static_cast<std::int64_t>(m);
  }
  return found;
}

TEST(RowOffsetsTest, AgreesWithRunningSumsThroughUpdates) {
  std::mt19937 random(7);
  // Whole heights keep the sums exact in a double, so ASSERT_EQ can compare them without a
  // tolerance.
  std::uniform_int_distribution<int> height(0, 40);
  for (int size : {0, 1, 2, 3, 7, 8, 9, 64, 100}) {
    std::vector<double> heights(static_cast<std::size_t>(size));
    for (auto& h : heights) h = height(random);
    RowOffsets offsets(heights);
    for (int round = 0; round < 20; ++round) {
      const auto sums = runningSums(heights);
      ASSERT_EQ(offsets.count(), size);
      for (int i = 0; i <= size; ++i) ASSERT_EQ(offsets.offset(i), sums[static_cast<std::size_t>(i)]) << size << ' ' << i;
      for (double y = -5; y <= sums.back() + 5; y += 1) {
        ASSERT_EQ(offsets.lastOffsetBelow(y), lastBelow(sums, y)) << size << " y=" << y;
        ASSERT_EQ(offsets.lastOffsetAtMost(y), lastAtMost(sums, y)) << size << " y=" << y;
      }
      // Without rows the modulo below would divide by zero.
      if (size == 0) break;
      const auto index = static_cast<std::size_t>(random() % static_cast<unsigned>(size));
      const double next = height(random);
      // add takes a difference, so it must run before heights[index] is overwritten.
      offsets.add(static_cast<std::int64_t>(index), next - heights[index]);
      heights[index] = next;
    }
  }
}

}  // namespace
}  // namespace quorvex
