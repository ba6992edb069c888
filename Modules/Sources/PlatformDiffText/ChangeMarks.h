// The minimap's marks: one per added, removed or changed line row and per comment row, in document
// coordinates, and the shapes the minimap strip draws for them at its scale.
//
// A mark spans its item's top offset to top offset plus height. A comment mark carries the highest
// severity among the row's AI findings (none for user notes only). The strip is 12 pt wide; bars are
// 6 pt at its right edge and at least 2 pt high, pushed up to stay inside; a `both` bar is red on the
// left half and green on the right; a comment is a 4 pt dot left of the bar.
//
//   for (const MinimapShape& s : minimapShapes(marks, totalHeight, stripBounds)) fill(s.rect, colour(s.color), s.isDot);
#pragma once

#include "CoreDomain/Findings.h"
#include "PlatformDiffText/DiffTextGeometry.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace quorvex {

struct ChangeMark {
  /// Closed range of document offsets.
  struct YRange {
    double lowerBound = 0;
    double upperBound = 0;
    friend bool operator==(const YRange&, const YRange&) = default;
  };
  enum class Kind { added, removed, both, comment };

  YRange yRange;
  Kind kind = Kind::added;
  /// For `comment` only: the highest AI severity, absent without AI findings.
  std::optional<CommentSeverity> severity;

  friend bool operator==(const ChangeMark&, const ChangeMark&) = default;
};

[[nodiscard]] std::size_t hashValue(const ChangeMark& mark);

/// The colour a minimap shape is filled with (the minimap's colour set).
enum class MinimapColor { added, removed, commentInfo, commentSuggestion, commentWarning, commentError, commentDefault };

struct MinimapShape {
  Rect rect;
  MinimapColor color = MinimapColor::added;
  /// A circle inscribed in `rect` rather than the rectangle.
  bool isDot = false;
  friend bool operator==(const MinimapShape&, const MinimapShape&) = default;
};

namespace MinimapMetrics {
inline constexpr double stripWidth = 12;
inline constexpr double barWidth = 6;
inline constexpr double minimumBarHeight = 2;
inline constexpr double dotSize = 4;
}  // namespace MinimapMetrics

/// The marks of laid-out items from their heights (item i's top is the sum of the heights before it);
/// a list of heights shorter than the items stops the marks there.
[[nodiscard]] std::vector<ChangeMark> changeMarks(const std::vector<PlatformDiffText::Item>& items,
                                                  const std::vector<double>& heights);

/// The shapes of the marks in list order (later ones paint over earlier ones), for a strip with the
/// given bounds (the strip's own coordinates); none when the document or the strip has no height.
[[nodiscard]] std::vector<MinimapShape> minimapShapes(const std::vector<ChangeMark>& marks, double documentHeight,
                                                      const Rect& bounds);

}  // namespace quorvex

template <>
struct std::hash<quorvex::ChangeMark> {
  std::size_t operator()(const quorvex::ChangeMark& v) const { return quorvex::hashValue(v); }
};
