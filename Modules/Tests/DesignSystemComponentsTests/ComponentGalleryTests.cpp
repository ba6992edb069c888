// Every shared component in each of its states on one page, light and dark.
//
// One row per component state: add a component by adding a row to `galleryRows()`.
#include "DesignSystemComponents/AuthorAvatar.h"
#include "DesignSystemComponents/AvatarStack.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/IconBadge.h"
#include "DesignSystemComponents/IconTag.h"
#include "DesignSystemComponents/RelationCue.h"
#include "DesignSystemComponents/RepoTile.h"
#include "DesignSystemComponents/SeverityDot.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/ToneChip.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/ResizableSplit.h"
#include "PlatformFoundation/SettingsStore.h"
#include "InkLabel.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quorvex {
namespace component_gallery_tests {

using namespace std::chrono_literals;

// Builds one page from a table of captions and widget factories and saves a picture of it in each
// appearance. `galleryRows()` holds the table, with small helpers making the widgets that need
// sizing, grouping or a click first. `GalleryPage` runs each factory once and places caption and
// widget side by side in a grid. The test then shows the stage, waits for animations, moves the
// scroll bars and takes the pictures, in that order.
struct GalleryRow {
  const char* caption;
  // Must return a new widget on each call: the grid makes it a child of the page, which deletes it
  // along with itself.
  std::function<QWidget*()> make;
};

// Created on the first call and kept until the program ends, so the reference given to the split
// stays valid however long the widget lives.
SettingsStore& gallerySettings() {
  static const std::unique_ptr<SettingsStore> store = makeSettingsStoreMemory();
  return *store;
}

// Clicks before the button is placed on the page, so it is already confirming a copy when the page
// is first shown. The click runs the real copy, so it also replaces the clipboard's text.
QWidget* flashed(CopyButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  return button;
}

QWidget* scrolledList() {
  auto* scroll = new QScrollArea;
  scroll->setFixedSize(260, 110);
  scroll->setFrameShape(QFrame::NoFrame);
  // Neither the viewport nor the content fills its background, so the page's own shows through.
  // The content's flag can be cleared only after setWidget, which sets it.
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  // The rows must overflow the viewport by at least 81 pixels. A scroll bar clamps its value to
  // its range, so with less content the test's positions 80 and 81 could become the same one.
  for (int i = 0; i < 20; ++i) {
    column->addWidget(new testing::InkLabel(QString("Row %1").arg(i + 1)));
  }
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turned it on
  overlayScrollers(content);
  return scroll;
}

QWidget* split() {
  auto* view = new ResizableSplit(gallerySettings(), "Gallery.splitWidth", {120, 80, 200, 100}, new testing::InkLabel("Sidebar"),
                                  new testing::InkLabel("Content"));
  // The grid cell is aligned, and an aligned widget is kept at its hinted size instead of being
  // stretched, so the split gets a definite size here.
  view->setFixedSize(360, 60);
  return view;
}

QWidget* markdown(const char* text) {
  auto* view = new MarkdownText(QString(text), 13);
  view->setFixedWidth(420);
  // The height is worked out for the width fixed just above; the two numbers must change together,
  // or the text is cut off or leaves a gap.
  view->setFixedHeight(view->heightForWidth(420));
  return view;
}

/// Widgets side by side, as one gallery cell.
QWidget* row(std::initializer_list<QWidget*> widgets) {
  auto* cell = new QWidget;
  auto* layout = new QHBoxLayout(cell);
  // Without margins a grouped cell starts at the same left edge as a cell holding a single widget.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (auto* widget : widgets) layout->addWidget(widget);
  // Takes up spare width at the end, so the widgets stay together on the left.
  layout->addStretch();
  return cell;
}

/// Buttons carry no padding of their own; a screen gives its label some.
QWidget* padded(QWidget* button) {
  button->setContentsMargins(12, 5, 12, 5);
  return button;
}

QWidget* avatarStack() {
  auto* stack = new AvatarStack(22);
  for (const auto& tone : {ChipTone::blue(), ChipTone::green(), ChipTone::orange()})
    stack->addAvatar(new BrandAvatar(tone.dot, std::nullopt, BrandAvatar::Size::m()));
  return stack;
}

QWidget* card() {
  auto* surface = new CardSurface();
  auto* layout = new QVBoxLayout(surface);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->addWidget(new testing::InkLabel("Card surface"));
  return surface;
}

const std::vector<GalleryRow>& galleryRows() {
  // Built once, and it holds factories rather than widgets, so asking for the row count creates
  // nothing.
  static const std::vector<GalleryRow> rows = {
      {"Author avatars", [] { return row({new AuthorAvatar("Ada Lovelace", std::nullopt, 24), new AuthorAvatar("grace", QString("g@x"), 24)}); }},
      {"Brand avatar, avatar stack", [] { return row({new BrandAvatar(ChipTone::indigo().dot, std::nullopt, BrandAvatar::Size::l()), avatarStack()}); }},
      {"Icon badge", [] { return row({new IconBadge("sparkles", 24, 6), new IconBadge("doc.text", 24, 6)}); }},
      {"Card surface", [] { return card(); }},
      {"Fill buttons", [] { return row({padded(new BorderedFillButton("Cancel")), padded(new PrimaryFillButton("Start review"))}); }},
      {"Icon tags", [] { return row({new IconTag("exclamationmark.triangle", "Bug", ChipTone::red()), new IconTag("questionmark.circle", "Question", std::nullopt)}); }},
      {"Tone chips", [] { return row({new ToneChip(ChipTone::blue().withLabel("Suggestion")), new ToneChip(ChipTone::amber().withLabel("Warning")), new ToneChip(ChipTone::green().withLabel("Ready"))}); }},
      {"Severity dots", [] { return row({new SeverityDot(SeverityTone::error, SeverityDot::Size::body()), new SeverityDot(SeverityTone::warning, SeverityDot::Size::body()), new SeverityDot(SeverityTone::suggestion, SeverityDot::Size::body()), new SeverityDot(SeverityTone::info, SeverityDot::Size::body())}); }},
      {"Relation cue", [] { return new RelationCue("Answers a comment"); }},
      {"Repository tiles", [] { return row({new RepoTile(RepoTile::Glyph::text("quorvex"), Palette::standard().accent, Palette::standard().canvas, 32, 8), new RepoTile(RepoTile::Glyph::symbol("folder"), Palette::standard().success, Palette::standard().canvas, 32, 8)}); }},
      {"Copy button, icon", [] { return new CopyButton(CopyButton::Style::icon(), "Copy", [] { return QString("x"); }, 60s); }},
      {"Copy button, icon, copied",
       [] { return flashed(new CopyButton(CopyButton::Style::icon(), "Copy", [] { return QString("x"); }, 60s)); }},
      {"Copy button, labelled",
       [] { return new CopyButton(CopyButton::Style::labeled("Copy as Markdown"), "Copy", [] { return QString("x"); }, 60s); }},
      {"Copy button, labelled, copied",
       [] {
         // The 60-second confirmation must outlast the wait and both pictures; if it ran out
         // earlier, the button would be drawn in its resting look.
         return flashed(new CopyButton(CopyButton::Style::labeled("Copy as Markdown"), "Copy", [] { return QString("x"); }, 60s));
       }},
      {"Markdown text", [] { return markdown("## Summary\n\nTwo **issues** and a `nit`; see [docs](https://example.com)."); }},
      {"Markdown text, code and quote", [] { return markdown("> Quoted remark.\n\n```\nlet x = 1\n```"); }},
      {"Markdown text, untrusted", [] { return markdown("[blocked](javascript:x()) <b>raw html</b> ![alt text](http://t.example/p.png)"); }},
      {"Resizable split", [] { return split(); }},
      {"Overlay scrollers, scrolled", [] { return scrolledList(); }},
  };
  return rows;
}

class GalleryPage : public QWidget {
 public:
  GalleryPage() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // Hides the `row()` helper inside this constructor.
    int row = 0;
    for (const GalleryRow& entry : galleryRows()) {
      auto* caption = new testing::InkLabel(QString::fromUtf8(entry.caption), Palette::Role::textSecondary, 11);
      grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignTop);
      // Top alignment keeps a one-line caption level with the top of a taller widget such as the
      // scrolled list.
      grid->addWidget(entry.make(), row, 1, Qt::AlignLeft | Qt::AlignTop);
      ++row;
    }
  }
};

class ComponentGalleryTest : public testing::WidgetTest {};

TEST_F(ComponentGalleryTest, DrawsEveryComponentState) {
  auto* page = new GalleryPage;
  testing::ScreenshotStage stage({page});
  // Each table row adds exactly two grid items, its caption and its widget.
  EXPECT_EQ(static_cast<std::size_t>(page->layout()->count()), 2 * galleryRows().size());
  stage.show();
  QTest::qWait(200);  // confirmations have eased in
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    // Scroll just before each picture, so the overlay scroller is showing in both.
    for (QScrollArea* scroll : page->findChildren<QScrollArea*>()) {
      // The two values differ because setting a scroll bar to the value it already has signals no
      // change, and the second picture would then have no fresh scroll. The one-pixel difference
      // leaves the two pictures practically alike.
      scroll->verticalScrollBar()->setValue(appearance == Appearance::light ? 80 : 81);
    }
    testing::saveScreenshot(stage, "ComponentGallery", "all", appearance);
  }
}

}  // namespace
}  // namespace quorvex
