// The developer pane's switches and its one action. The three flags live in the settings (false when
// missing); nothing in the application reads them, and the pane is not offered by the settings window.
#pragma once

#include "PlatformFoundation/SettingsStore.h"

#include <QObject>

#include <functional>
#include <string_view>

namespace quorvex {

class DeveloperSettingsModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view forceEmptyReviewersKey = "dev.forceEmptyReviewers";
  static constexpr std::string_view hideAllReposKey = "dev.hideAllRepos";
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
