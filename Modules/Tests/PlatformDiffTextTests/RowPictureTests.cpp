// Pictures kept in place of drawing: a row's picture draws the pixels the row draws, at whole and
// fractional places and pixel ratios, and is drawn again when anything the row draws changes; once
// scrolled, the diff view draws the pictures of the next page in idle time and keeps none far from
// the viewport; a
// view that went through changes looks like a new view in the same state; the scroll bar's picture
// draws what the style draws while its slider moves.
#include "PlatformDiffText/AlignmentRowView.h"
#include "PlatformDiffText/DiffItemRenderer.h"
#include "PlatformDiffText/DiffTextStyle.h"
#include "PlatformDiffText/PictureScrollBar.h"
#include "PlatformDiffText/RowLayoutView.h"

#include "DiffTextFixtures.h"
#include "TestSupport/Waiting.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace row_picture_tests {

using fixtures::fileOf;
using fixtures::hunkAt;
using Kind = AlignmentRow::Side::Kind;

/// An added side with a line number, two syntax colours and an intra-line mark.
AlignmentRow::Side addedSide(std::string text = "+  long total = compute(items, 4);") {
  AlignmentRow::Side side;
  side.kind = Kind::added;
  side.newLine = 12;
  side.body = AttributedText(std::move(text));
  // Offsets count the sign: in the default text 3 and 4 cover "long", and 16 and 7 below cover
  // "compute". The intra-line mark lies on "long" as well, so colour and mark overlap there.
  side.body.setHighlightForegroundColor(3, 4, HighlightColor{0.6, 0.1, 0.6, 1});
  side.body.setHighlightForegroundColor(16, 7, HighlightColor{0.1, 0.3, 0.8, 1});
  side.intraLineRanges = {CharacterRange{3, 4}};
  side.isAnchorable = true;
  return side;
}

// A row view with the style it is painted in. The style is handed over at each paint, so a test
// can change either one between two paints of the same row.
struct Row {
  AlignmentRowView view;
  DiffTextStyle style = DiffTextStyle::make(Appearance::light);

  Row() {
    (void)view.configure(3, addedSide(), DiffSide::new_, DiffRenderMode::unified, false, {});
    (void)view.setSize(QSizeF(420, 22));
  }
};

/// The rows drawn into an image of the canvas, each at its origin: directly, or from pictures.
QImage drawn(const std::vector<std::pair<Row*, QPointF>>& rows, bool fromPictures, qreal ratio = 1,
             QImage::Format format = QImage::Format_RGB32) {
  // The size is in device pixels, while the painter works in logical ones once the ratio is set.
  // At ratio 2 the image is 960 by 160 pixels and the 480 by 80 fill below still covers it all.
  QImage image(QSize(480, 80) * ratio, format);
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  // A new QImage holds arbitrary memory. Without this fill, pixels no row touches could differ
  // between two images that are compared.
  painter.fillRect(QRectF(0, 0, 480, 80), rows.front().first->style.colors.canvas);
  for (const auto& [row, origin] : rows) {
    painter.save();
    painter.translate(origin);
    if (fromPictures) {
      // The return value tells whether a picture was drawn. Checking it here keeps a refused
      // picture from passing unnoticed in tests that only compare images.
      EXPECT_TRUE(row->view.paintPicture(painter, row->style));
    } else {
      row->view.paint(painter, row->style);
    }
    painter.restore();
  }
  return image;
}

// One row alone. At the default origin the 420 by 22 row lies wholly inside the 480 by 80 image,
// with canvas around it, so drawing outside the row's bounds shows up too.
QImage drawn(Row& row, bool fromPictures, QPointF origin = QPointF(10, 7)) {
  return drawn({{&row, origin}}, fromPictures);
}

struct PlaceCase {
  const char* name;
  QPointF origin;
  qreal ratio;
  QImage::Format format;
};

using RowPicturePlaceTest = testing::WidgetTestWithParam<PlaceCase>;

