// Checks of what a user would see as cut off: widgets laid out smaller than they can draw, or
// reaching past the widget that holds them. Content scrolled out of a scroll area's viewport is not
// cut, and neither is a widget that is hidden.
//
//   EXPECT_THAT(clippedWidgets(view), ::testing::IsEmpty());
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace quorvex::testing {

/// One line per visible descendant of `root` (and `root` itself) that is narrower or lower than its
/// minimum size hint, or whose rectangle leaves its parent's: class, object name or text, geometry.
[[nodiscard]] std::vector<std::string> clippedWidgets(const QWidget& root);

}  // namespace quorvex::testing
