// What a tooltip shows: Qt's tooltip label guesses the format (Qt::AutoText), so a tooltip taken for
// rich text shows its rendered text and any other shows its text as it is.
//
//   EXPECT_EQ(testing::shownToolTip(*chip), reason);
#pragma once

#include <QString>

class QWidget;

namespace quorvex::testing {

/// The text a tooltip of `tip` shows.
[[nodiscard]] QString shownToolTipText(const QString& tip);

/// The text the widget's tooltip shows.
[[nodiscard]] QString shownToolTip(const QWidget& widget);

}  // namespace quorvex::testing
