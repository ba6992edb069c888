// The exported file's path is shown whole where the card has room for it, also when the progress bar
// that stood beside it while exporting has gone; only a card too narrow for it shortens it.
#include "FeaturesSettings/DiagnosticsSettingsView.h"

#include "SettingsTestFixtures.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <latch>

namespace quorvex {
namespace diagnostics_path_tests {

class DiagnosticsPathTest : public testing::WidgetTest {};

TEST_F(DiagnosticsPathTest, TheExportedPathIsWholeWhereTheCardHasRoom) {
  TemporaryDirectory folder;
  const auto file = folder.path() / "quorvex-diagnostics-20261216-070000.txt";
  std::latch release(1);
  DiagnosticsSettingsModel model(
      [&] {
        release.wait();
        std::ofstream(file) << "Quorvex Diagnostics\n";
        return file;
      },
      [](const std::filesystem::path&) {}, QtMainQueue::shared());
  DiagnosticsSettingsView view(model);
  const QString full = "Exported to " + QString::fromStdString(file.string());
  view.resize(800, 240);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  // Room for the whole line beside nothing, not beside the progress bar that shows while exporting.
  const int around = view.width() - view.statusLabel()->width();
  const int wide = view.statusLabel()->fontMetrics().horizontalAdvance(full) + around + 20;
  view.resize(wide, 240);
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  bool done = false;
  model.exportLogs([&] { done = true; });
  ASSERT_TRUE(testing::waitFor([&] { return view.statusLabel()->text() == "Collecting logs\u2026"; }));
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QApplication::processEvents();
  release.count_down();
  ASSERT_TRUE(testing::waitFor([&] { return done; }));
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  EXPECT_EQ(view.statusLabel()->text(), full);

  view.resize(320, 240);
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  const QString shortened = view.statusLabel()->text();
  EXPECT_TRUE(shortened.contains(QChar(0x2026))) << shortened.toStdString();
  EXPECT_LE(view.statusLabel()->fontMetrics().horizontalAdvance(shortened), view.statusLabel()->width());
  view.resize(wide, 240);
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  EXPECT_EQ(view.statusLabel()->text(), full);
}

}  // namespace diagnostics_path_tests
}  // namespace quorvex
