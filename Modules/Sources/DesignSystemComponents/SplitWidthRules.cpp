/*
 * Turns the caller's limits and one stored number into the sidebar width, the bounds of a divider
 * drag and the two pane rectangles. The stored value is read from the store on each request and
 * not cached here, so a write through the same key shows in the next layout. Drag bounds and
 * layout are separate paths: only the drag path looks at the content minimum.
 */
#include "DesignSystemComponents/SplitWidthRules.h"

#include "PlatformFoundation/SettingsStore.h"

#include <algorithm>
#include <utility>

namespace quorvex {

SidebarWidthCoordinator::SidebarWidthCoordinator(SettingsStore& store, std::string storageKey, SplitWidthLimits limits)
    : store_(store), storageKey_(std::move(storageKey)), limits_(limits) {}

bool SidebarWidthCoordinator::updateLimits(const SplitWidthLimits& limits) {
  // Compared before limits_ is overwritten, since the old default is gone afterwards.
  const bool defaultChanged = limits.defaultSidebarWidth != limits_.defaultSidebarWidth;
  limits_ = limits;
  // The negated test makes a NaN count as nothing stored, just as preferredSidebarWidth treats it.
  return defaultChanged && !(storedWidth() > 0);
}

double SidebarWidthCoordinator::clamp(double width, const SplitWidthLimits& limits) noexcept {
  return std::min(std::max(width, limits.minSidebarWidth), limits.maxSidebarWidth);
}

double SidebarWidthCoordinator::storedWidth() const { return store_.doubleValue(storageKey_).value_or(0); }

double SidebarWidthCoordinator::preferredSidebarWidth() const {
  const double stored = storedWidth();
  return clamp(stored > 0 ? stored : limits_.defaultSidebarWidth, limits_);
}

void SidebarWidthCoordinator::persistSidebarWidth(double width) { store_.setDouble(storageKey_, clamp(width, limits_)); }

double SidebarWidthCoordinator::minDividerPosition() const noexcept { return limits_.minSidebarWidth; }

double SidebarWidthCoordinator::maxDividerPosition(double splitWidth, double dividerThickness) const noexcept {
  // With limits 220 to 420 and a content minimum of 400, a split of 700 and a divider of 1 give
  // 299. A split of 500 gives 99, which is raised to 220, so the content then gets less than its
  // minimum.
  return std::min(limits_.maxSidebarWidth,
                  std::max(limits_.minSidebarWidth, splitWidth - limits_.minContentWidth - dividerThickness));
}

double SidebarWidthCoordinator::constrainDividerPosition(double proposed, double splitWidth,
                                                         double dividerThickness) const noexcept {
  // The upper bound first: it is never below the minimum, so the minimum is always reachable.
  return std::max(minDividerPosition(), std::min(proposed, maxDividerPosition(splitWidth, dividerThickness)));
}

PaneFrames SidebarWidthCoordinator::paneFrames(double splitWidth, double splitHeight, double dividerThickness) const {
  // The sidebar is not narrowed for a small split: at width 320, a 300-wide split gets a content
  // pane at x 321 with width 0.
  const double w = preferredSidebarWidth();
  return PaneFrames{PaneRect{0, 0, w, splitHeight},
                    PaneRect{w + dividerThickness, 0, std::max(splitWidth - w - dividerThickness, 0.0), splitHeight}};
}

}  // namespace quorvex
