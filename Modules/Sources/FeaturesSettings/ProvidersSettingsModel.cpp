#include "FeaturesSettings/ProvidersSettingsModel.h"

#include "FeaturesSettings/SettingsErrors.h"
#include "PlatformFoundation/Text.h"
#include "PlatformHTTP/URL.h"
#include "PlatformKeychain/KeychainError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace quorvex {

namespace {

std::string trimmed(std::string_view value) {
  return std::string(text::trim(value, text::TrimSet::whitespacesAndNewlines));
}

std::string joinModels(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ", ";
    out += id;
  }
  return out;
}

std::string plural(std::size_t n, std::string_view unit) {
  return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

}  // namespace

std::string EditableProvider::modelCountText() const {
  const std::size_t n = ProviderEndpointSettings::modelIDs(configuration.models).size();
  return n == 0 ? "No models" : plural(n, "model");
}

std::string providerTitle(const EditableProvider& provider) {
  std::string title = trimmed(provider.configuration.displayName);
  return title.empty() ? "Provider" : title;
}

std::string providerSummary(const EditableProvider& provider) {
  std::string summary = trimmed(provider.configuration.baseURLString);
  return summary.empty() ? "Default endpoint" : summary;
}

std::string shortRelativeTime(Timestamp then, Timestamp now) {
  using namespace std::chrono;
  const double seconds = duration<double>(now - then).count();
  const bool past = seconds >= 0;
  const auto magnitude = static_cast<long long>(std::floor(std::abs(seconds)));
  struct Unit {
    long long seconds;
    const char* one;
    const char* many;
  };
  static constexpr Unit units[] = {{365LL * 86400, "yr.", "yr."}, {30LL * 86400, "mo.", "mo."},
                                   {7LL * 86400, "wk.", "wk."},   {86400, "day", "days"},
                                   {3600, "hr.", "hr."},          {60, "min.", "min."}};
  std::string amount;
  for (const auto& unit : units) {
    if (magnitude >= unit.seconds) {
      const long long n = magnitude / unit.seconds;
      amount = std::to_string(n) + " " + (n == 1 ? unit.one : unit.many);
      break;
    }
  }
  if (amount.empty()) amount = std::to_string(magnitude) + " sec.";
  return past ? amount + " ago" : "in " + amount;
}

std::optional<ModelsCaption> modelsCaption(const ProviderModelDirectory::Snapshot& snapshot, Timestamp now) {
  switch (snapshot.state.kind) {
    case AvailableModelsLoadState::Kind::idle:
      return std::nullopt;
    case AvailableModelsLoadState::Kind::loading:
      return ModelsCaption{"Fetching available models\u2026", false};
    case AvailableModelsLoadState::Kind::failed:
      return ModelsCaption{"Couldn't load models: " + snapshot.state.message, true};
    case AvailableModelsLoadState::Kind::loaded:
      return ModelsCaption{"Loaded " + plural(snapshot.models.size(), "model") + " \u00B7 " +
                               shortRelativeTime(snapshot.state.loadedAt, now),
                           false};
  }
  return std::nullopt;
}

std::string keyringProblemText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const KeychainError& e) {
    if (e.kind() == KeychainError::Case::osStatus) {
      if (e.status() == KeychainError::kStatusNotAvailable)
        return "No keyring service is running, so API keys cannot be read or saved. Start your desktop's keyring "
               "(Secret Service) and open this pane again.";
      if (e.status() == KeychainError::kStatusInteractionNotAllowed || e.status() == KeychainError::kStatusUserCanceled)
        return "The keyring is locked, so saved API keys are not shown. Unlock it and open this pane again.";
    }
    return "The keyring could not be read (" + std::string(e.what()) + "); saved API keys are not shown.";
  } catch (...) {
    return "The keyring could not be read (" + describeError(error) + "); saved API keys are not shown.";
  }
}

ProvidersSettingsModel::ProvidersSettingsModel(std::string bundleID, std::shared_ptr<const KeychainStore> keychain,
                                               std::shared_ptr<const ProviderModelFetcher> fetcher,
                                               SettingsStore& settings, MainQueue& mainQueue,
                                               ProviderModelDirectory::Clock clock, QObject* parent)
    : QObject(parent),
      bundleID_(std::move(bundleID)),
      keychain_(std::move(keychain)),
      settings_(settings),
      mainQueue_(mainQueue),
      clock_(clock),
      directory_(std::move(fetcher), settings, mainQueue, std::move(clock)) {
  connect(&directory_, &ProviderModelDirectory::changed, this, &ProvidersSettingsModel::changed);
}

