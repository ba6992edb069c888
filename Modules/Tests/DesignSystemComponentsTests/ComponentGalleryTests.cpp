// Every shared component in each of its states on one page, light and dark.
//
// One row per component state: add a component by adding a row to `galleryRows()`.
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/ResizableSplit.h"
#include "PlatformFoundation/SettingsStore.h"
#include "InkLabel.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quorvex {
namespace {

using namespace std::chrono_literals;

struct GalleryRow {
  const char* caption;
  std::function<QWidget*()> make;
};

SettingsStore& gallerySettings() {
  static const std::unique_ptr<SettingsStore> store = makeSettingsStoreMemory();
  return *store;
}

QWidget* flashed(CopyButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  return button;
}

QWidget* scrolledList() {
  auto* scroll = new QScrollArea;
  scroll->setFixedSize(260, 110);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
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
  view->setFixedSize(360, 60);
  return view;
}

QWidget* markdown(const char* text) {
  auto* view = new MarkdownText(QString(text), 13);
  view->setFixedWidth(420);
  view->setFixedHeight(view->heightForWidth(420));
  return view;
}

const std::vector<GalleryRow>& galleryRows() {
  static const std::vector<GalleryRow> rows = {
      {"Copy button, icon", [] { return new CopyButton(CopyButton::Style::icon(), "Copy", [] { return QString("x"); }, 60s); }},
      {"Copy button, icon, copied",
       [] { return flashed(new CopyButton(CopyButton::Style::icon(), "Copy", [] { return QString("x"); }, 60s)); }},
      {"Copy button, labelled",
       [] { return new CopyButton(CopyButton::Style::labeled("Copy as Markdown"), "Copy", [] { return QString("x"); }, 60s); }},
      {"Copy button, labelled, copied",
       [] {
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
    int row = 0;
    for (const GalleryRow& entry : galleryRows()) {
      auto* caption = new testing::InkLabel(QString::fromUtf8(entry.caption), Palette::Role::textSecondary, 11);
      grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignTop);
      grid->addWidget(entry.make(), row, 1, Qt::AlignLeft | Qt::AlignTop);
      ++row;
    }
  }
};

class ComponentGalleryTest : public testing::WidgetTest {};

TEST_F(ComponentGalleryTest, DrawsEveryComponentState) {
  auto* page = new GalleryPage;
  testing::ScreenshotStage stage({page});
  EXPECT_EQ(static_cast<std::size_t>(page->layout()->count()), 2 * galleryRows().size());
  stage.show();
  QTest::qWait(200);  // confirmations have eased in
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    // Scroll just before each picture, so the overlay scroller is showing in both.
    for (QScrollArea* scroll : page->findChildren<QScrollArea*>()) {
      scroll->verticalScrollBar()->setValue(appearance == Appearance::light ? 80 : 81);
    }
    testing::saveScreenshot(stage, "ComponentGallery", "all", appearance);
  }
}

}  // namespace
}  // namespace quorvex
