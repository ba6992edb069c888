/*
 * Maps a laid-out diff to the shapes of its minimap in two steps. The first walks items and
 * heights together, keeping a running offset, and emits marks in document coordinates. The second
 * scales those marks to the strip and turns them into rectangles and dots. Because the first step
 * knows nothing of the strip, its marks stay valid when only the strip's size changes. Both steps
 * keep the item order.
 */
#include "PlatformDiffText/ChangeMarks.h"

#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvex {
namespace {

using Kind = AlignmentRow::Side::Kind;

// Indexed by the numeric value of the severity, so the order here must follow the enumerators.
constexpr std::array<std::string_view, 4> kSeverityNames{"info", "suggestion", "warning", "error"};

// An absent side gives an empty optional, which equals no kind, so a one-sided row is classed by
// the side it has. A row with only context lines gives no mark.
std::optional<ChangeMark::Kind> lineMarkKind(const AlignmentRow& row) {
  const std::optional<Kind> l = row.left ? std::optional(row.left->kind) : std::nullopt;
  const std::optional<Kind> r = row.right ? std::optional(row.right->kind) : std::nullopt;
  if ((l == Kind::added && r == Kind::removed) || (l == Kind::removed && r == Kind::added)) {
    return ChangeMark::Kind::both;
  }
  if (l == Kind::added || r == Kind::added) return ChangeMark::Kind::added;
  if (l == Kind::removed || r == Kind::removed) return ChangeMark::Kind::removed;
  return std::nullopt;
}

MinimapColor commentColor(std::optional<CommentSeverity> severity) {
  if (!severity) return MinimapColor::commentDefault;
  switch (*severity) {
    case CommentSeverity::info: return MinimapColor::commentInfo;
    case CommentSeverity::suggestion: return MinimapColor::commentSuggestion;
    case CommentSeverity::warning: return MinimapColor::commentWarning;
    case CommentSeverity::error: return MinimapColor::commentError;
  }
  return MinimapColor::commentDefault;
}

}  // namespace

// Severity is hashed for comment marks alone; equal marks still hash alike, because equality
// compares the kind as well.
std::size_t hashValue(const ChangeMark& mark) {
  Hasher h;
  h.add(mark.yRange.lowerBound).add(mark.yRange.upperBound).add(static_cast<int>(mark.kind));
  if (mark.kind == ChangeMark::Kind::comment) {
    h.add(mark.severity.has_value());
    if (mark.severity) h.add(kSeverityNames[static_cast<std::size_t>(*mark.severity)]);
  }
  return h.finish();
}

std::vector<ChangeMark> changeMarks(const std::vector<PlatformDiffText::Item>& items, const std::vector<double>& heights) {
  std::vector<ChangeMark> marks;
  const std::size_t count = std::min(items.size(), heights.size());
  double y = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double top = y;
    y += heights[i];
    const ChangeMark::YRange range{top, top + heights[i]};
    if (const auto* row = alignmentRow(items[i])) {
      if (auto kind = lineMarkKind(*row)) marks.push_back(ChangeMark{range, *kind, std::nullopt});
      continue;
    }
    std::optional<CommentSeverity> highest;
    // An item that is not an alignment row is taken to be a comment row, and the result is
    // dereferenced without a check.
    for (const auto& comment : commentRow(items[i])->payload.aiComments) {
      if (!highest || comment.severity > *highest) highest = comment.severity;
    }
    marks.push_back(ChangeMark{range, ChangeMark::Kind::comment, highest});
  }
  return marks;
}

std::vector<MinimapShape> minimapShapes(const std::vector<ChangeMark>& marks, double documentHeight, const Rect& bounds) {
  std::vector<MinimapShape> shapes;
  const double viewHeight = bounds.height;
  // The negated comparisons also turn away NaN, which `<= 0` would let through to the division.
  if (!(documentHeight > 0) || !(viewHeight > 0) || marks.empty()) return shapes;
  const double scale = viewHeight / documentHeight;
  const double barX = bounds.maxX() - MinimapMetrics::barWidth;
  for (const auto& mark : marks) {
    const double lower = mark.yRange.lowerBound;
    const double upper = mark.yRange.upperBound;
    const double h = std::max((upper - lower) * scale, MinimapMetrics::minimumBarHeight);
    // With a document of 1000 and a strip of 100, a mark from 995 to 1000 scales to 0.5 high, is
    // raised to 2, and moves from 99.5 up to 98 so that it ends at the strip's edge.
    const double top = std::min(std::max(lower * scale, 0.0), viewHeight - h);
    switch (mark.kind) {
      case ChangeMark::Kind::added: shapes.push_back({{barX, bounds.y + top, 6, h}, MinimapColor::added, false}); break;
      case ChangeMark::Kind::removed: shapes.push_back({{barX, bounds.y + top, 6, h}, MinimapColor::removed, false}); break;
      case ChangeMark::Kind::both:
        shapes.push_back({{barX, bounds.y + top, 3, h}, MinimapColor::removed, false});
        shapes.push_back({{barX + 3, bounds.y + top, 3, h}, MinimapColor::added, false});
        break;
      case ChangeMark::Kind::comment: {
        // The dot follows the top of the comment row, not its middle. Keeping the centre 2 from
        // either end leaves room for the 4-high dot: a row at offset 0 gets centre 2 and a dot
        // from 0 to 4.
        const double centre = std::min(std::max(lower * scale, 2.0), viewHeight - 2);
        shapes.push_back({{barX - 4, bounds.y + centre - 2, 4, 4}, commentColor(mark.severity), true});
        break;
      }
    }
  }
  return shapes;
}

}  // namespace quorvex
