// The fetched model lists of the providers shown in the providers pane, with the state of each
// provider's last fetch. A fetch runs only when asked, one per provider at a time (a newer refresh
// cancels the older), keeps the last list visible while it runs or after it fails, and writes every
// list that arrives into the settings' model cache. A list is cut to what the settings keep
// (ProviderEndpointSettings::boundedModels) on the fetch's own thread, so however long the provider's
// list is, the main thread takes in a bounded one; the snapshot says how many were left out.
//
//   ProviderModelDirectory directory(fetcher, settings, mainQueue);
//   directory.restoreCachedModels(id);                 // the cached list, as loaded at its fetch time
//   directory.refresh(id, key, baseURL);               // loading now; loaded or failed later
//   auto snapshot = directory.snapshot(id);
//
// Main thread only; fetches run on the background pool and their results are applied on the main
// queue. Destroying the directory cancels its fetches: no result reaches it afterwards.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformFoundation/Time.h"
#include "ProviderSettings/ProviderModelFetcher.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct AvailableModelsLoadState {
  enum class Kind { idle, loading, loaded, failed };
  Kind kind = Kind::idle;
  /// When the list arrived (loaded).
  Timestamp loadedAt{};
  /// describeError of the fetch's error (failed).
  std::string message;

  static AvailableModelsLoadState idle() { return {}; }
  static AvailableModelsLoadState loading() { return {Kind::loading, {}, {}}; }
  static AvailableModelsLoadState loaded(Timestamp at) { return {Kind::loaded, at, {}}; }
  static AvailableModelsLoadState failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }

  friend bool operator==(const AvailableModelsLoadState& a, const AvailableModelsLoadState& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::loaded) return a.loadedAt == b.loadedAt;
    if (a.kind == Kind::failed) return a.message == b.message;
    return true;
  }
};

class ProviderModelDirectory : public QObject {
  Q_OBJECT

 public:
  struct Snapshot {
    AvailableModelsLoadState state;
    /// In the provider's order, neither sorted nor deduplicated.
    std::vector<AvailableModelEntry> models;
    /// How many models the provider listed beyond `models` (the list of the last successful fetch).
    std::size_t leftOut = 0;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  using Clock = std::function<Timestamp()>;

  ProviderModelDirectory(std::shared_ptr<const ProviderModelFetcher> fetcher, SettingsStore& settings,
                         MainQueue& mainQueue, Clock clock = &quorvex::now, QObject* parent = nullptr);
  ~ProviderModelDirectory() override;

  /// The provider's snapshot; idle with no models for a provider without one.
  [[nodiscard]] Snapshot snapshot(const std::string& providerID) const;
  /// Whether the directory holds a snapshot for the provider.
  [[nodiscard]] bool hasSnapshot(const std::string& providerID) const { return snapshots_.count(providerID) != 0; }

  /// Fills the provider's snapshot from its cache entry (loaded at its fetch time); no entry: nothing.
  void restoreCachedModels(const std::string& providerID);
  /// Starts a fetch with exactly these values. `completion` runs on the main thread after the result
  /// was applied (not for a fetch that a newer refresh or forget cancelled).
  void refresh(const std::string& providerID, const std::string& apiKey, const std::optional<std::string>& baseURL,
               std::function<void()> completion = {});
  /// A fetch that cannot be made with the provider's values: cancels its fetch and shows `message` as
  /// the failure, without the list of an earlier fetch (made with other values); the cache stays.
  void refuse(const std::string& providerID, std::string message);
  /// Cancels the provider's fetch and drops its snapshot and cache entry.
  void forget(const std::string& providerID);

 signals:
  void changed();

 private:
  void setSnapshot(const std::string& providerID, Snapshot snapshot);

  std::shared_ptr<const ProviderModelFetcher> fetcher_;
  SettingsStore& settings_;
  MainQueue& mainQueue_;
  Clock clock_;
  std::map<std::string, Snapshot> snapshots_;
  std::map<std::string, std::unique_ptr<CancelSource>> inFlight_;
};

}  // namespace quorvex
