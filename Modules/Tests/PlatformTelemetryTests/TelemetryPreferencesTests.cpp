/*
 * Checks that the telemetry switch reads as off until it is turned on, and that the choice lives
 * in the settings store passed to each call, not in shared state.
 */
#include "PlatformTelemetry/TelemetryPreferences.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport/TemporaryDirectory.h"

namespace quorvex {
namespace telemetry_preferences_tests {

TEST(TelemetryPreferencesTest, OffUntilStoredAndFalseIsKeptNotRemoved) {
  auto settings = makeSettingsStoreMemory();
  EXPECT_FALSE(TelemetryPreferences::isEnabled(*settings));
  TelemetryPreferences::setEnabled(true, *settings);
  EXPECT_TRUE(TelemetryPreferences::isEnabled(*settings));
  TelemetryPreferences::setEnabled(false, *settings);
  EXPECT_FALSE(TelemetryPreferences::isEnabled(*settings));
  // A missing value also reads as disabled, so the raw setting is read to tell a stored false from
  // an absent one.
  EXPECT_EQ(settings->boolValue(TelemetryPreferences::key), false);
}

TEST(TelemetryPreferencesTest, EachStoreHoldsItsOwnValueAcrossReopening) {
  TemporaryDirectory folder;
  const auto file = folder.path() / "settings.json";
  {
    // The first store is destroyed before the file is opened again, so the value must come from
    // disk.
    auto stored = makeSettingsStoreFile(file);
    TelemetryPreferences::setEnabled(true, *stored);
  }
  auto reopened = makeSettingsStoreFile(file);
  auto other = makeSettingsStoreMemory();
  EXPECT_TRUE(TelemetryPreferences::isEnabled(*reopened));
  EXPECT_FALSE(TelemetryPreferences::isEnabled(*other));
}

}  // namespace
}  // namespace quorvex
