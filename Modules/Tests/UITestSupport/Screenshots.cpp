/*
 * Renders a widget to PNG files, one per appearance, and fails the running test when the picture
 * cannot be written or cuts a widget. saveScreenshots runs saveScreenshot for light and then for
 * dark; each run switches the shared AppearanceSource, lets the widget settle, grabs it and checks
 * it. ScreenshotStage reads the same source when it paints, so its backdrop follows the appearance
 * being pictured.
 */
#include "UITestSupport/Screenshots.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/Palette.h"
#include "UITestSupport/LayoutChecks.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvex::testing {

namespace {

std::string_view appearanceName(Appearance appearance) {
  switch (appearance) {
    case Appearance::light:
      return "light";
    case Appearance::dark:
      return "dark";
  }
  // Reached only by a value outside the enumeration.
  return "light";
}

}  // namespace

std::filesystem::path screenshotPath(std::string_view screen, std::string_view state, Appearance appearance) {
  const char* build = std::getenv("QUORVEX_BUILD_DIR");
  // An unset and an empty variable both fall back to the compiled-in folder.
  std::filesystem::path folder = build && *build ? build : QUORVEX_TEST_BUILD_DIR;
  std::string file(screen);
  file += '-';
  file += state;
  file += '-';
  file += appearanceName(appearance);
  file += ".png";
  return folder / "screenshots" / file;
}

std::filesystem::path saveScreenshot(QWidget& widget, std::string_view screen, std::string_view state,
                                     Appearance appearance) {
  // The setting stays changed after the return; saveScreenshots is what puts the earlier one back.
  AppearanceSource::shared().setSetting(appearance == Appearance::dark ? AppearanceSource::Setting::dark
                                                                       : AppearanceSource::Setting::light);
  QCoreApplication::processEvents();
  const std::filesystem::path path = screenshotPath(screen, state, appearance);
  // With an error code a failure is reported rather than thrown, and a folder that already exists
  // is no error.
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  EXPECT_FALSE(error) << "cannot create " << path.parent_path() << ": " << error.message();
  // The picture shows the state it is named for: once its fades and slides have ended and its layouts
  // have settled (a layout run can ask for its parent's a turn later). A widget not shown is laid out by
  // the grab itself.
  if (widget.isVisible()) {
    EXPECT_TRUE(animationsEnd(widget)) << path.filename() << ": an animation runs on";
    (void)layoutsSettleUnclipped(widget);
  }
  const QPixmap picture = widget.grab();
  EXPECT_FALSE(picture.isNull()) << "nothing to grab for " << path;
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG")) << "cannot write " << path;
  // Checked after the grab, since a widget never shown has its layout only from then on.
  const std::vector<std::string> clipped = clippedWidgets(widget);
  if (!clipped.empty()) {
    std::string lines;
    for (const std::string& line : clipped) lines += "\n  " + line;
    ADD_FAILURE() << "the picture " << path.filename() << " cuts " << clipped.size() << " widget(s):" << lines;
  }
  return path;
}

void saveScreenshots(QWidget& widget, std::string_view screen, std::string_view state) {
  // Read before the first picture, because both calls overwrite the setting.
  const AppearanceSource::Setting chosen = AppearanceSource::shared().setting();
  saveScreenshot(widget, screen, state, Appearance::light);
  saveScreenshot(widget, screen, state, Appearance::dark);
  AppearanceSource::shared().setSetting(chosen);
}

ScreenshotStage::ScreenshotStage(std::initializer_list<QWidget*> rows, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  // The layout holds the stage at its size hint, so it follows its rows and a resize cannot
  // stretch it. Rows 30 and 20 high make it 16 + 30 + 12 + 20 + 16 = 94 high.
  column->setSizeConstraint(QLayout::SetFixedSize);
  for (QWidget* row : rows) {
    column->addWidget(row, 0, Qt::AlignLeft);
  }
  adjustSize();
}

ScreenshotStage::ScreenshotStage(std::initializer_list<std::initializer_list<QWidget*>> rows, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->setSizeConstraint(QLayout::SetFixedSize);
  for (const auto& widgets : rows) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (QWidget* widget : widgets) {
      row->addWidget(widget, 0, Qt::AlignVCenter);
    }
    // Takes the spare width, so a row shorter than the widest one stays packed to the left.
    row->addStretch(1);
    column->addLayout(row);
  }
  adjustSize();
}

void ScreenshotStage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The appearance is asked for at each paint and not kept, so one stage serves both pictures.
  painter.fillRect(rect(), toQColor(Palette::standard().canvas, AppearanceSource::shared().appearance()));
}

}  // namespace quorvex::testing