ProvidersSettingsModel::~ProvidersSettingsModel() { *alive_ = false; }

const EditableProvider* ProvidersSettingsModel::provider(const std::string& id) const {
  for (const auto& p : providers_) {
    if (p.configuration.id == id) return &p;
  }
  return nullptr;
}

EditableProvider* ProvidersSettingsModel::find(const std::string& id) {
  return const_cast<EditableProvider*>(std::as_const(*this).provider(id));
}

std::string ProvidersSettingsModel::pageHeading() const {
  if (!navigationPath_.empty()) {
    auto it = providerTitles_.find(navigationPath_.back().providerID);
    if (it != providerTitles_.end() && !it->second.empty()) return it->second;
  }
  return "API Providers";
}

void ProvidersSettingsModel::loadProviders() {
  const auto configurations = ProviderEndpointSettings::loadConfigurations(settings_);
  std::vector<EditableProvider> loaded;
  std::optional<std::string> problem;
  for (const auto& configuration : configurations) {
    EditableProvider p;
    p.configuration = configuration;
    p.persistedKeychainAccount = configuration.keychainAccount;
    if (!problem) {
      try {
        if (auto key = keychain_->readString(bundleID_, configuration.keychainAccount)) {
          p.apiKey = *key;
          p.hasSavedKey = true;
        }
      } catch (...) {
        // Still list every provider; the keys of this and the following ones are unknown.
        errorMessage_ = describeError(std::current_exception());
        problem = keyringProblemText(std::current_exception());
      }
    }
    if (problem) p.keyStateKnown = false;
    loaded.push_back(std::move(p));
  }
  providers_ = std::move(loaded);
  keyringProblem_ = problem;
  for (const auto& p : providers_) directory_.restoreCachedModels(p.configuration.id);
  publishProviderTitles();
  statusMessage_.reset();
  emit changed();
}

void ProvidersSettingsModel::addPreset(const PreconfiguredAPIProvider& preset) {
  if (auto id = addProvider(AddProviderDraft{std::string(preset.displayName), std::string(preset.baseURLString), ""})) {
    setNavigationPath({ProviderSettingsRoute::provider(*id)});
  }
}

std::optional<std::string> ProvidersSettingsModel::addProvider(const AddProviderDraft& draft) {
  std::vector<ProviderEndpointConfiguration> current;
  for (const auto& p : providers_) current.push_back(p.configuration);
  const auto fresh = ProviderEndpointSettings::newConfiguration(current);
  EditableProvider p;
  p.configuration = {fresh.id, draft.displayName, fresh.keychainAccount, draft.baseURLString, ""};
  p.apiKey = draft.apiKey;
  p.persistedKeychainAccount = fresh.keychainAccount;
  providers_.push_back(std::move(p));
  const bool saved = saveProvider(fresh.id, true, true);
  if (saved) isAddingProvider_ = false;
  emit changed();
  if (!saved) return std::nullopt;
  return fresh.id;
}

void ProvidersSettingsModel::normalizeProvider(std::size_t index) {
  auto configuration = providers_[index].configuration;
  configuration.displayName = trimmed(configuration.displayName);
  configuration.keychainAccount = trimmed(configuration.keychainAccount);
  configuration.baseURLString = trimmed(configuration.baseURLString);
  configuration.models = trimmed(configuration.models);
  if (configuration.displayName.empty()) throw ProviderSettingsError::missingDisplayName();
  if (configuration.keychainAccount.empty()) configuration.keychainAccount = configuration.id;
  if (!configuration.baseURLString.empty() && !URLComponents::parse(configuration.baseURLString)) {
    throw ProviderSettingsError::invalidBaseURL(configuration.baseURLString);
  }
  providers_[index].configuration = std::move(configuration);
}

