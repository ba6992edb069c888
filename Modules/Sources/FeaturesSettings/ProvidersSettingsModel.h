// The providers pane's state and actions: the working copy of every configured provider (name, API
// key, base URL, models), loading it from the settings and the keyring, adding from a preset or a
// draft, the quiet per-field save, clearing a key, removing a provider, the titles the settings window
// shows, the navigation path of the pane's pages and the models page's fetch, filter and switches.
//
//   ProvidersSettingsModel pane(bundleID, keychain, fetcher, settings, mainQueue);
//   pane.loadProviders();                                  // each time the pane is shown
//   pane.setDisplayName(id, "Work");                       // saved at once, quietly
//   pane.addPreset(PreconfiguredAPIProvider::allCases()[1]);
//
// Edits change the working copy and reach the settings and the keyring only through the save routine;
// stored values are trimmed (the list then holds the trimmed texts, which the views show once the
// user leaves the field). When the keyring cannot be read the providers are still listed, their key
// state unknown: nothing is deleted on the strength of a key that could not be read.
//
// The keyring is never touched on the main thread (a locked keyring would freeze the window): its
// reads, saves and deletes run in order on the pane's own keyring thread, and their results come back
// through the main queue. A load lists the stored providers at once and fills in their keys when the
// keyring answers. A save validates at once (its return value says whether validation passed); the
// key is stored afterwards. The quiet autosave writes the configurations (every field but the key) at
// once and again once the keyring has answered, so they are kept whether or not the keyring ever
// answers; a reporting save (the add flow) writes them only once the keyring has stored the key, and a
// keyring failure makes it write nothing and show an alert. When the keyring refuses a quiet save's
// key, keySaveProblem() says beside the key field why the key is not saved. finishPendingSaves() completes that work at once (at quit). An empty
// name and a base URL that does not parse fail only a reporting save (the add flow): the quiet
// autosave stores them as typed with the provider's other fields, and the pane says beside the field
// what they mean: displayNameProblem() that reviews and reports call a nameless provider "Provider",
// baseURLProblem() that reviews cannot use the provider yet (they refuse it rather than send its key
// elsewhere). Saves of one provider coalesce: a save still waiting when a newer one of the same
// provider is made is dropped, and only the latest key reaches the keyring; a key that
// is already stored is not written again. isKeyringBusy() is true while any of this work is pending.
//
// Main thread only.
#pragma once

#include "FeaturesSettings/ProviderModelDirectory.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformKeychain/KeychainStore.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "ProviderSettings/ProviderModelFetcher.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvex {

struct EditableProvider {
  ProviderEndpointConfiguration configuration;
  /// The key as shown in the key field.
  std::string apiKey;
  /// The keyring holds a key under persistedKeychainAccount.
  bool hasSavedKey = false;
  /// False when the keyring could not be read: hasSavedKey is then unknown (and false).
  bool keyStateKnown = true;
  std::string persistedKeychainAccount;
  /// The text being typed in the models page's "Add model" field; never saved.
  std::string modelDraft;

  /// "No models", "1 model", "3 models".
  [[nodiscard]] std::string modelCountText() const;

  friend bool operator==(const EditableProvider&, const EditableProvider&) = default;
};

struct ModelsCaption {
  std::string text;
  bool isError = false;
  friend bool operator==(const ModelsCaption&, const ModelsCaption&) = default;
};

struct ProviderSettingsRoute {
  enum class Kind { provider, models };
  Kind kind = Kind::provider;
  std::string providerID;

  static ProviderSettingsRoute provider(std::string id) { return {Kind::provider, std::move(id)}; }
  static ProviderSettingsRoute models(std::string id) { return {Kind::models, std::move(id)}; }
  friend bool operator==(const ProviderSettingsRoute&, const ProviderSettingsRoute&) = default;
};

struct AddProviderDraft {
  std::string displayName;
  std::string baseURLString;
  std::string apiKey;
  friend bool operator==(const AddProviderDraft&, const AddProviderDraft&) = default;
};

