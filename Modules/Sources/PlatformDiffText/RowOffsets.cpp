/*
 * Stores block sums of row heights, which edits and prefix sums reach by bit steps and both
 * searches descend from the largest block.
 */
#include "PlatformDiffText/RowOffsets.h"

#include <bit>
#include <cstddef>

namespace quorvex {

void RowOffsets::assign(const std::vector<double>& heights) {
  tree_.assign(heights.size() + 1, 0.0);
  const auto n = heights.size();
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += heights[i - 1];
    // The lowest set bit of i leads to the next enclosing block (6 passes its sum to 8); ascending
    // order completes each sum before it is passed on.
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
}

void RowOffsets::add(std::int64_t index, double delta) {
  const auto n = static_cast<std::size_t>(count());
  for (auto i = static_cast<std::size_t>(index) + 1; i <= n; i += i & (~i + 1)) tree_[i] += delta;
}

double RowOffsets::offset(std::int64_t index) const noexcept {
  double sum = 0;
  for (auto i = static_cast<std::size_t>(index); i > 0; i &= i - 1) sum += tree_[i];
  return sum;
}

// With heights 10, 20, 30 and y = 30, `<` rejects tree_[2] = 30, takes tree_[1] = 10 and returns
// 1; `<=` takes tree_[2] and returns 2.
template <typename Less>
std::int64_t RowOffsets::descend(double y, Less less) const noexcept {
  const auto n = static_cast<std::size_t>(count());
  std::size_t position = 0;
  double remaining = y;
  for (std::size_t step = n == 0 ? 0 : std::bit_floor(n); step > 0; step >>= 1) {
    const std::size_t next = position + step;
    if (next <= n && less(tree_[next], remaining)) {
      position = next;
      remaining -= tree_[next];
    }
  }
  return static_cast<std::int64_t>(position);
}

std::int64_t RowOffsets::lastOffsetBelow(double y) const noexcept {
  // The negated test also sends NaN to −1.
  if (!(y > 0)) return -1;
  return descend(y, [](double a, double b) { return a < b; });
}

std::int64_t RowOffsets::lastOffsetAtMost(double y) const noexcept {
  if (y < 0) return -1;
  return descend(y, [](double a, double b) { return a <= b; });
}

}  // namespace quorvex