void ProvidersSettingsModel::storeAPIKey(std::size_t index) {
  auto& p = providers_[index];
  const std::string key = trimmed(p.apiKey);
  const std::string& account = p.configuration.keychainAccount;
  if (!key.empty()) {
    keychain_->saveString(key, bundleID_, account);
    if (p.persistedKeychainAccount != account && !p.persistedKeychainAccount.empty()) {
      keychain_->deleteData(bundleID_, p.persistedKeychainAccount);
    }
    p.apiKey = key;
    p.hasSavedKey = true;
    p.keyStateKnown = true;
    p.persistedKeychainAccount = account;
    return;
  }
  // A key that could not be read is left alone: the empty field does not mean the user removed it.
  if (!p.keyStateKnown) return;
  if (p.hasSavedKey && !p.persistedKeychainAccount.empty()) keychain_->deleteData(bundleID_, p.persistedKeychainAccount);
  p.apiKey.clear();
  p.hasSavedKey = false;
  p.persistedKeychainAccount = account;
}

void ProvidersSettingsModel::writeConfigurations() {
  std::vector<ProviderEndpointConfiguration> configurations;
  for (const auto& p : providers_) configurations.push_back(p.configuration);
  ProviderEndpointSettings::saveConfigurations(configurations, settings_);
}

bool ProvidersSettingsModel::saveProvider(const std::string& id, bool announce, bool report) {
  std::size_t index = 0;
  while (index < providers_.size() && providers_[index].configuration.id != id) ++index;
  if (index == providers_.size()) return false;
  try {
    normalizeProvider(index);
    storeAPIKey(index);
  } catch (...) {
    if (report) errorMessage_ = describeError(std::current_exception());
    emit changed();
    return false;
  }
  writeConfigurations();
  if (announce) statusMessage_ = "Saved " + providers_[index].configuration.displayName;
  publishProviderTitles();
  emit changed();
  return true;
}

void ProvidersSettingsModel::autosaveProvider(const std::string& id) {
  const auto* p = provider(id);
  if (p == nullptr || trimmed(p->configuration.displayName).empty()) return;
  (void)saveProvider(id, false, false);
}

void ProvidersSettingsModel::publishProviderTitles() {
  std::map<std::string, std::string> titles;
  for (const auto& p : providers_) titles.emplace(p.configuration.id, providerTitle(p));
  providerTitles_ = std::move(titles);
}

void ProvidersSettingsModel::deleteKeychainItems(const EditableProvider& p) {
  std::vector<std::string> accounts;
  if (!p.configuration.keychainAccount.empty()) accounts.push_back(p.configuration.keychainAccount);
  if (!p.persistedKeychainAccount.empty() && p.persistedKeychainAccount != p.configuration.keychainAccount) {
    accounts.push_back(p.persistedKeychainAccount);
  }
  for (const auto& account : accounts) keychain_->deleteData(bundleID_, account);
}

void ProvidersSettingsModel::clearKey(const std::string& providerID) {
  auto* p = find(providerID);
  if (p == nullptr) return;
  try {
    deleteKeychainItems(*p);
  } catch (...) {
    errorMessage_ = describeError(std::current_exception());
    emit changed();
    return;
  }
  const bool hadKeyText = !p->apiKey.empty();
  p->apiKey.clear();
  p->hasSavedKey = false;
  p->keyStateKnown = true;
  p->persistedKeychainAccount = p->configuration.keychainAccount;
  directory_.forget(providerID);
  statusMessage_ = "Cleared key";
  // The key field changed: its watcher saves as any edit of it does.
  if (hadKeyText) autosaveProvider(providerID);
  emit changed();
}

void ProvidersSettingsModel::removeProvider(const std::string& providerID) {
  if (providers_.size() < 2) return;
  auto* p = find(providerID);
  if (p == nullptr) return;
  try {
    deleteKeychainItems(*p);
  } catch (...) {
    errorMessage_ = describeError(std::current_exception());
    emit changed();
    return;
  }
  std::erase_if(navigationPath_, [&](const ProviderSettingsRoute& r) { return r.providerID == providerID; });
  auto it = std::find_if(providers_.begin(), providers_.end(),
                         [&](const EditableProvider& e) { return e.configuration.id == providerID; });
  providers_.erase(it);
  directory_.forget(providerID);
  writeConfigurations();
  publishProviderTitles();
  statusMessage_.reset();
  emit changed();
}

void ProvidersSettingsModel::clearErrorMessage() {
  if (!errorMessage_) return;
  errorMessage_.reset();
  emit changed();
}

void ProvidersSettingsModel::setNavigationPath(std::vector<ProviderSettingsRoute> path) {
  if (path == navigationPath_) return;
  navigationPath_ = std::move(path);
  emit changed();
}

void ProvidersSettingsModel::push(ProviderSettingsRoute route) {
  navigationPath_.push_back(std::move(route));
  emit changed();
}