TEST_P(RowPicturePlaceTest, APictureDrawsThePixelsOfTheRowAndItsNeighbour) {
  const PlaceCase& c = GetParam();
  Row upper;
  Row lower;
  (void)lower.view.configure(4, addedSide("+  }"), DiffSide::new_, DiffRenderMode::unified, true, {});
  (void)lower.view.setSize(QSizeF(420.5, 22));
  const QPointF below = c.origin + QPointF(0, 22);
  // Drawn directly first, before either row has been asked for a picture, so the expected pixels
  // owe nothing to one.
  const QImage direct = drawn({{&upper, c.origin}, {&lower, below}}, false, c.ratio, c.format);
  EXPECT_EQ(drawn({{&upper, c.origin}, {&lower, below}}, true, c.ratio, c.format), direct);
  // Drawn again from the pictures kept.
  EXPECT_TRUE(upper.view.holdsPicture());
  EXPECT_EQ(drawn({{&upper, c.origin}, {&lower, below}}, true, c.ratio, c.format), direct);
}

// The places differ in the fraction left over in device pixels. At ratio 2 an x of 10.5 falls on
// whole pixel 21, while at ratio 1 an x of 10.25 leaves a quarter. The formats vary with them,
// since a picture has to blend alike into opaque and premultiplied images.
INSTANTIATE_TEST_SUITE_P(
    Places, RowPicturePlaceTest,
    ::testing::Values(PlaceCase{"whole", QPointF(0, 0), 1, QImage::Format_RGB32},
                      PlaceCase{"halfPixelRight", QPointF(29.5, 3), 1, QImage::Format_RGB32},
                      PlaceCase{"quarterPixels", QPointF(10.25, 3.75), 1, QImage::Format_ARGB32_Premultiplied},
                      PlaceCase{"threeQuarterPixels", QPointF(3.75, 1.5), 1, QImage::Format_RGBA8888_Premultiplied},
                      PlaceCase{"doubleRatio", QPointF(10.5, 4), 2, QImage::Format_ARGB32_Premultiplied}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// The change is applied to a row that already holds a picture, and may alter its view or its
// style.
struct ChangeCase {
  const char* name;
  std::function<void(Row&)> change;
};

using RowPictureChangeTest = testing::WidgetTestWithParam<ChangeCase>;

TEST_P(RowPictureChangeTest, APictureIsDrawnAgainWhenWhatTheRowDrawsChanges) {
  Row row;
  const QImage before = drawn(row, true);
  // Without a picture kept from before the change, the last comparison could not catch a stale
  // one.
  ASSERT_TRUE(row.view.holdsPicture());
  GetParam().change(row);
  const QImage direct = drawn(row, false);
  // Guards the case itself: if the change altered no pixel, a stale picture would equal the direct
  // drawing and the test would pass without proving anything.
  ASSERT_NE(direct, before) << "the change draws other pixels";
  EXPECT_EQ(drawn(row, true), direct);
}

// Passes the row's own index, selection and selected ranges back in, so that the new side is the
// only thing that differs from the earlier configuration.
void reconfigure(Row& row, const AlignmentRow::Side& side, DiffRenderMode mode = DiffRenderMode::unified) {
  (void)row.view.configure(row.view.rowIndex(), side, DiffSide::new_, mode, row.view.isSelected(),
                           row.view.selectedBodyRanges());
}

// The changes arrive by three routes: configure with another side, a setter on the view, or a
// style edited outside the view. The view gets no call for the last, so it can notice it only when
// it is painted.
INSTANTIATE_TEST_SUITE_P(
    Changes, RowPictureChangeTest,
    ::testing::Values(
        ChangeCase{"text", [](Row& r) { reconfigure(r, addedSide("+  long total = compute(other, 5);")); }},
        ChangeCase{"syntaxColour",
                   [](Row& r) {
                     auto side = addedSide();
                     // Colours "long" again over its first colour. The text stays equal, so
                     // comparing the text alone would miss this change.
                     side.body.setHighlightForegroundColor(3, 4, HighlightColor{0.9, 0.5, 0.0, 1});
                     reconfigure(r, side);
                   }},
        ChangeCase{"kind",
                   [](Row& r) {
                     auto side = addedSide();
                     side.kind = Kind::context;
                     side.oldLine = 12;
                     reconfigure(r, side);
                   }},
        ChangeCase{"lineNumber",
                   [](Row& r) {
                     auto side = addedSide();
                     side.newLine = 13;
                     reconfigure(r, side);
                   }},
        ChangeCase{"commentMarker",
                   [](Row& r) {
                     auto side = addedSide();
                     side.hasGutterMarker = true;
                     reconfigure(r, side);
                   }},
        ChangeCase{"appearance", [](Row& r) { r.style = DiffTextStyle::make(Appearance::dark); }},
        ChangeCase{"colour", [](Row& r) { r.style.colors.addedRow = QColor(200, 40, 40, 90); }},
        ChangeCase{"font", [](Row& r) { r.style.fonts.body = codeFont(15); }},
        ChangeCase{"rowSelection", [](Row& r) { (void)r.view.setSelected(true); }},
        ChangeCase{"textSelection", [](Row& r) { (void)r.view.setSelectedBodyRanges({CharacterRange{5, 9}}); }},
        ChangeCase{"hover", [](Row& r) { (void)r.view.setHovered(true); }},
        ChangeCase{"width", [](Row& r) { (void)r.view.setSize(QSizeF(380, 22)); }},
        ChangeCase{"widthWithinAStep", [](Row& r) { (void)r.view.setSize(QSizeF(418.5, 22)); }},
        ChangeCase{"height", [](Row& r) { (void)r.view.setSize(QSizeF(420, 30)); }},
        ChangeCase{"side", [](Row& r) {
                     auto side = addedSide();
                     side.kind = Kind::removed;
                     side.oldLine = 40;
                     (void)r.view.configure(r.view.rowIndex(), side, DiffSide::old, DiffRenderMode::split, false, {});
                   }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

class RowPictureTest : public testing::WidgetTest {};

TEST_F(RowPictureTest, TextTallerThanItsRowIsDrawnDirectlyNotCutOffByAPicture) {
  Row row;
  // Wrapped onto two lines in a row one line high.
  (void)row.view.setSize(QSizeF(260, 22));
  // Left unfilled, because this test looks at the return value and the picture kept, and at no
  // pixels.
  QImage image(480, 80, QImage::Format_RGB32);
  QPainter painter(&image);
  EXPECT_FALSE(row.view.paintPicture(painter, row.style));
  EXPECT_FALSE(row.view.holdsPicture());
}

TEST_F(RowPictureTest, APictureDrawnAtOneFractionIsDrawnAgainAtAnother) {
  Row row;
  (void)drawn(row, true, QPointF(10, 7));
  // The row still holds the picture made at x = 10. Reusing it at 10.5 would put the glyphs half a
  // pixel off from where direct drawing puts them.
  EXPECT_EQ(drawn(row, true, QPointF(10.5, 7)), drawn(row, false, QPointF(10.5, 7)));
}

/// A shown view of a 400-line file changed throughout.
class RowPictureViewTest : public testing::WidgetTest {
 protected:
  static constexpr int kWidth = 721;
  static constexpr int kHeight = 420;

  RowPictureViewTest() {
    for (int i = 1; i <= 400; ++i) {
      head.push_back("  value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");");
      marked.push_back((i % 3 == 0 ? "+" : " ") + head.back());
    }
  }

  std::unique_ptr<RowLayoutView> shown(DiffRenderMode mode, Appearance appearance = Appearance::light) {
    // Hovering changes what a row draws, so the pointer is moved away before the view shows.
    // Otherwise a row beneath it could differ between two frames.
    QCursor::setPos(QPoint(-1000, -1000));
    auto v = std::make_unique<RowLayoutView>(
        DiffItemRenderer::render(fileOf({hunkAt(1, 1, marked)}), head, nullptr, {}, nullptr, mode), mode, appearance);
    v->resize(kWidth, kHeight);
    v->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(v.get()));
    idle(*v);
    return v;
  }

  // The work done in idle time runs from the event loop, so events are processed until the view
  // reports none left. A view that does not settle fails the expectation.
  static void idle(RowLayoutView& v) {
    EXPECT_TRUE(testing::eventually([&] {
      QCoreApplication::processEvents();
      return !v.isShapingAhead();
    }));
  }

  static QImage frame(RowLayoutView& v) {
    QImage image(v.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    v.render(&painter);
    return image;
  }

  // The row sides between two document offsets, with whether each holds a picture.
  static std::vector<std::pair<std::int64_t, bool>> sides(const RowLayoutView& v, double top, double bottom) {
    std::vector<std::pair<std::int64_t, bool>> rows;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(v.items().items.size()); ++i) {
      // Rows that only touch the range are left out: with top at 220, a 22-high row at 198 ends at
      // 220 and is skipped.
      if (v.itemOffset(i) + v.itemHeight(i) <= top || v.itemOffset(i) >= bottom) continue;
      for (const DiffSide side : {DiffSide::old, DiffSide::new_}) {
        // Sides without a view are not listed, so a caller that expects pictures must also check
        // that the list is long enough.
        if (const AlignmentRowView* row = v.lineViewAt(i, side)) rows.emplace_back(i, row->holdsPicture());
      }
    }
    return rows;
  }

  std::vector<std::string> head;
  std::vector<std::string> marked;
};

TEST_F(RowPictureViewTest, OnceScrolledTheNextPageHasPicturesBeforeItScrollsInAndRowsFartherAwayHaveNone) {
  for (const DiffRenderMode mode : {DiffRenderMode::unified, DiffRenderMode::split}) {
    SCOPED_TRACE(mode == DiffRenderMode::split ? "split" : "unified");
    auto v = shown(mode);
    QScrollBar* bar = v->verticalScrollBar();
    (void)frame(*v);
    idle(*v);
    // A document opened and not scrolled keeps no pictures.
    EXPECT_EQ(v->counters().pictureBytes, 0U);
    // One step is enough to count as scrolled; the idle time after the next frame then makes
    // pictures.
    bar->setValue(bar->singleStep());
    (void)frame(*v);
    idle(*v);
    EXPECT_GT(v->counters().pictureBytes, 0U);
    for (const int pages : {1, 1, 1}) {
      bar->setValue(bar->value() + pages * bar->pageStep());
      const double top = v->scrollOffset();
      // Read after the scroll but before the frame that paints it, so these pictures come from the
      // idle time of the round before and not from painting.
      const auto rows = sides(*v, top, top + v->viewport()->height());
      EXPECT_GT(rows.size(), 10U);
      for (const auto& [index, pictured] : rows) EXPECT_TRUE(pictured) << "row " << index;
      (void)frame(*v);
      idle(*v);
    }
    // Above the viewport (the scroll ran down) no row keeps a picture.
    const double top = v->scrollOffset();
    // Rows are 22 pt high: these are wholly outside the viewport and the page below it.
    for (const auto& [index, pictured] : sides(*v, 0, top - 30)) EXPECT_FALSE(pictured) << "row " << index;
    // One viewport height for the rows on screen, one for the page kept ready, and 30 more to
    // clear a row crossing the edge. With a viewport 400 high, the check starts 830 below the top.
    for (const auto& [index, pictured] : sides(*v, top + 2 * v->viewport()->height() + 30, 1e9)) {
      EXPECT_FALSE(pictured) << "row " << index;
    }
  }
}

TEST_F(RowPictureViewTest, AViewThatWentThroughChangesLooksLikeANewViewInTheSameState) {
  for (const DiffRenderMode mode : {DiffRenderMode::unified, DiffRenderMode::split}) {
    SCOPED_TRACE(mode == DiffRenderMode::split ? "split" : "unified");
    auto changed = shown(mode);
    QScrollBar* bar = changed->verticalScrollBar();
    bar->setValue(bar->pageStep());
    (void)frame(*changed);
    idle(*changed);
    // Looked up by line number, because selection takes item indices. Both views render the same
    // lines in the same mode, so the index also fits the fresh view below.
    const std::int64_t selected = changed->items().itemIndexByNewLine.at(30);
    changed->setSelectedRowIndices({selected});
    (void)frame(*changed);
    changed->setAppearance(Appearance::dark);
    (void)frame(*changed);
    changed->resize(kWidth - 60, kHeight);
    idle(*changed);
    (void)frame(*changed);
    // A third of a page leaves part of the rows drawn before on screen, next to rows that scroll
    // in under the new appearance and width.
    bar->setValue(bar->value() + bar->pageStep() / 3);
    idle(*changed);

    auto fresh = shown(mode, Appearance::dark);
    // Resized and settled before it is scrolled, so that the scroll value is applied to the layout
    // of the final width, as in the changed view.
    fresh->resize(kWidth - 60, kHeight);
    idle(*fresh);
    fresh->verticalScrollBar()->setValue(bar->value());
    fresh->setSelectedRowIndices({selected});
    idle(*fresh);
    // At different offsets the frames would differ for a reason that has nothing to do with
    // pictures, so the test stops here.
    ASSERT_EQ(fresh->scrollOffset(), changed->scrollOffset());
    EXPECT_EQ(frame(*changed), frame(*fresh));
  }
}

/// A plain scroll bar and a picture scroll bar, set alike.
struct Bars {
  QScrollBar plain{Qt::Vertical};
  PictureScrollBar pictured{Qt::Vertical};

  // The range is far longer than the bar: 2,000,000 values over at most 400 pixels make a slider
  // pixel worth 5,000 values or more. The tests rely on this to move the value without moving the
  // slider.
  Bars() {
    for (QScrollBar* bar : {&plain, static_cast<QScrollBar*>(&pictured)}) {
      bar->resize(14, 400);
      bar->setRange(0, 2'000'000);
      bar->setPageStep(900);
      bar->setSingleStep(20);
    }
  }
  // Changes go through here so that the two bars stay in the same state; one made to a single bar
  // would make their images differ.
  void apply(const std::function<void(QScrollBar&)>& change) {
    change(plain);
    change(pictured);
  }
  static QImage image(QScrollBar& bar) {
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    // A known colour under both bars: pixels a bar leaves unpainted then compare equal instead of
    // holding arbitrary memory.
    image.fill(QColor(30, 160, 90));
    QPainter painter(&image);
    bar.render(&painter);
    return image;
  }
};

class PictureScrollBarTest : public testing::WidgetTest {};

TEST_F(PictureScrollBarTest, ThePictureDrawsWhatTheStyleDrawsAsTheSliderMovesAndTheBarChanges) {
  Bars bars;
  // Each call paints the picture bar once, so the counts and flags read after it include that
  // paint.
  const auto same = [&](const char* what) {
    EXPECT_EQ(Bars::image(bars.pictured), Bars::image(bars.plain)) << what;
  };
  bars.apply([](QScrollBar& b) { b.setValue(1000); });
  same("near the top");
  ASSERT_TRUE(bars.pictured.paintedFromPicture()) << "the style's bar is opaque, so its picture is used";
  const int drawnAtTop = bars.pictured.pictureCount();
  // The 900 values from 1,000 are less than a fifth of a pixel at 5,000 or more values to the
  // pixel.
  bars.apply([](QScrollBar& b) { b.setValue(1900); });
  same("a page down, the slider within its pixel");
  EXPECT_EQ(bars.pictured.pictureCount(), drawnAtTop) << "a move within a pixel keeps the picture";
  for (const int value : {40'000, 80'000, 500'000, 1'999'000}) {
    bars.apply([value](QScrollBar& b) { b.setValue(value); });
    same(("at " + std::to_string(value)).c_str());
  }
  // Both ends, then the middle. Going from the maximum straight to 0 moves the slider over the
  // whole track in one step.
  for (const int value : {2'000'000, 0, 1'000'000}) {
    bars.apply([value](QScrollBar& b) { b.setValue(value); });
    same(("at " + std::to_string(value)).c_str());
  }
  const int drawn = bars.pictured.pictureCount();
  same("drawn again unchanged");
  EXPECT_EQ(bars.pictured.pictureCount(), drawn) << "an unchanged bar keeps its picture";
  // Drawn ahead for a value a few pixels on, then taken by the paint at that value.
  bars.pictured.prepareAt(1'100'000);
  // Read before the value changes, so the one additional picture can only come from prepareAt. Had
  // the paint below drawn its own, the count would rise once more.
  const int ahead = bars.pictured.pictureCount();
  EXPECT_EQ(ahead, drawn + 1);
  bars.apply([](QScrollBar& b) { b.setValue(1'100'000); });
  same("at the value drawn ahead");
  EXPECT_EQ(bars.pictured.pictureCount(), ahead) << "the paint took the picture drawn ahead";
  EXPECT_TRUE(bars.pictured.paintedFromPicture());
  // The value of 1,100,000 is clamped to 3,000, which leaves the slider at the end. It also grows,
  // as a page of 900 is now 900 / 3,900 of the whole, about 23 percent.
  bars.apply([](QScrollBar& b) { b.setRange(0, 3000); });
  same("a shorter document, a longer slider");
  bars.apply([](QScrollBar& b) { b.setValue(1500); });
  same("the longer slider moved");
  // The value is clamped to 0 and there is no distance left for a slider to travel.
  bars.apply([](QScrollBar& b) { b.setRange(0, 0); });
  same("nothing to scroll");
  // The range has to come first: with the range still 0 to 0, the value would be clamped to 0.
  bars.apply([](QScrollBar& b) { b.setRange(0, 2'000'000); b.setValue(700'000); });
  same("back to the long document");
  bars.apply([](QScrollBar& b) {
    // Value, range and size stay as they are here, so only the palette can tell the bar that its
    // picture is out of date.
    QPalette palette = b.palette();
    palette.setColor(QPalette::Button, QColor(200, 60, 60));
    palette.setColor(QPalette::Window, QColor(20, 20, 90));
    b.setPalette(palette);
  });
  same("another palette");
  bars.apply([](QScrollBar& b) { b.resize(16, 300); });
  same("another size");
  // Disabled widgets draw with another colour group of the palette, so the enabled bar's picture
  // no longer fits.
  bars.apply([](QScrollBar& b) { b.setEnabled(false); });
  same("disabled");
}

/// A style whose scroll bars leave the background showing around a slider of their own.
class SeeThroughBarStyle : public QProxyStyle {
 public:
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    // Other controls keep the look of the base style; only scroll bars are replaced.
    if (control != CC_ScrollBar) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // The rectangle comes from the base style, so the slider still follows the value. Nothing else
    // is painted, which leaves the groove to whatever lies behind the bar.
    painter->fillRect(subControlRect(control, option, SC_ScrollBarSlider, widget), QColor(120, 120, 120));
  }
};

TEST_F(PictureScrollBarTest, ABarTheBackgroundShowsThroughIsDrawnByTheStyleWhereverItsSliderStands) {
  // Declared before the bars so that it outlives them: setStyle does not take ownership, and the
  // bars are destroyed first.
  SeeThroughBarStyle style;
  Bars bars;
  bars.apply([&](QScrollBar& b) { b.setStyle(&style); });
  for (const int value : {1000, 500'000, 1'999'000}) {
    bars.apply([value](QScrollBar& b) { b.setValue(value); });
    EXPECT_EQ(Bars::image(bars.pictured), Bars::image(bars.plain)) << "at " << value;
    // Read after the comparison above, whose rendering is the paint it reports on.
    EXPECT_FALSE(bars.pictured.paintedFromPicture()) << "at " << value;
  }
  // Asks for a picture ahead of the move, as in the opaque case. The paint at that value must
  // still go to the style.
  bars.pictured.prepareAt(1'200'000);
  bars.apply([](QScrollBar& b) { b.setValue(1'200'000); });
  EXPECT_EQ(Bars::image(bars.pictured), Bars::image(bars.plain));
  EXPECT_FALSE(bars.pictured.paintedFromPicture()) << "nothing drawn ahead for it is used";
}

}  // namespace row_picture_tests
}  // namespace quorvex
