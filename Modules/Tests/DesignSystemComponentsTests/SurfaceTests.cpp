// Card and grouped surfaces, section labels, the hover reveal and the two fill buttons.
#include "ComponentPictures.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/HoverRevealOverlay.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace quorvex {
namespace surface_tests {

using testing::drawn;
using testing::near;

// Draws surfaces and buttons into images and checks chosen pixels, sizes and hit targets against
// the standard palette. The bare paint functions go through painted(), whole widgets go through
// drawn(), and light() supplies the expected colour for both. Widgets take their appearance from
// the shared AppearanceSource, so an expectation built with light() holds only until a test
// switches that setting to dark. The picture tests compare nothing themselves: they build widgets,
// lay them out in a ScreenshotStage and save it. FillButtonTest runs one body over two looks, with
// the pressed opacity as part of the parameter.
class SurfaceTest : public testing::WidgetTest {
 protected:
  const Palette& palette = Palette::standard();
  QColor light(const DynamicColor& c) const { return toQColor(c, Appearance::light); }
};

/// Paints into a transparent image with a 4-pixel margin around a 40 × 20 content rectangle.
QImage painted(const std::function<void(QPainter&, const QRectF&)>& paint) {
  // The size is the content plus the margin on both sides: 4 + 40 + 4 = 48 wide and 4 + 20 + 4 =
  // 28 high. Content therefore covers columns 4 to 43 and rows 4 to 23.
  QImage image(48, 28, QImage::Format_ARGB32_Premultiplied);
  // A QImage made from a size starts with uninitialised memory, so the tests that expect alpha 0
  // outside the content depend on this fill.
  image.fill(Qt::transparent);
  QPainter p(&image);
  paint(p, QRectF(4, 4, 40, 20));
  return image;
}

TEST_F(SurfaceTest, CardDefaultsToSurfaceWithABorderHalfOutsideTheContent) {
  const QImage image = painted([&](QPainter& p, const QRectF& content) {
    // Both optional colours are left empty, so the fill has to come from the palette passed in;
    // the last value is the outline width of 1.
    paintCardSurface(p, content, CardSurfaceStyle{4, std::nullopt, std::nullopt, 1}, palette, Appearance::light);
  });
  // Pixel (24, 14) is the middle of the content, far from the outline and the rounded corners, so
  // it shows the fill alone.
  EXPECT_TRUE(near(image.pixelColor(24, 14), light(palette.surface)));
  // The 1-pixel outline straddles the edge at y = 4: half in row 3, half in row 4.
  EXPECT_GT(image.pixelColor(24, 3).alpha(), 0);
  // An outline centred on y = 4 with width 1 reaches up to y = 3.5, so it touches row 3 and must
  // leave row 2 empty. A wider outline, or one moved fully outside, changes these two rows first.
  EXPECT_EQ(image.pixelColor(24, 2).alpha(), 0);
}

// Unlike the card, this surface has no outline. Row 3 lies directly above the content's top edge
// at y = 4, so a half-outside stroke would leave alpha there; scanning the whole width also
// catches one that shows only in part of the row.
TEST_F(SurfaceTest, GroupedSurfacePaintsNothingOutsideTheContent) {
  const DynamicColor fill = DynamicColor::dynamic(0x336699, 0x336699);
  const QImage image = painted([&](QPainter& p, const QRectF& content) {
    paintGroupedSurface(p, content, GroupedSurfaceStyle{6, fill}, palette, Appearance::light);
  });
  EXPECT_TRUE(near(image.pixelColor(24, 14), QColor(0x336699)));
  for (int x = 0; x < image.width(); ++x) {
    EXPECT_EQ(image.pixelColor(x, 3).alpha(), 0) << x;
  }
}

// The same card is drawn before and after the switch, so the second colour can be right only if
// the widget takes up the new appearance without being rebuilt. Both pixels are read first and
// compared afterwards; (40, 20) is the centre of the 80 × 40 card.
TEST_F(SurfaceTest, AnAppearanceChangeRecoloursTheSameWidget) {
  CardSurface card(CardSurfaceStyle{8, std::nullopt, std::nullopt, 1});
  card.resize(80, 40);
  const QColor inLight = drawn(card).pixelColor(40, 20);
  AppearanceSource::shared().setSetting(AppearanceSource::Setting::dark);
  const QColor inDark = drawn(card).pixelColor(40, 20);
  EXPECT_TRUE(near(inLight, light(palette.surface)));
  EXPECT_TRUE(near(inDark, toQColor(palette.surface, Appearance::dark)));
}

// The label's palette is read back directly, with no drawing in between, so the switch to dark
// must already have updated it when setSetting() returns. The final check pins that the style
// leaves the text alone, with no upper-casing such as the tags apply.
TEST_F(SurfaceTest, SectionLabelStyleFollowsTheAppearanceAndKeepsCase) {
  QLabel caption(QStringLiteral("Changed Files"));
  applySectionLabel(&caption);
  EXPECT_EQ(caption.font().pixelSize(), 11);
  EXPECT_EQ(caption.font().weight(), QFont::Medium);
  EXPECT_EQ(caption.palette().color(QPalette::WindowText), light(palette.textTertiary));
  AppearanceSource::shared().setSetting(AppearanceSource::Setting::dark);
  EXPECT_EQ(caption.palette().color(QPalette::WindowText), toQColor(palette.textTertiary, Appearance::dark));
  EXPECT_EQ(caption.text(), QStringLiteral("Changed Files"));
}

TEST_F(SurfaceTest, SurfacePictures) {
  auto* card = new CardSurface(CardSurfaceStyle{8, std::nullopt, std::nullopt, 1});
  // Constructing the layout with the card installs it there, so each label added below becomes a
  // child of the card and is deleted with it.
  auto* cardRows = new QVBoxLayout(card);
  cardRows->setContentsMargins(12, 12, 12, 12);
  auto* caption = new QLabel(QStringLiteral("Findings"));
  applySectionLabel(caption);
  cardRows->addWidget(caption);
  auto* body = new QLabel(QStringLiteral("A card: surface fill, border outline, radius 8."));
  body->setFont(font(Typography::size13()));
  cardRows->addWidget(body);
  auto* grouped = new GroupedSurface(GroupedSurfaceStyle{14, std::nullopt});
  auto* groupedRows = new QVBoxLayout(grouped);
  groupedRows->setContentsMargins(16, 12, 16, 12);
  auto* groupedCaption = new QLabel(QStringLiteral("Grouped settings block"));
  applySectionLabel(groupedCaption);
  groupedRows->addWidget(groupedCaption);
  auto* groupedBody = new QLabel(QStringLiteral("Surface fill, radius 14, no outline."));
  groupedBody->setFont(font(Typography::size13()));
  groupedRows->addWidget(groupedBody);
  // Plain labels read QPalette::WindowText; follow the palette's primary text for the picture.
  for (QLabel* label : {body, groupedBody}) {
    // The label is passed as well as captured: the callback works on that raw pointer each time
    // the appearance is applied, so it must not run after the label is gone.
    AppearanceSource::shared().follow(label, [label](Appearance a) {
      // Starting from the label's current palette changes WindowText alone and keeps its other
      // colour roles.
      QPalette colours = label->palette();
      colours.setColor(QPalette::WindowText, toQColor(Palette::standard().textPrimary, a));
      label->setPalette(colours);
    });
  }
  testing::ScreenshotStage stage({card, grouped});
  testing::saveScreenshots(stage, "Surfaces", "cardAndGrouped");
}

class CountingWidget : public QWidget {
 public:
  using QWidget::QWidget;
  int clicks = 0;
  // Matches the 160 × 60 the hover test gives its container, while the overlay instance is pinned
  // to 24 × 24 by setFixedSize().
  QSize sizeHint() const override { return {160, 60}; }

