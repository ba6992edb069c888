// The width arithmetic of the resizable split view and the sidebar width it remembers.
//
// `SplitWidthLimits` are the caller's four widths. `SidebarWidthCoordinator` reads and writes the
// sidebar's width as a double under the caller's key in a settings store, clamps it to the limits,
// constrains divider drags and computes both panes' frames for a split of a given size. It is the
// split widget's only source of widths, so every rule is testable without a widget.
//
// Clamping raises to the minimum first and then lowers to the maximum, so when the minimum exceeds
// the maximum the maximum wins. A stored value that is missing or not positive reads as "use the
// default"; a stored value outside the limits is clamped on every read and rewritten only by the next
// `persistSidebarWidth`. The key is fixed at construction. Main thread only (like the widget); the
// store is borrowed and must outlive the coordinator.
//
//   SidebarWidthCoordinator widths(store, "AIReviewOverview.outlineWidth", {320, 220, 420, 400});
//   PaneFrames f = widths.paneFrames(900, 600, 1);   // sidebar 320 wide, content 579
#pragma once

#include <string>

namespace quorvex {

class SettingsStore;

struct SplitWidthLimits {
  /// Width used while nothing positive is stored.
  double defaultSidebarWidth = 0;
  double minSidebarWidth = 0;
  double maxSidebarWidth = 0;
  /// Smallest content width a divider drag may leave; not applied when the split is resized.
  double minContentWidth = 0;

  friend bool operator==(const SplitWidthLimits&, const SplitWidthLimits&) = default;
};

struct PaneRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const PaneRect&, const PaneRect&) = default;
};

struct PaneFrames {
  PaneRect sidebar;
  PaneRect content;

  friend bool operator==(const PaneFrames&, const PaneFrames&) = default;
};

class SidebarWidthCoordinator {
 public:
  SidebarWidthCoordinator(SettingsStore& store, std::string storageKey, SplitWidthLimits limits);

  [[nodiscard]] const std::string& storageKey() const noexcept { return storageKey_; }
  [[nodiscard]] const SplitWidthLimits& limits() const noexcept { return limits_; }

  /// Takes new limits. True when the panes must be laid out again at once: the default changed and
  /// no positive width is stored (a stored width always wins over a changed default).
  [[nodiscard]] bool updateLimits(const SplitWidthLimits& limits);

  /// The stored width if positive, else the default; clamped to the limits.
  [[nodiscard]] double preferredSidebarWidth() const;
  /// Stores the width clamped to the limits.
  void persistSidebarWidth(double width);

  /// The smallest divider position a drag may reach.
  [[nodiscard]] double minDividerPosition() const noexcept;
  /// The largest divider position a drag may reach in a split `splitWidth` wide with a divider
  /// `dividerThickness` thick: the maximum width, lowered so the content keeps its minimum, never
  /// below the minimum width.
  [[nodiscard]] double maxDividerPosition(double splitWidth, double dividerThickness) const noexcept;
  /// A drag's proposed position within the two bounds above.
  [[nodiscard]] double constrainDividerPosition(double proposed, double splitWidth, double dividerThickness) const noexcept;

  /// The sidebar at the preferred width from the left edge, the divider, then the content taking
  /// the rest (never negative).
  [[nodiscard]] PaneFrames paneFrames(double splitWidth, double splitHeight, double dividerThickness) const;

  /// Raises to the minimum, then lowers to the maximum.
  [[nodiscard]] static double clamp(double width, const SplitWidthLimits& limits) noexcept;

 private:
  [[nodiscard]] double storedWidth() const;

  SettingsStore& store_;
  const std::string storageKey_;
  SplitWidthLimits limits_;
};

}  // namespace quorvex