/// The trimmed display name; "Provider" when empty.
[[nodiscard]] std::string providerTitle(const EditableProvider& provider);
/// The trimmed base URL text; "Default endpoint" when empty.
[[nodiscard]] std::string providerSummary(const EditableProvider& provider);
/// "2 min. ago", "in 3 hr.", "0 sec. ago": the short relative form of `then` seen from `now`.
[[nodiscard]] std::string shortRelativeTime(Timestamp then, Timestamp now);
/// The status line of a provider's models; none while idle. A loaded list that left models out
/// (ProviderEndpointSettings::leftOutNotice) says so after its count and age.
[[nodiscard]] std::optional<ModelsCaption> modelsCaption(const ProviderModelDirectory::Snapshot& snapshot, Timestamp now);
/// Why reviews cannot use the provider's base URL as it stands (a text that does not parse as a URL);
/// none for an empty or usable one.
[[nodiscard]] std::optional<std::string> baseURLProblem(const EditableProvider& provider);
/// What the pane says beside the name field while the name is empty (or blank); none for a named provider.
[[nodiscard]] std::optional<std::string> displayNameProblem(const EditableProvider& provider);
/// What the pane says about a keyring it could not read, from the keychain error's status.
[[nodiscard]] std::string keyringProblemText(const std::exception_ptr& error);

class ProvidersSettingsModel : public QObject {
  Q_OBJECT

 public:
  ProvidersSettingsModel(std::string bundleID, std::shared_ptr<const KeychainStore> keychain,
                         std::shared_ptr<const ProviderModelFetcher> fetcher, SettingsStore& settings,
                         MainQueue& mainQueue, ProviderModelDirectory::Clock clock = &quorvex::now,
                         QObject* parent = nullptr);
  ~ProvidersSettingsModel() override;

  [[nodiscard]] const std::vector<EditableProvider>& providers() const noexcept { return providers_; }
  /// The first provider with that id.
  [[nodiscard]] const EditableProvider* provider(const std::string& id) const;
  [[nodiscard]] const std::optional<std::string>& statusMessage() const noexcept { return statusMessage_; }
  [[nodiscard]] const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
  /// Set while the last load could not read the keyring.
  [[nodiscard]] const std::optional<std::string>& keyringProblem() const noexcept { return keyringProblem_; }
  /// Why the key typed for the provider is not in the keyring: its last quiet save could not store (or
  /// delete) it there; none once a save of its key succeeds.
  [[nodiscard]] std::optional<std::string> keySaveProblem(const std::string& id) const;
  [[nodiscard]] const std::vector<ProviderSettingsRoute>& navigationPath() const noexcept { return navigationPath_; }
  [[nodiscard]] const std::map<std::string, std::string>& providerTitles() const noexcept { return providerTitles_; }
  [[nodiscard]] bool isAddingProvider() const noexcept { return isAddingProvider_; }
  /// Keyring work (a load, a save, a clear or a removal) has been started and not yet answered.
  [[nodiscard]] bool isKeyringBusy() const noexcept { return pendingKeyringJobs_ > 0; }
  [[nodiscard]] const std::string& fetchedModelSearchText() const noexcept { return fetchedModelSearchText_; }
  [[nodiscard]] const std::string& fetchedModelFilter() const noexcept { return fetchedModelFilter_; }
  [[nodiscard]] ProviderModelDirectory& modelDirectory() noexcept { return directory_; }
  [[nodiscard]] const ProviderModelDirectory& modelDirectory() const noexcept { return directory_; }
  /// The pane's clock (fetch times are shown relative to it).
  [[nodiscard]] Timestamp currentTime() const { return clock_(); }
  /// The window's page heading: the title of the last route's provider, else "API Providers".
  [[nodiscard]] std::string pageHeading() const;

  void loadProviders();
  void addPreset(const PreconfiguredAPIProvider& preset);
  /// The new provider's id, or none when its save failed (the entry then stays in the list).
  std::optional<std::string> addProvider(const AddProviderDraft& draft);
  bool saveProvider(const std::string& id, bool announce, bool report);
  void autosaveProvider(const std::string& id);
  void clearKey(const std::string& providerID);
  void removeProvider(const std::string& providerID);
  void clearErrorMessage();
  /// Waits, up to `limit`, for the keyring work started so far and applies its results now (writing the
  /// configurations of the saves it completes) instead of on a later turn of the main queue. True when
  /// none is left pending.
  bool finishPendingSaves(std::chrono::steady_clock::duration limit);