 protected:
  // The base handler is not called, because QWidget's version ignores the press and would let it
  // travel on to the parent.
  void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

// Follows one hover from start to end and keeps two things apart: which widget receives the mouse,
// which flips at once, and the overlay's opacity, which fades. childAt() stands in for a real
// click, since it reports the widget the mouse would hit at that point.
TEST_F(SurfaceTest, HoverRevealShowsTheOverlayOnlyWhileHovering) {
  auto* content = new CountingWidget;
  auto* overlay = new CountingWidget;
  overlay->setFixedSize(24, 24);
  HoverRevealOverlay hover(content, overlay);
  hover.resize(160, 60);
  hover.show();
  // The overlay sits in the top right corner: 160 - 24 = 136, so it covers x 136 to 159 and y 0 to
  // 23. The point (150, 10) is inside both it and the content, so the answer from childAt() tells
  // which of them takes the mouse.
  const QPoint corner(150, 10);
  EXPECT_EQ(overlay->geometry(), QRect(136, 0, 24, 24));
  EXPECT_FALSE(hover.isHovering());
  EXPECT_EQ(hover.overlayOpacity(), 0);
  EXPECT_EQ(hover.childAt(corner), content) << "the hidden overlay lets clicks through";

  // The event is built by hand and delivered synchronously by sendEvent(), so the result does not
  // depend on where the real pointer is.
  QEnterEvent enter(QPointF(80, 30), QPointF(80, 30), QPointF(80, 30));
  QApplication::sendEvent(&hover, &enter);
  EXPECT_TRUE(hover.isHovering());
  EXPECT_EQ(hover.childAt(corner), overlay);
  // Waited for, not timed: a loaded machine stretches the 0.12 s fade.
  const auto opacityBecomes = [&](double target) {
    // qWaitFor() keeps the event loop running, which the fade needs to advance, and returns as
    // soon as the opacity is within 1e-6 of the target. The 30000 ms is only an upper limit.
    return QTest::qWaitFor([&] { return std::abs(hover.overlayOpacity() - target) < 1e-6; }, 30000);
  };
  // This must stop the test on failure, because the check after the leave event assumes that the
  // fade out starts from full opacity.
  ASSERT_TRUE(opacityBecomes(1.0)) << hover.overlayOpacity();

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&hover, &leave);
  EXPECT_FALSE(hover.isHovering());
  EXPECT_EQ(hover.childAt(corner), content) << "clicks pass at once, before the fade ends";
  // No event loop runs between the leave event and this read, so the opacity is still close to 1.
  // Waiting before this line would let the fade go on and break the check.
  EXPECT_GT(hover.overlayOpacity(), 0.5) << "the fade has only started";
  EXPECT_TRUE(opacityBecomes(0.0)) << hover.overlayOpacity();
}

// One look with the opacity it must have while held down. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct ButtonCase {
  std::string name;
  FillButton::Look look;
  double pressedOpacity;
};

