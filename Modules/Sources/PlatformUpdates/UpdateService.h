// The update service: the contract the updates pane drives (UpdateControlling) and its one
// implementation, which checks the appcast feed and tells what it found. A check fetches the feed
// and its detached signature (`<feed>.sig`) over https (plain http only to this machine), verifies the
// signature with the public key fixed at build time, offers the items of the chosen channel and
// reports the newest version newer than the running one, with its notes and release page. Nothing is
// downloaded or run. Without a feed URL or key the build has no update feed and checking is disabled.
//
//   UpdateService updates(builtInUpdateConfiguration("1.4.0 (120)", "1.4.0"), settings, mainQueue);
//                                            // checks at once when the user turned automatic checks on
//   updates.checkForUpdates();               // status(): checking, then upToDate / updateAvailable / failed
//
// The channel lives under "QuorvexUpdateChannel" ("stable" or "beta"; anything else reads as stable),
// the automatic-check switch under "updates.automaticallyChecks" (off until turned on), a feed-URL
// override under FeedOverride::key (honoured only on the built-in feed's host).
//
// Main thread only; the network work runs on the background pool and its result is applied on the
// main queue.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformUpdates/UpdateFeed.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorvex {

class HttpSession;

struct UpdateCheckStatus {
  enum class Kind { idle, checking, upToDate, updateAvailable, failed };
  Kind kind = Kind::idle;
  /// The newer version (updateAvailable).
  std::optional<AppcastItem> item;
  /// What went wrong (failed).
  std::string message;
  friend bool operator==(const UpdateCheckStatus&, const UpdateCheckStatus&) = default;
};

class UpdateControlling {
 public:
  virtual ~UpdateControlling() = default;
  /// A feed exists and no check is running.
  [[nodiscard]] virtual bool canCheckForUpdates() const = 0;
  /// The build names a feed and its key.
  [[nodiscard]] virtual bool hasUpdateFeed() const = 0;
  [[nodiscard]] virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
  [[nodiscard]] virtual UpdateChannel channel() const = 0;
  virtual void setChannel(UpdateChannel channel) = 0;
  /// Starts a check unless one runs (or there is no feed).
  virtual void checkForUpdates() = 0;
  [[nodiscard]] virtual const UpdateCheckStatus& status() const = 0;

  class Observation {
   public:
    virtual ~Observation() = default;
  };
  /// Calls `onChange` on the main thread after every change of status(), while the handle lives.
  [[nodiscard]] virtual std::unique_ptr<Observation> observeStatus(std::function<void()> onChange) = 0;
};

struct UpdateConfiguration {
  /// The built-in feed; none: the build has no update feed.
  std::optional<std::string> feedURL;
  /// Base64 of the Ed25519 public key's 32 bytes.
  std::string publicKey;
  /// The running build's version, compared with the feed's sparkle:version.
  std::string currentVersion;
};

/// The feed and key of the build settings (none when either is empty) with this running version.
[[nodiscard]] UpdateConfiguration builtInUpdateConfiguration(std::string currentVersion);

class UpdateService final : public UpdateControlling {
 public:
  static constexpr std::string_view channelKey = "QuorvexUpdateChannel";
  static constexpr std::string_view automaticChecksKey = "updates.automaticallyChecks";
  static constexpr std::chrono::hours kAutomaticCheckInterval{24};

  /// Starts the automatic checks when they are turned on (startAutomaticChecks).
  UpdateService(UpdateConfiguration configuration, SettingsStore& settings, MainQueue& mainQueue,
                std::shared_ptr<const HttpSession> session = nullptr);
  ~UpdateService() override;

  [[nodiscard]] bool canCheckForUpdates() const override;
  [[nodiscard]] bool hasUpdateFeed() const override;
  [[nodiscard]] bool automaticallyChecksForUpdates() const override;
  /// Stores the switch; turning it on starts the automatic checks.
  void setAutomaticallyChecksForUpdates(bool on) override;
  [[nodiscard]] UpdateChannel channel() const override;
  void setChannel(UpdateChannel channel) override;
  void checkForUpdates() override;
  [[nodiscard]] const UpdateCheckStatus& status() const override { return status_; }
  [[nodiscard]] std::unique_ptr<Observation> observeStatus(std::function<void()> onChange) override;

  /// With automatic checks on: checks now and then every kAutomaticCheckInterval. The constructor calls
  /// it, so the checks resume at every launch.
  void startAutomaticChecks();
  /// The feed a check reads: the override when the rule accepts it, else the built-in feed.
  [[nodiscard]] std::optional<std::string> feedURL() const;

 private:
  class StatusObservation;
  void setStatus(UpdateCheckStatus status);
  void scheduleAutomaticCheck();

  UpdateConfiguration configuration_;
  SettingsStore& settings_;
  MainQueue& mainQueue_;
  std::shared_ptr<const HttpSession> session_;
  UpdateCheckStatus status_;
  std::shared_ptr<std::map<int, std::function<void()>>> observers_ = std::make_shared<std::map<int, std::function<void()>>>();
  int nextObserver_ = 0;
  bool automaticScheduled_ = false;
  CancelSource life_;
};

}  // namespace quorvex
