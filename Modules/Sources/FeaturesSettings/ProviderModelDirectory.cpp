/*
 * Keeps one snapshot per provider id and moves it through loading to loaded or failed. A refresh
 * cancels the id's earlier fetch, runs the new one on the background executor and applies the
 * reply on the main queue, where a list that arrived is also cached. The calls that cancel a fetch
 * set or drop the snapshot themselves, so the reply of a cancelled fetch changes nothing.
 */
#include "FeaturesSettings/ProviderModelDirectory.h"

#include "FeaturesSettings/SettingsErrors.h"
#include "ProviderKit/ProviderError.h"

#include <utility>

namespace quorvex {

namespace {

// Cancellation arrives in two forms, the platform's own and a ProviderError of kind cancelled.
// Both must be recognised, or a replaced fetch would be shown as a failure.
bool isCancelledFetch(const std::exception_ptr& error) {
  if (isCancellation(error)) return true;
  try {
    std::rethrow_exception(error);
  } catch (const ProviderError& e) {
    return e.kind() == ProviderError::Case::cancelled;
  } catch (...) {
    return false;
  }
}

}  // namespace

ProviderModelDirectory::ProviderModelDirectory(std::shared_ptr<const ProviderModelFetcher> fetcher,
                                               SettingsStore& settings, MainQueue& mainQueue, Clock clock,
                                               QObject* parent)
    : QObject(parent), fetcher_(std::move(fetcher)), settings_(settings), mainQueue_(mainQueue), clock_(std::move(clock)) {}

ProviderModelDirectory::~ProviderModelDirectory() {
  // The replies capture this, so running fetches are cancelled before the members go.
  for (auto& [id, source] : inFlight_) source->cancel();
}

ProviderModelDirectory::Snapshot ProviderModelDirectory::snapshot(const std::string& providerID) const {
  auto it = snapshots_.find(providerID);
  return it == snapshots_.end() ? Snapshot{} : it->second;
}

void ProviderModelDirectory::setSnapshot(const std::string& providerID, Snapshot snapshot) {
  auto it = snapshots_.find(providerID);
  // An equal snapshot emits nothing, which spares listeners a needless update.
  if (it != snapshots_.end() && it->second == snapshot) return;
  snapshots_.insert_or_assign(providerID, std::move(snapshot));
  emit changed();
}

void ProviderModelDirectory::restoreCachedModels(const std::string& providerID) {
  auto entry = ProviderEndpointSettings::cachedModels(providerID, settings_);
  if (!entry) return;
  // An entry stored before lists were bounded may hold more than a fetch keeps now.
  auto bounded = ProviderEndpointSettings::boundedModels(std::move(entry->models));
  // The counts add up: an entry that already left out 3 models and loses 5 more here reports 8.
  setSnapshot(providerID, Snapshot{AvailableModelsLoadState::loaded(entry->fetchedAt), std::move(bounded.models),
                                   entry->leftOut + bounded.leftOut});
}

void ProviderModelDirectory::refresh(const std::string& providerID, const std::string& apiKey,
                                     const std::optional<std::string>& baseURL, std::function<void()> completion) {
  if (auto it = inFlight_.find(providerID); it != inFlight_.end()) it->second->cancel();
  const auto before = snapshot(providerID);
  setSnapshot(providerID, Snapshot{AvailableModelsLoadState::loading(), before.models, before.leftOut});
  auto source = std::make_unique<CancelSource>();
  // The token is taken before the source moves into the map, where it replaces the cancelled one.
  const CancelToken token = source->token();
  inFlight_.insert_or_assign(providerID, std::move(source));

  // The job gets its own shared pointer and copies of the values, so it does not touch this from
  // the background thread.
  auto fetcher = fetcher_;
  postAndReply(
      BackgroundExecutor::shared(),
      [fetcher, providerID, apiKey, baseURL](const CancelToken& t) {
        auto models = fetcher->fetchModels(providerID, apiKey, baseURL, t);
        // Drops a list whose fetcher returned normally although the fetch was cancelled meanwhile.
        t.throwIfCancelled();
        return ProviderEndpointSettings::boundedModels(std::move(models));
      },
      mainQueue_, token,
      [this, providerID, baseURL, completion = std::move(completion)](JobResult<BoundedModelList> result) {
        if (result) {
          const Timestamp at = clock_();
          auto list = std::move(result).value();
          // The models are copied here because the cache entry below takes them by move.
          setSnapshot(providerID, Snapshot{AvailableModelsLoadState::loaded(at), list.models, list.leftOut});
          ProviderEndpointSettings::storeCachedModels(
              AvailableModelsCacheEntry{providerID, at, baseURL.value_or(""), std::move(list.models), list.leftOut},
              settings_);
        } else if (!isCancelledFetch(result.error())) {
          const auto before = snapshot(providerID);
          setSnapshot(providerID, Snapshot{AvailableModelsLoadState::failed(describeError(result.error())),
                                           before.models, before.leftOut});
        } else {
          return;
        }
        if (completion) completion();
      });
}

void ProviderModelDirectory::refuse(const std::string& providerID, std::string message) {
  if (auto it = inFlight_.find(providerID); it != inFlight_.end()) {
    it->second->cancel();
    inFlight_.erase(it);
  }
  // The list is empty and leftOut falls back to 0, so no count of an earlier list remains beside
  // the message.
  setSnapshot(providerID, Snapshot{AvailableModelsLoadState::failed(std::move(message)), {}});
}

void ProviderModelDirectory::forget(const std::string& providerID) {
  if (auto it = inFlight_.find(providerID); it != inFlight_.end()) {
    it->second->cancel();
    inFlight_.erase(it);
  }
  // Listeners hear of it only when a snapshot was dropped; the cache entry is removed either way.
  if (snapshots_.erase(providerID) != 0) emit changed();
  ProviderEndpointSettings::removeCachedModels(providerID, settings_);
}

}  // namespace quorvex