class FillButtonTest : public testing::WidgetTestWithParam<ButtonCase> {};

TEST_P(FillButtonTest, HugsItsTextAndDimsWhilePressed) {
  // No contents margins are set, so the size hint must be the text's advance and the font's height
  // alone, each rounded up to a whole pixel so that nothing is cut off.
  FillButton button(GetParam().look, QStringLiteral("Start Review"));
  const QFontMetricsF metrics(button.font());
  EXPECT_EQ(button.sizeHint(), QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance("Start Review"))),
                                     static_cast<int>(std::ceil(metrics.height()))));
  EXPECT_EQ(button.currentOpacity(), 1.0);
  QSignalSpy clicked(&button, &QAbstractButton::clicked);
  // QTest presses at the widget's centre by default, so the button needs its real size for the
  // press and the release to land inside it and count as one click.
  button.resize(button.sizeHint());
  QTest::mousePress(&button, Qt::LeftButton);
  // The opacity is compared exactly and straight after the press, so it has to jump to its value;
  // a fade would fail here.
  EXPECT_EQ(button.currentOpacity(), GetParam().pressedOpacity);
  QTest::mouseRelease(&button, Qt::LeftButton);
  EXPECT_EQ(button.currentOpacity(), 1.0);
  EXPECT_EQ(clicked.count(), 1);
}

