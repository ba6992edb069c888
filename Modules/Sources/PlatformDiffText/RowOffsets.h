// The top offsets of a list of rows as prefix sums of their heights, kept in a Fenwick tree: built in
// O(n), one height changed or one offset read in O(log n), and the row at an offset found in
// O(log n). Heights must not be negative (the searches rely on offsets never decreasing).
#pragma once

#include <cstdint>
#include <vector>

namespace quorvex {

class RowOffsets {
 public:
  RowOffsets() = default;
  explicit RowOffsets(const std::vector<double>& heights) { assign(heights); }

  void assign(const std::vector<double>& heights);
  /// Changes one row's height by `delta`.
  void add(std::int64_t index, double delta);

  [[nodiscard]] std::int64_t count() const noexcept { return static_cast<std::int64_t>(tree_.size()) - 1; }
  /// The sum of the heights of rows 0 ..< index (index may equal the count).
  [[nodiscard]] double offset(std::int64_t index) const noexcept;
  [[nodiscard]] double total() const noexcept { return offset(count()); }
  /// The largest index m in 0 ... count whose offset is below y; −1 when y <= 0.
  [[nodiscard]] std::int64_t lastOffsetBelow(double y) const noexcept;
  /// The largest index m in 0 ... count whose offset is at most y; −1 when y < 0.
  [[nodiscard]] std::int64_t lastOffsetAtMost(double y) const noexcept;

 private:
  template <typename Less>
  [[nodiscard]] std::int64_t descend(double y, Less less) const noexcept;

  // 1-based: tree_[i] covers the rows (i − lowbit(i)) ..< i.
  std::vector<double> tree_{0.0};
};

}  // namespace quorvex