void ProvidersSettingsModel::setAddingProvider(bool adding) {
  if (adding == isAddingProvider_) return;
  isAddingProvider_ = adding;
  emit changed();
}

void ProvidersSettingsModel::editField(const std::string& id, const std::function<void(EditableProvider&)>& edit,
                                       bool save) {
  auto* p = find(id);
  if (p == nullptr) return;
  const EditableProvider before = *p;
  edit(*p);
  if (*p == before) return;
  if (save) autosaveProvider(id);
  // The titles follow the name even while it cannot be saved (an empty name reads "Provider").
  publishProviderTitles();
  emit changed();
}

void ProvidersSettingsModel::setDisplayName(const std::string& id, const std::string& text) {
  editField(id, [&](EditableProvider& p) { p.configuration.displayName = text; }, true);
}

void ProvidersSettingsModel::setAPIKey(const std::string& id, const std::string& text) {
  editField(id, [&](EditableProvider& p) { p.apiKey = text; }, true);
}

void ProvidersSettingsModel::setBaseURL(const std::string& id, const std::string& text) {
  editField(id, [&](EditableProvider& p) { p.configuration.baseURLString = text; }, true);
}

void ProvidersSettingsModel::setModels(const std::string& id, const std::string& text) {
  editField(id, [&](EditableProvider& p) { p.configuration.models = text; }, true);
}

void ProvidersSettingsModel::setModelDraft(const std::string& id, const std::string& text) {
  editField(id, [&](EditableProvider& p) { p.modelDraft = text; }, false);
}

bool ProvidersSettingsModel::isRefreshDisabled(const EditableProvider& p) const {
  if (directory_.snapshot(p.configuration.id).state.kind == AvailableModelsLoadState::Kind::loading) return true;
  if (!trimmed(p.apiKey).empty()) return false;
  return !p.hasSavedKey;
}

bool ProvidersSettingsModel::refreshModels(const std::string& id, std::function<void()> completion) {
  const auto* p = provider(id);
  if (p == nullptr) return false;
  const std::string key = trimmed(p->apiKey);
  if (key.empty()) return false;
  const std::string base = trimmed(p->configuration.baseURLString);
  if (!base.empty() && !URLComponents::parse(base)) return false;
  directory_.refresh(id, key, ProviderEndpointSettings::baseURL(p->configuration), std::move(completion));
  return true;
}

void ProvidersSettingsModel::setFetchedModelSearchText(const std::string& text) {
  if (text == fetchedModelSearchText_) return;
  fetchedModelSearchText_ = text;
  const std::uint64_t generation = ++filterGeneration_;
  std::weak_ptr<bool> alive = alive_;
  mainQueue_.postAfter(kFilterDelay, [this, alive, generation, text] {
    auto live = alive.lock();
    if (!live || !*live || generation != filterGeneration_) return;
    if (fetchedModelFilter_ == text) return;
    fetchedModelFilter_ = text;
    emit changed();
  });
  emit changed();
}

std::vector<AvailableModelEntry> ProvidersSettingsModel::filteredModels(const std::vector<AvailableModelEntry>& models) const {
  const std::string needle = text::lowercased(trimmed(fetchedModelFilter_));
  if (needle.empty()) return models;
  std::vector<AvailableModelEntry> out;
  for (const auto& m : models) {
    if (text::lowercased(m.id).find(needle) != std::string::npos ||
        text::lowercased(m.displayName).find(needle) != std::string::npos) {
      out.push_back(m);
    }
  }
  return out;
}

bool ProvidersSettingsModel::isModelEnabled(const std::string& id, const std::string& modelID) const {
  const auto* p = provider(id);
  if (p == nullptr) return false;
  const auto ids = ProviderEndpointSettings::modelIDs(p->configuration.models);
  return std::find(ids.begin(), ids.end(), modelID) != ids.end();
}

void ProvidersSettingsModel::setModel(const std::string& id, const std::string& modelID, bool enabled) {
  const auto* p = provider(id);
  if (p == nullptr) return;
  auto ids = ProviderEndpointSettings::modelIDs(p->configuration.models);
  if (enabled) {
    if (std::find(ids.begin(), ids.end(), modelID) != ids.end()) return;
    ids.push_back(modelID);
  } else {
    std::erase(ids, modelID);
  }
  setModels(id, joinModels(ids));
}

}  // namespace quorvex