// The generator appends the name, giving for example
// Looks/FillButtonTest.HugsItsTextAndDimsWhilePressed/bordered.
INSTANTIATE_TEST_SUITE_P(Looks, FillButtonTest,
                         ::testing::Values(ButtonCase{"bordered", FillButton::Look::bordered, 0.65},
                                           ButtonCase{"primary", FillButton::Look::primary, 0.85}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SurfaceTest, FillButtonColours) {
  BorderedFillButton bordered(QStringLiteral("Cancel"));
  bordered.setContentsMargins(12, 6, 12, 6);
  bordered.resize(bordered.sizeHint());
  // Column 4 lies in the left padding of 12, past the outline and before the first letter, so at
  // half height it shows only the fill.
  EXPECT_TRUE(near(drawn(bordered).pixelColor(4, bordered.height() / 2), light(palette.cardBackground)));
  PrimaryFillButton primary(QStringLiteral("Start"));
  primary.setContentsMargins(12, 6, 12, 6);
  primary.resize(primary.sizeHint());
  EXPECT_TRUE(near(drawn(primary).pixelColor(4, primary.height() / 2), light(palette.tint)));
}

/// A symbol takes its square and spacing on its side: the title's ink spans what a plain title's would
/// with that much more padding, and the symbol's square holds ink only with the symbol.
TEST_F(SurfaceTest, FillButtonSymbolSitsBesideItsTitle) {
  for (const auto place : {FillButton::Symbol::Place::leading, FillButton::Symbol::Place::trailing}) {
    SCOPED_TRACE(place == FillButton::Symbol::Place::trailing ? "trailing" : "leading");
    const bool trailing = place == FillButton::Symbol::Place::trailing;
    BorderedFillButton withSymbol(QStringLiteral("Open the diff"));
    withSymbol.setContentsMargins(16, 6, 16, 6);
    withSymbol.setSymbol(FillButton::Symbol{"arrow.right", 13, FontWeight::regular, 8, place});
    const double side = symbolSide(13);
    // The room the symbol adds is its spacing of 8 plus its side, rounded up. For a side of 13,
    // say, that is 21, and a leading symbol is compared with a plain button whose left margin is
    // 16 + 21 = 37.
    const int taken = static_cast<int>(std::ceil(8 + side));
    BorderedFillButton plain(QStringLiteral("Open the diff"));
    plain.setContentsMargins(trailing ? 16 : 16 + taken, 6, trailing ? 16 + taken : 16, 6);
    EXPECT_NEAR(withSymbol.sizeHint().width(), plain.sizeHint().width(), 1);
    EXPECT_EQ(withSymbol.sizeHint().height(), plain.sizeHint().height());
    // Both buttons get the plain one's size, because their hints may differ by a pixel through
    // rounding and the columns compared below have to line up.
    withSymbol.resize(plain.sizeHint());
    plain.resize(plain.sizeHint());
    const QImage a = drawn(withSymbol);
    const QImage b = drawn(plain);
    const QColor card = light(palette.cardBackground);
    // The columns holding ink, between the outlines.
    const auto inkColumns = [&](const QImage& image, int from, int to) {
      std::vector<int> columns;
      for (int x = std::max(from, 2); x < std::min(to, image.width() - 2); ++x) {
        for (int y = 3; y < image.height() - 3; ++y) {
          if (!near(image.pixelColor(x, y), card, 40)) {
            columns.push_back(x);
            break;
          }
        }
      }
      return columns;
    };
    // The symbol's square touches the inner edge of the 16-pixel margin on its side, so a trailing
    // one is measured back from the right edge.
    const int symbolLeft = trailing ? plain.width() - 16 - static_cast<int>(std::ceil(side)) : 16;
    const int symbolRight = symbolLeft + static_cast<int>(std::ceil(side));
    EXPECT_FALSE(inkColumns(a, symbolLeft, symbolRight).empty());
    EXPECT_TRUE(inkColumns(b, symbolLeft, symbolRight).empty());
    // The title's range stops 2 pixels short of the symbol's square, so soft edges of the symbol
    // are not counted as letters.
    const int titleFrom = trailing ? 0 : symbolRight + 2;
    const int titleTo = trailing ? symbolLeft - 2 : plain.width();
    const auto titleA = inkColumns(a, titleFrom, titleTo);
    const auto titleB = inkColumns(b, titleFrom, titleTo);
    // front() and back() on an empty vector are undefined, so the test must end here if no title
    // was found.
    ASSERT_FALSE(titleA.empty());
    ASSERT_FALSE(titleB.empty());
    EXPECT_NEAR(titleA.front(), titleB.front(), 1);
    EXPECT_NEAR(titleA.back(), titleB.back(), 1);
  }
}

TEST_F(SurfaceTest, FillButtonPictures) {
  // The margins go in first because sizeHint() includes them; in the other order the button would
  // keep the tighter size.
  auto padded = [](FillButton* button) {
    button->setContentsMargins(12, 6, 12, 6);
    button->resize(button->sizeHint());
    return button;
  };
  auto withSymbol = [&](const char* name, FillButton::Symbol::Place place) {
    auto* button = new BorderedFillButton(QStringLiteral("With symbol"));
    // The symbol is set before padded() runs, so that the size taken there already has room for
    // it.
    button->setSymbol(FillButton::Symbol{name, 13, FontWeight::regular, 8, place});
    return padded(button);
  };
  auto* pressedBordered = padded(new BorderedFillButton(QStringLiteral("Pressed")));
  auto* pressedPrimary = padded(new PrimaryFillButton(QStringLiteral("Pressed")));
  // setDown() gives the pressed look without a mouse event and without emitting clicked, so it
  // lasts until the picture is taken.
  pressedBordered->setDown(true);
  pressedPrimary->setDown(true);
  testing::ScreenshotStage stage({{padded(new BorderedFillButton(QStringLiteral("Cancel"))), pressedBordered,
                                   new BorderedFillButton(QStringLiteral("Unpadded"))},
                                  {padded(new PrimaryFillButton(QStringLiteral("Start Review"))), pressedPrimary,
                                   new PrimaryFillButton(QStringLiteral("Unpadded"))},
                                  {withSymbol("arrow.right", FillButton::Symbol::Place::trailing),
                                   withSymbol("doc.on.doc", FillButton::Symbol::Place::leading)}});
  testing::saveScreenshots(stage, "FillButtons", "normalAndPressed");
}

}  // namespace
}  // namespace quorvex
