// A title of one token longer than its card's text column (a cut 200-character one) breaks inside the
// token: it stays within the column, the card is as wide as it was given, and the name row stays beside
// the avatar.
#include "ReviewReportPresentation/AnnotationsSection.h"
#include "ReviewReportPresentation/FindingCards.h"

#include "ReportFixtures.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex {
namespace long_title_tests {

using testing::clippedWidgets;
using testing::makeAnnotation;
using testing::makeComment;

class LongTitleTest : public testing::WidgetTest {};

const std::string kLongTitle = std::string(199, 'x') + "\u2026";

/// `inner`'s rectangle in `outer`'s coordinates.
QRect within(const QWidget& inner, const QWidget& outer) { return {inner.mapTo(&outer, QPoint(0, 0)), inner.size()}; }

TEST_F(LongTitleTest, AFindingsUnbreakableTitleStaysInItsColumn) {
  for (int width : {360, 560, 900}) {
    FindingRootCard card(makeComment(CommentKind::bug, CommentSeverity::warning, "src/a.c", 3, kLongTitle,
                                     "The body."),
                         std::nullopt, "src/a.c", nullptr, true);
    card.resize(width, card.heightForWidth(width));
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    ASSERT_TRUE(testing::layoutsSettleUnclipped(card)) << width;
    EXPECT_EQ(card.width(), width);
    EXPECT_LE(card.minimumSizeHint().width(), 360);
    QLabel* title = card.body()->titleLabel();
    ASSERT_NE(title, nullptr);
    const QRect titleRect = within(*title, card);
    const QRect bodyRect = within(*card.body(), card);
    EXPECT_LE(titleRect.right(), bodyRect.right()) << width;
    EXPECT_LT(titleRect.right(), card.width() - 14) << width << ": inside the card's margin";
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << width;
    // The name row starts level with the avatar, not below it.
    EXPECT_LE(within(*card.attribution(), card).top(), within(*card.avatar(), card).bottom()) << width;
    EXPECT_EQ(clippedWidgets(card), std::vector<std::string>{}) << width;
  }
}

TEST_F(LongTitleTest, ANotesUnbreakableTitleStaysInItsCard) {
  AnnotationCard card(makeAnnotation(AnnotationKind::note, kLongTitle, "The body."), std::nullopt);
  card.resize(420, card.heightForWidth(420));
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  ASSERT_TRUE(testing::layoutsSettleUnclipped(card));
  EXPECT_EQ(card.width(), 420);
  EXPECT_LE(card.minimumSizeHint().width(), 420);
  EXPECT_EQ(clippedWidgets(card), std::vector<std::string>{});
  testing::saveScreenshots(card, "AnnotationCard", "long-title");
}

}  // namespace long_title_tests
}  // namespace quorvex
