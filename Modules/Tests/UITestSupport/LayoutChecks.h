// Checks of what a user would see as cut off: widgets laid out smaller than they can draw, or
// reaching past the widget that holds them. Content scrolled out of a scroll area's viewport is not
// cut, and neither is a widget that is hidden. A root that was never shown (pictured by a grab, which
// lays it out) is checked with every descendant that would be shown with it.
//
//   EXPECT_THAT(clippedWidgets(view), ::testing::IsEmpty());
//   ASSERT_TRUE(layoutsSettleUnclipped(view));
#pragma once

#include <chrono>
#include <string>
#include <vector>

class QWidget;

namespace quorvex::testing {

/// One line per visible descendant of `root` (and `root` itself) that is narrower or lower than its
/// minimum size hint (a widget that draws what it shows: one laid out by a layout is cut where a widget it
/// holds is), whose rectangle leaves its parent's, or that draws its one line of text cut short (elided
/// with "…", or a plain label narrower than its text) without its tooltip showing the whole text: class,
/// object name or text, geometry, and the ancestors it stands in.
[[nodiscard]] std::vector<std::string> clippedWidgets(const QWidget& root);

/// Runs the posted layout requests, and the event loop between them, until clippedWidgets(root) is
/// empty or `bound` has passed; true when it emptied. A layout run can ask for its parent's in a later
/// turn, so a widget just shown may sit outside a parent not yet grown for a turn or two.
[[nodiscard]] bool layoutsSettleUnclipped(const QWidget& root,
                                          std::chrono::milliseconds bound = std::chrono::seconds(30));

/// Runs the event loop until no animation under `root` that comes to an end (a fade, an ease, a slide;
/// not a loop or a busy bar's) is running, or `bound` has passed; true when they ended.
[[nodiscard]] bool animationsEnd(const QWidget& root, std::chrono::milliseconds bound = std::chrono::seconds(30));

}  // namespace quorvex::testing
