/*
 * Gives the tests one shared QApplication, created by the suite set-up before a test body can
 * build a widget, and puts the shared appearance to light around each test.
 */
#include "UITestSupport/WidgetTest.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/ApplicationPalette.h"

#include <QApplication>
#include <QEvent>

namespace quorvex::testing {

QApplication& widgetTestApplication() {
  // QApplication refers to these for as long as it lives, so they are static.
  static int argc = 1;
  static char name[] = "QuorvexWidgetTests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: widgets and fonts cached in statics of the code under test outlive the tests.
  static QApplication* application = [] {
    auto* made = new QApplication(argc, argv);
    applyApplicationAppearance();
    return made;
  }();
  return *application;
}

void deliverPostedEvents() {
  // Asked for by type, because processEvents does not deliver deferred deletions.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

void WidgetTest::SetUpTestSuite() { widgetTestApplication(); }

void WidgetTest::SetUp() { AppearanceSource::shared().setSetting(AppearanceSource::Setting::light); }

void WidgetTest::TearDown() { AppearanceSource::shared().setSetting(AppearanceSource::Setting::light); }

}  // namespace quorvex::testing
