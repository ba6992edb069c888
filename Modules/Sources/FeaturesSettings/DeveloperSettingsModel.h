// The developer pane's switch and its one action. The flag lives in the settings (false when missing);
// the review activity views read it. Only debug builds offer the pane.
#pragma once

#include "PlatformFoundation/SettingsStore.h"

#include <QObject>

#include <functional>
#include <string_view>

namespace quorvex {

class DeveloperSettingsModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view showRawReviewThoughtsKey = "dev.showRawReviewThoughts";

  /// `clearReviewerDefaults` forgets the saved default reviewer selection.
  DeveloperSettingsModel(SettingsStore& settings, std::function<void()> clearReviewerDefaults, QObject* parent = nullptr);

  [[nodiscard]] bool flag(std::string_view key) const;
  /// Stores the value (false is stored, not removed).
  void setFlag(std::string_view key, bool on);
  void clearReviewerDefaults();

 signals:
  void changed();

 private:
  SettingsStore& settings_;
  std::function<void()> clearReviewerDefaults_;
};

}  // namespace quorvex
