// Pictures of widgets for reading (not for comparison): `QWidget::grab()` saved as
// <build folder>/screenshots/<Screen>-<state>-<appearance>.png, where the build folder is the tests'
// QUORVEX_BUILD_DIR environment variable (the configured build folder when it is unset).
//
//   ScreenshotStage stage({&chip, &otherChip});
//   saveScreenshots(stage, "ToneChip", "labels");   // ToneChip-labels-light.png, ToneChip-labels-dark.png
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QWidget>

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace quorvex::testing {

[[nodiscard]] std::filesystem::path screenshotPath(std::string_view screen, std::string_view state,
                                                   Appearance appearance);

/// Sets the shared appearance, waits (bounded) for the widget's animations that end and for its posted
/// layouts to settle, grabs the widget at its current size and saves the picture. A failure to write, and
/// every widget the picture cuts (clippedWidgets), is a test failure naming the picture. Returns the path.
std::filesystem::path saveScreenshot(QWidget& widget, std::string_view screen, std::string_view state,
                                     Appearance appearance);

/// Saves the light and the dark picture, then restores the appearance setting that was chosen before.
void saveScreenshots(QWidget& widget, std::string_view screen, std::string_view state);

/// A canvas-coloured backdrop holding widgets in a column (each row left-aligned at its size hint) with a
/// 16-pixel margin and 12-pixel spacing, sized to fit, so a component is pictured as a screen shows it.
/// The widgets become the stage's children.
class ScreenshotStage : public QWidget {
 public:
  ScreenshotStage(std::initializer_list<QWidget*> rows, QWidget* parent = nullptr);
  /// Rows of several widgets each, laid side by side with 12-pixel spacing.
  ScreenshotStage(std::initializer_list<std::initializer_list<QWidget*>> rows, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvex::testing
