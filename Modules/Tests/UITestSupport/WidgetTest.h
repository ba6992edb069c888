// The fixture of widget tests: one QApplication for the whole test binary (made on first use and kept
// until exit, with the app's style and appearance-following palette), the shared appearance set to light before each test, and the chosen appearance restored
// after it. Tests run under the offscreen platform (quorvex_test's QT flag).
#pragma once

#include <gtest/gtest.h>

class QApplication;

namespace quorvex::testing {

/// The test binary's application object, made on first call.
QApplication& widgetTestApplication();

class WidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
};

/// Delivers what is posted to the main thread now, deferred deletions first: what windows and screens
/// just destroyed left behind is done with before their services go.
void deliverPostedEvents();

/// The same fixture for parameterised tests.
template <typename Param>
class WidgetTestWithParam : public WidgetTest, public ::testing::WithParamInterface<Param> {};

}  // namespace quorvex::testing