  void setNavigationPath(std::vector<ProviderSettingsRoute> path);
  void push(ProviderSettingsRoute route);
  void setAddingProvider(bool adding);

  // The provider page's and models page's fields: each change is stored in the list, then saved
  // quietly (the draft is never saved).
  void setDisplayName(const std::string& id, const std::string& text);
  void setAPIKey(const std::string& id, const std::string& text);
  void setBaseURL(const std::string& id, const std::string& text);
  void setModels(const std::string& id, const std::string& text);
  void setModelDraft(const std::string& id, const std::string& text);

  // The models page.
  [[nodiscard]] bool isRefreshDisabled(const EditableProvider& provider) const;
  /// Starts a fetch when the key is not empty and the base URL, if any, parses; `completion` as for
  /// ProviderModelDirectory::refresh. A base URL that does not parse is refused: the models' caption
  /// says so and no earlier list is shown as loaded. Returns whether a fetch started.
  bool refreshModels(const std::string& id, std::function<void()> completion = {});
  /// The text of the filter field; the filter follows it 300 ms after the last change.
  void setFetchedModelSearchText(const std::string& text);
  [[nodiscard]] std::vector<AvailableModelEntry> filteredModels(const std::vector<AvailableModelEntry>& models) const;
  [[nodiscard]] bool isModelEnabled(const std::string& id, const std::string& modelID) const;
  void setModel(const std::string& id, const std::string& modelID, bool enabled);

  static constexpr std::chrono::milliseconds kFilterDelay{300};

 signals:
  void changed();

 private:
  struct KeyringSide;
  /// Results of keyring work that have come back and are not applied yet, in the order of the work.
  struct ReadyReplies {
    std::mutex mutex;
    std::deque<std::function<void()>> replies;
  };

  [[nodiscard]] EditableProvider* find(const std::string& id);
  /// Trims and checks the provider's fields; an empty name or an unparsable base URL fails only when
  /// `requireComplete`.
  void normalizeProvider(std::size_t index, bool requireComplete);
  /// Applies every reply in `ready_`.
  void applyReadyReplies();
  /// Runs `job` on the keyring thread and `reply` with its result on the main thread (unless the
  /// model is gone).
  template <typename Job, typename Reply>
  void onKeyring(Job job, Reply reply);
  void writeConfigurations();
  void publishProviderTitles();
  void editField(const std::string& id, const std::function<void(EditableProvider&)>& edit, bool save);

  std::string bundleID_;
  std::shared_ptr<const KeychainStore> keychain_;
  SettingsStore& settings_;
  MainQueue& mainQueue_;
  ProviderModelDirectory::Clock clock_;
  ProviderModelDirectory directory_;
  std::vector<EditableProvider> providers_;
  std::optional<std::string> statusMessage_;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> keyringProblem_;
  /// Per provider id: why its typed key is not in the keyring (see keySaveProblem).
  std::map<std::string, std::string> keySaveProblems_;
  std::vector<ProviderSettingsRoute> navigationPath_;
  std::map<std::string, std::string> providerTitles_;
  bool isAddingProvider_ = false;
  std::string fetchedModelSearchText_;
  std::string fetchedModelFilter_;
  std::uint64_t filterGeneration_ = 0;
  /// The keyring thread and what it knows of the stored keys; shared with the jobs, so the model may go first.
  std::shared_ptr<KeyringSide> keyringSide_;
  std::shared_ptr<ReadyReplies> ready_ = std::make_shared<ReadyReplies>();
  int pendingKeyringJobs_ = 0;
  /// Per provider id: the number of its latest save (a reply of an older one is dropped).
  std::map<std::string, std::uint64_t> saveNumbers_;
  std::uint64_t nextSaveNumber_ = 0;
  /// Providers whose announcing save was overtaken by a newer one: the newer one announces.
  std::set<std::string> announceNext_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvex
