/*
 * Edits the API providers in memory and saves them, the keys to the keychain and the other fields
 * to the settings store. Keychain work goes through onKeyring to one serial thread, where jobs use
 * KeyringSide; their replies wait in a shared queue until applyReadyReplies runs them on the main
 * thread, where they update the model. Field edits pass through editField to saveProvider, which
 * numbers each save so that an outdated one can be skipped and a slow load does not overwrite
 * newer results. finishPendingSaves waits, up to a limit, until no keyring reply is outstanding.
 */
#include "FeaturesSettings/ProvidersSettingsModel.h"

#include "FeaturesSettings/SettingsErrors.h"
#include "PlatformFoundation/Text.h"
#include "PlatformHTTP/URL.h"
#include "PlatformKeychain/KeychainError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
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

// Every count except 1 takes the "s", so zero reads "0 models".
std::string plural(std::size_t n, std::string_view unit) {
  return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

}  // namespace

std::string EditableProvider::modelCountText() const {
  const std::size_t n = ProviderEndpointSettings::modelIDs(configuration.models).size();
  return n == 0 ? "No models" : plural(n, "model");
}

std::string providerTitle(const EditableProvider& provider) {
  return ProviderEndpointSettings::displayName(provider.configuration);
}

std::string providerSummary(const EditableProvider& provider) {
  std::string summary = trimmed(provider.configuration.baseURLString);
  return summary.empty() ? "Default endpoint" : summary;
}

// The first unit that fits is used and the division drops the remainder: 90 seconds give "1 min.
// ago" and 13 days give "1 wk. ago". A time two hours ahead of now gives "in 2 hr.", and an equal
// time gives "0 sec. ago".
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
  // The units must stay ordered from largest to smallest because the loop stops at the first that
  // fits. Years count 365 days and months 30, so 364 days read "12 mo.".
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

// An idle snapshot has no caption. The second value is true for a failed fetch and false for the
// others.
std::optional<ModelsCaption> modelsCaption(const ProviderModelDirectory::Snapshot& snapshot, Timestamp now) {
  switch (snapshot.state.kind) {
    case AvailableModelsLoadState::Kind::idle:
      return std::nullopt;
    case AvailableModelsLoadState::Kind::loading:
      return ModelsCaption{"Fetching available models\u2026", false};
    case AvailableModelsLoadState::Kind::failed:
      return ModelsCaption{"Couldn't load models: " + snapshot.state.message, true};
    case AvailableModelsLoadState::Kind::loaded: {
      std::string text =
          "Loaded " + plural(snapshot.models.size(), "model") + " \u00B7 " + shortRelativeTime(snapshot.state.loadedAt, now);
      if (auto notice = ProviderEndpointSettings::leftOutNotice(snapshot.leftOut)) text += ". " + *notice;
      return ModelsCaption{std::move(text), false};
    }
  }
  return std::nullopt;
}

std::optional<std::string> baseURLProblem(const EditableProvider& provider) {
  const std::string text = trimmed(provider.configuration.baseURLString);
  // An empty text is no problem, since it stands for the default endpoint.
  if (text.empty() || URLComponents::parse(text)) return std::nullopt;
  return "\u201C" + text + "\u201D is not a valid URL, so reviews cannot use this provider yet. Enter a full "
         "address such as https://api.openai.com/v1; the provider's other settings are saved meanwhile.";
}

std::optional<std::string> displayNameProblem(const EditableProvider& provider) {
  if (!trimmed(provider.configuration.displayName).empty()) return std::nullopt;
  // providerTitle supplies the name that is used in place of the missing one, so the message
  // quotes what the user will see.
  return "This provider has no name, so reviews and reports call it \u201C" + providerTitle(provider) +
         "\u201D. Enter a name to tell it apart; its other settings are saved meanwhile.";
}

namespace {

/// What the provider page says under the key field when the keyring refused to store (or delete) it.
std::string keySaveProblemText(const std::exception_ptr& error) {
  // It starts with a space because it is appended to the finished sentence in each case below.
  constexpr const char* rest = " the provider's other settings are saved meanwhile.";
  try {
    std::rethrow_exception(error);
  } catch (const KeychainError& e) {
    // Status codes are looked at only for the osStatus kind; other kinds and other codes fall
    // through to the general text. A cancelled unlock prompt is treated like a locked keyring, as
    // the advice is the same.
    if (e.kind() == KeychainError::Case::osStatus) {
      if (e.status() == KeychainError::kStatusNotAvailable)
        return std::string("No keyring service is running, so this change of the key was not saved. Start your "
                           "desktop's keyring (Secret Service) and edit the key again;") + rest;
      if (e.status() == KeychainError::kStatusInteractionNotAllowed || e.status() == KeychainError::kStatusUserCanceled)
        return std::string("The keyring is locked, so this change of the key was not saved. Unlock it and edit the "
                           "key again;") + rest;
    }
    return "The keyring could not save this change of the key (" + std::string(e.what()) +
           "). Edit the key again to retry;" + rest;
  } catch (...) {
    return "The keyring could not save this change of the key (" + describeError(error) +
           "). Edit the key again to retry;" + rest;
  }
}

}  // namespace

// Tells the same keyring states apart as keySaveProblemText, but words them for a failed read,
// where the remedy is to open the pane again.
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

/// The keyring's side of the pane: the keychain, what it holds as far as this pane knows, and the
/// thread all of it is used on.
struct ProvidersSettingsModel::KeyringSide {
  struct KeyState {
    bool hasSavedKey = false;
    // False after a failed read. An empty key field then does not prove that no key is stored, so
    // a save must not delete anything.
    bool keyStateKnown = true;
    // The account the key was last stored under. It can differ from the configuration's account
    // until a save has moved the key.
    std::string persistedAccount;
    /// The stored key, when hasSavedKey.
    std::string savedKey;
  };
  // What one save's job reports: the new state on success, the error on failure, or superseded
  // when the job did nothing.
  struct Outcome {
    std::optional<KeyState> state;
    std::exception_ptr error;
    /// A newer save of the same provider will do this one's work.
    bool superseded = false;
  };

  KeyringSide(std::shared_ptr<const KeychainStore> store, std::string bundle)
      : keychain(std::move(store)), bundleID(std::move(bundle)) {}

  // Called on the keyring thread while the main thread may be recording a newer number, hence the
  // lock.
  [[nodiscard]] bool isLatestSave(const std::string& id, std::uint64_t number) {
    std::lock_guard lock(mutex);
    return latestSave[id] == number;
  }

  std::shared_ptr<const KeychainStore> keychain;
  std::string bundleID;
  /// Per provider id; touched only on the keyring thread.
  std::map<std::string, KeyState> states;
  std::mutex mutex;  // guards latestSave: written on the main thread, read on the keyring thread
  std::map<std::string, std::uint64_t> latestSave;
  // Last: joined (finishing its queue) before the fields above go. Destroyed from its own job when
  // that job held the last reference, it finishes on its own.
  SerialExecutor executor{"app.quorvex.keyring"};
};

// Runs job on the keyring thread and reply on the main thread. The reply is put into a shared
// queue and not posted itself, so finishPendingSaves can also run it while it blocks the main
// thread. The job must stick to what it captured and to the KeyringSide it is given, because the
// model may be gone by the time it runs.
template <typename Job, typename Reply>
void ProvidersSettingsModel::onKeyring(Job job, Reply reply) {
  // Raised here and lowered in applyReadyReplies, so a count above zero means that some reply has
  // not been run yet.
  ++pendingKeyringJobs_;
  // The job may finish after the model is destroyed. It therefore owns the keyring side and the
  // reply queue through shared pointers, and this is used only after the flag has been checked on
  // the main queue.
  std::weak_ptr<bool> alive = alive_;
  MainQueue* queue = &mainQueue_;
  keyringSide_->executor.post([side = keyringSide_, ready = ready_, job = std::move(job), reply = std::move(reply),
                               alive, queue, this] {
    // std::function needs a callable that can be copied, so the result sits behind a shared
    // pointer. The reply moves it out and can run only once.
    auto result = std::make_shared<decltype(job(*side))>(job(*side));
    {
      std::lock_guard lock(ready->mutex);
      // Queued before the main queue is notified, so the reply is there when the notification
      // runs.
      ready->replies.push_back([reply, result] { reply(std::move(*result)); });
    }
    queue->post([alive, this] {
      const auto live = alive.lock();
      if (!live || !*live) return;
      applyReadyReplies();
    });
  });
}

// Runs the waiting replies in the order their jobs finished. Finding none is normal: an earlier
// call may have taken several at once, leaving later notifications nothing to do.
void ProvidersSettingsModel::applyReadyReplies() {
  for (;;) {
    std::function<void()> next;
    {
      // The lock covers only taking the reply out. The reply runs without it, so the keyring
      // thread can go on queueing results and the reply can start new jobs.
      std::lock_guard lock(ready_->mutex);
      if (ready_->replies.empty()) return;
      next = std::move(ready_->replies.front());
      ready_->replies.pop_front();
    }
    // Lowered before the reply runs, so a reply that posts one more job takes the count from 1 to
    // 0 and back to 1, and finishPendingSaves keeps waiting.
    --pendingKeyringJobs_;
    next();
  }
}

// Blocks the calling thread until each keyring job has run and its reply has been applied, or
// until the limit has passed. Returns false when replies are still outstanding at that point. The
// deadline is fixed once, so further rounds do not extend it.
bool ProvidersSettingsModel::finishPendingSaves(std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A reply may start more work (clearing a key saves the provider): until none is left.
  while (pendingKeyringJobs_ > 0) {
    // A marker job: the executor is serial, so once the marker runs, the jobs posted before it are
    // done and their replies queued. The promise is shared because the marker may still run after
    // the wait has given up.
    auto reached = std::make_shared<std::promise<void>>();
    auto future = reached->get_future();
    keyringSide_->executor.post([reached] { reached->set_value(); });
    const bool drained = future.wait_until(deadline) == std::future_status::ready;
    // Applied after a timeout as well, so the saves that did finish are not lost with the one that
    // hangs.
    applyReadyReplies();
    if (!drained) return pendingKeyringJobs_ == 0;
  }
  return true;
}

// Members are initialised in the order of their declaration. clock_ must come before directory_,
// which takes the clock by move, and keychain_ and bundleID_ before keyringSide_, which copies
// them.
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
      directory_(std::move(fetcher), settings, mainQueue, std::move(clock)),
      keyringSide_(std::make_shared<KeyringSide>(keychain_, bundleID_)) {
  // A change in the directory is passed on as a change of this model, so listeners need to watch
  // only one object.
  connect(&directory_, &ProviderModelDirectory::changed, this, &ProvidersSettingsModel::changed);
}

// Jobs already posted may still finish their keychain work, but their replies are no longer
// applied.
ProvidersSettingsModel::~ProvidersSettingsModel() { *alive_ = false; }

const EditableProvider* ProvidersSettingsModel::provider(const std::string& id) const {
  for (const auto& p : providers_) {
    if (p.configuration.id == id) return &p;
  }
  return nullptr;
}

std::optional<std::string> ProvidersSettingsModel::keySaveProblem(const std::string& id) const {
  const auto it = keySaveProblems_.find(id);
  if (it == keySaveProblems_.end()) return std::nullopt;
  return it->second;
}

// The pointer goes into providers_ and is valid only until that vector changes. Keyring replies
// therefore look the provider up again by id and handle its absence.
EditableProvider* ProvidersSettingsModel::find(const std::string& id) {
  return const_cast<EditableProvider*>(std::as_const(*this).provider(id));
}

std::string ProvidersSettingsModel::pageHeading() const {
  if (!navigationPath_.empty()) {
    // The page on top of the path decides the heading, and the name comes from the published
    // titles; the general heading also covers a provider that has no title.
    auto it = providerTitles_.find(navigationPath_.back().providerID);
    if (it != providerTitles_.end() && !it->second.empty()) return it->second;
  }
  return "API Providers";
}

// Works in two steps. The providers and their cached model lists appear at once from the settings,
// and the keys follow when the keyring has answered, so a slow keyring or an unlock prompt does
// not hold up the pane.
void ProvidersSettingsModel::loadProviders() {
  const auto configurations = ProviderEndpointSettings::loadConfigurations(settings_);
  std::vector<EditableProvider> loaded;
  std::vector<std::pair<std::string, std::string>> accounts;  // id, keychain account
  for (const auto& configuration : configurations) {
    EditableProvider p;
    p.configuration = configuration;
    p.persistedKeychainAccount = configuration.keychainAccount;
    accounts.emplace_back(configuration.id, configuration.keychainAccount);
    loaded.push_back(std::move(p));
  }
  providers_ = std::move(loaded);
  keySaveProblems_.clear();
  for (const auto& p : providers_) directory_.restoreCachedModels(p.configuration.id);
  publishProviderTitles();
  statusMessage_.reset();
  emit changed();

  struct Loaded {
    std::vector<KeyringSide::KeyState> states;
    std::exception_ptr error;
  };
  // A provider saved after this load started keeps what its save found.
  const std::uint64_t savesBefore = nextSaveNumber_;
  onKeyring(
      [accounts](KeyringSide& side) {
        Loaded result;
        for (const auto& [id, account] : accounts) {
          KeyringSide::KeyState state{.hasSavedKey = false, .keyStateKnown = true, .persistedAccount = account, .savedKey = {}};
          // After the first failure the keyring is not asked again in this load. Each remaining
          // provider still gets an entry, marked unknown, so the states keep the same length and
          // order as accounts.
          if (!result.error) {
            try {
              if (auto key = side.keychain->readString(side.bundleID, account)) {
                state.hasSavedKey = true;
                state.savedKey = *key;
              }
            } catch (...) {
              // Still list every provider; the keys of this and the following ones are unknown.
              result.error = std::current_exception();
            }
          }
          if (result.error) state.keyStateKnown = false;
          // Recorded on the keyring thread as well, so later saves compare against what the
          // keyring really held.
          side.states[id] = state;
          result.states.push_back(std::move(state));
        }
        return result;
      },
      [this, accounts, savesBefore](Loaded result) {
        for (std::size_t i = 0; i < accounts.size(); ++i) {
          EditableProvider* p = find(accounts[i].first);
          // The provider may have been removed while the keys were read.
          if (p == nullptr) continue;
          // For example, a load starts when the last number is 4 and the provider is then saved as
          // number 5. As 5 is above 4, the older result of the load is ignored for it.
          if (const auto saved = saveNumbers_.find(accounts[i].first); saved != saveNumbers_.end() && saved->second > savesBefore) continue;
          const KeyringSide::KeyState& state = result.states[i];
          p->hasSavedKey = state.hasSavedKey;
          p->keyStateKnown = state.keyStateKnown;
          p->persistedKeychainAccount = state.persistedAccount;
          // Only an empty field is filled, so a key typed while the load was running stays.
          if (state.hasSavedKey && p->apiKey.empty()) p->apiKey = state.savedKey;
        }
        if (result.error) {
          errorMessage_ = describeError(result.error);
          keyringProblem_ = keyringProblemText(result.error);
        } else {
          keyringProblem_.reset();
        }
        emit changed();
      });
}

// The new provider's page is opened only when the save was accepted.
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
  // The id and the keychain account come from the fresh configuration, the name and URL from the
  // draft, and the models text starts empty.
  p.configuration = {fresh.id, draft.displayName, fresh.keychainAccount, draft.baseURLString, ""};
  p.apiKey = draft.apiKey;
  p.persistedKeychainAccount = fresh.keychainAccount;
  // Added before the save because saveProvider looks the provider up in the list by its id.
  providers_.push_back(std::move(p));
  // True means that the fields were accepted and the keyring job was posted. A keyring failure
  // arrives later, through errorMessage_.
  const bool saved = saveProvider(fresh.id, true, true);
  if (saved) isAddingProvider_ = false;
  emit changed();
  if (!saved) return std::nullopt;
  return fresh.id;
}

// Trims the stored fields in place. With requireComplete a missing name or a base URL that does
// not parse throws. The work is done on a copy, so a throw leaves the provider as it was.
void ProvidersSettingsModel::normalizeProvider(std::size_t index, bool requireComplete) {
  auto configuration = providers_[index].configuration;
  configuration.displayName = trimmed(configuration.displayName);
  configuration.keychainAccount = trimmed(configuration.keychainAccount);
  configuration.baseURLString = trimmed(configuration.baseURLString);
  configuration.models = trimmed(configuration.models);
  if (requireComplete && configuration.displayName.empty()) throw ProviderSettingsError::missingDisplayName();
  // A key needs an account to be stored under, so an empty one falls back to the provider's id.
  if (configuration.keychainAccount.empty()) configuration.keychainAccount = configuration.id;
  if (requireComplete && !configuration.baseURLString.empty() && !URLComponents::parse(configuration.baseURLString)) {
    throw ProviderSettingsError::invalidBaseURL(configuration.baseURLString);
  }
  providers_[index].configuration = std::move(configuration);
}

// Writes the whole list in its current state, not just the provider being saved, so edits of the
// other providers go along.
void ProvidersSettingsModel::writeConfigurations() {
  std::vector<ProviderEndpointConfiguration> configurations;
  for (const auto& p : providers_) configurations.push_back(p.configuration);
  ProviderEndpointSettings::saveConfigurations(configurations, settings_);
}

// Checks the fields on the main thread, then stores the key on the keyring thread and finishes in
// the reply. With report, incomplete fields and keyring errors are shown through errorMessage_;
// without it the save is lenient and a key problem is noted beside the field. With announce,
// success sets the status message. Returns whether the save was started.
bool ProvidersSettingsModel::saveProvider(const std::string& id, bool announce, bool report) {
  std::size_t index = 0;
  while (index < providers_.size() && providers_[index].configuration.id != id) ++index;
  if (index == providers_.size()) return false;
  try {
    // The quiet autosave keeps an empty name and an unusable base URL as typed (displayNameProblem and
    // baseURLProblem say why) and saves the rest.
    normalizeProvider(index, report);
  } catch (...) {
    if (report) errorMessage_ = describeError(std::current_exception());
    emit changed();
    return false;
  }
  // The quiet autosave stores the fields that are not secrets at once: a keyring that never answers
  // (an unlock prompt left open at the quit) must not take the name, base URL and models with it.
  if (!report) writeConfigurations();
  const EditableProvider& p = providers_[index];
  // The number is kept twice: saveNumbers_ for the replies on the main thread, and latestSave
  // under the mutex for the job on the keyring thread.
  const std::uint64_t number = ++nextSaveNumber_;
  saveNumbers_[id] = number;
  {
    std::lock_guard lock(keyringSide_->mutex);
    keyringSide_->latestSave[id] = number;
  }
  const std::string key = trimmed(p.apiKey);
  const std::string account = p.configuration.keychainAccount;
  // What the keyring holds when this pane has not asked it yet.
  const KeyringSide::KeyState assumed{.hasSavedKey = p.hasSavedKey,
                                      .keyStateKnown = p.keyStateKnown,
                                      .persistedAccount = p.persistedKeychainAccount,
                                      .savedKey = p.hasSavedKey ? key : std::string()};
  // The job gets copies of the key and account as they are now; later edits start a save of their
  // own.
  onKeyring(
      [id, number, key, account, assumed](KeyringSide& side) {
        KeyringSide::Outcome outcome;
        // Typing "a", "ab" and "abc" quickly starts three saves. If the keyring is still busy with
        // the first when the third is made, the second finds a higher number and is skipped.
        if (!side.isLatestSave(id, number)) {
          outcome.superseded = true;
          return outcome;
        }
        // The assumed state is used only when the keyring thread has no record of this provider
        // yet; an existing record wins.
        KeyringSide::KeyState& state = side.states.try_emplace(id, assumed).first->second;
        try {
          if (!key.empty()) {
            // When the same key is already stored under the same account, nothing is written, so
            // an edit of the name or models does not touch the keychain.
            const bool stored = state.hasSavedKey && state.persistedAccount == account && state.savedKey == key;
            if (!stored) side.keychain->saveString(key, side.bundleID, account);
            // After a change of account from "a" to "b" the key is first saved under "b" and then
            // deleted under "a". If the save fails, the old copy is still there.
            if (state.persistedAccount != account && !state.persistedAccount.empty()) {
              side.keychain->deleteData(side.bundleID, state.persistedAccount);
            }
            // Reached only when every keychain call above succeeded. After a failure the record
            // keeps its old values, so the next save tries again.
            state = {.hasSavedKey = true, .keyStateKnown = true, .persistedAccount = account, .savedKey = key};
          } else if (state.keyStateKnown) {
            // A key that could not be read is left alone: the empty field does not mean the user removed it.
            if (state.hasSavedKey && !state.persistedAccount.empty()) {
              side.keychain->deleteData(side.bundleID, state.persistedAccount);
            }
            state = {.hasSavedKey = false, .keyStateKnown = true, .persistedAccount = account, .savedKey = {}};
          }
          // With an empty field and an unknown key state neither branch ran, so this returns the
          // record unchanged.
          outcome.state = state;
        } catch (...) {
          outcome.error = std::current_exception();
        }
        return outcome;
      },
      [this, id, number, announce, report](KeyringSide::Outcome outcome) {
        if (outcome.superseded) {
          // The newer save may be a quiet one, so the wish to announce is kept for whichever save
          // of this provider completes.
          if (announce) announceNext_.insert(id);
          return;
        }
        EditableProvider* saved = find(id);
        // The provider was removed while the job ran, so there is nothing left to update.
        if (saved == nullptr) return;
        if (outcome.error) {
          // A reported save stops here without writing the configurations, so its fields reach the
          // settings only once the key is stored.
          if (report) {
            errorMessage_ = describeError(outcome.error);
            emit changed();
            return;
          }
          // Quietly: the other fields are written all the same, and the key field says why its text is
          // not in the keyring (the keyring keeps what it held).
          keySaveProblems_[id] = keySaveProblemText(outcome.error);
          writeConfigurations();
          publishProviderTitles();
          emit changed();
          return;
        }
        keySaveProblems_.erase(id);
        const KeyringSide::KeyState& state = *outcome.state;
        saved->hasSavedKey = state.hasSavedKey;
        saved->keyStateKnown = state.keyStateKnown;
        saved->persistedKeychainAccount = state.persistedAccount;
        // The field shows the stored (trimmed) key unless the user has typed on since.
        if (saveNumbers_[id] == number && state.keyStateKnown) saved->apiKey = state.savedKey;
        // For a reported save this is the first write of its fields. For a quiet one it repeats
        // the earlier write with the current values.
        writeConfigurations();
        // The erase stands first so that a kept announcement is used up even when this save
        // announces by itself.
        if (announceNext_.erase(id) > 0 || announce) statusMessage_ = "Saved " + providerTitle(*saved);
        publishProviderTitles();
        emit changed();
      });
  return true;
}

void ProvidersSettingsModel::autosaveProvider(const std::string& id) {
  const auto* p = provider(id);
  if (p == nullptr) return;
  (void)saveProvider(id, false, false);
}

void ProvidersSettingsModel::publishProviderTitles() {
  // Built from scratch, so the titles of removed providers disappear.
  std::map<std::string, std::string> titles;
  for (const auto& p : providers_) titles.emplace(p.configuration.id, providerTitle(p));
  providerTitles_ = std::move(titles);
}

namespace {

/// The keychain accounts a provider may have a key under: its own, and the one its key was stored
/// under before the account changed.
std::vector<std::string> keychainAccounts(const EditableProvider& p) {
  std::vector<std::string> accounts;
  if (!p.configuration.keychainAccount.empty()) accounts.push_back(p.configuration.keychainAccount);
  // The earlier account is added only when it differs, so the same entry is not deleted twice.
  if (!p.persistedKeychainAccount.empty() && p.persistedKeychainAccount != p.configuration.keychainAccount) {
    accounts.push_back(p.persistedKeychainAccount);
  }
  return accounts;
}

}  // namespace

// Deletes the key under both possible accounts first and changes the model in the reply, so a
// keyring failure leaves the field and the saved state as they were.
void ProvidersSettingsModel::clearKey(const std::string& providerID) {
  const auto* p = find(providerID);
  if (p == nullptr) return;
  onKeyring(
      [id = providerID, accounts = keychainAccounts(*p), account = p->configuration.keychainAccount](KeyringSide& side) {
        try {
          for (const auto& each : accounts) side.keychain->deleteData(side.bundleID, each);
          // Recorded after all deletions succeeded, so a following save with an empty field finds
          // no key and asks for no further deletion.
          side.states[id] = {.hasSavedKey = false, .keyStateKnown = true, .persistedAccount = account, .savedKey = {}};
        } catch (...) {
          return std::current_exception();
        }
        return std::exception_ptr();
      },
      [this, providerID](std::exception_ptr error) {
        auto* cleared = find(providerID);
        if (cleared == nullptr) return;
        if (error) {
          errorMessage_ = describeError(error);
          emit changed();
          return;
        }
        // Read before the field is emptied below; afterwards the two cases could not be told
        // apart.
        const bool hadKeyText = !cleared->apiKey.empty();
        keySaveProblems_.erase(providerID);
        cleared->apiKey.clear();
        cleared->hasSavedKey = false;
        cleared->keyStateKnown = true;
        cleared->persistedKeychainAccount = cleared->configuration.keychainAccount;
        // The model list was fetched with the key that is now gone, so it is dropped together with
        // its cache entry and any running fetch.
        directory_.forget(providerID);
        statusMessage_ = "Cleared key";
        // The key field changed: its watcher saves as any edit of it does.
        if (hadKeyText) autosaveProvider(providerID);
        emit changed();
      });
}

// Deletes the keys first and takes the provider out of the list in the reply. If the keyring
// refuses, the provider stays and the error is shown.
void ProvidersSettingsModel::removeProvider(const std::string& providerID) {
  // The last provider cannot be removed.
  if (providers_.size() < 2) return;
  const auto* p = find(providerID);
  if (p == nullptr) return;
  onKeyring(
      [id = providerID, accounts = keychainAccounts(*p)](KeyringSide& side) {
        try {
          for (const auto& each : accounts) side.keychain->deleteData(side.bundleID, each);
          side.states.erase(id);
        } catch (...) {
          return std::current_exception();
        }
        return std::exception_ptr();
      },
      [this, providerID](std::exception_ptr error) {
        if (error) {
          errorMessage_ = describeError(error);
          emit changed();
          return;
        }
        auto it = std::find_if(providers_.begin(), providers_.end(),
                               [&](const EditableProvider& e) { return e.configuration.id == providerID; });
        // Checked again because the list may have shrunk since the request. With two providers and
        // two removals started together, the first reply leaves one provider and the second stops
        // here.
        if (it == providers_.end() || providers_.size() < 2) return;
        // Routes to the provider go first, so the navigation does not point to a page whose
        // provider no longer exists.
        std::erase_if(navigationPath_, [&](const ProviderSettingsRoute& r) { return r.providerID == providerID; });
        providers_.erase(it);
        saveNumbers_.erase(providerID);
        keySaveProblems_.erase(providerID);
        directory_.forget(providerID);
        writeConfigurations();
        publishProviderTitles();
        statusMessage_.reset();
        emit changed();
      });
}

void ProvidersSettingsModel::clearErrorMessage() {
  if (!errorMessage_) return;
  errorMessage_.reset();
  emit changed();
}

void ProvidersSettingsModel::setNavigationPath(std::vector<ProviderSettingsRoute> path) {
  // An unchanged path emits nothing, so a view that writes its own path back does not set off
  // another round of updates.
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

// Applies an edit to one provider and compares the result with a copy taken before. An edit that
// changes nothing neither saves nor emits, so setting a field to the text it already has costs no
// keyring job.
void ProvidersSettingsModel::editField(const std::string& id, const std::function<void(EditableProvider&)>& edit,
                                       bool save) {
  auto* p = find(id);
  if (p == nullptr) return;
  const EditableProvider before = *p;
  edit(*p);
  if (*p == before) return;
  // The save trims the fields in place, so it runs before the titles are rebuilt from them.
  if (save) autosaveProvider(id);
  // The titles follow the name (an empty one reads "Provider").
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
  // The draft is not part of the configuration, so changing it saves nothing.
  editField(id, [&](EditableProvider& p) { p.modelDraft = text; }, false);
}

// Refreshing is off while a fetch runs, and when there is neither a typed key nor a saved one.
bool ProvidersSettingsModel::isRefreshDisabled(const EditableProvider& p) const {
  if (directory_.snapshot(p.configuration.id).state.kind == AvailableModelsLoadState::Kind::loading) return true;
  if (!trimmed(p.apiKey).empty()) return false;
  return !p.hasSavedKey;
}

// Takes the key from the field, which loadProviders fills from the keyring. Returns false without
// calling completion when the provider or key is missing or the base URL does not parse; true
// means that a fetch was started.
bool ProvidersSettingsModel::refreshModels(const std::string& id, std::function<void()> completion) {
  const auto* p = provider(id);
  if (p == nullptr) return false;
  const std::string key = trimmed(p->apiKey);
  if (key.empty()) return false;
  const std::string base = trimmed(p->configuration.baseURLString);
  if (!base.empty() && !URLComponents::parse(base)) {
    // Said on the page, and the list fetched from the earlier address is no longer shown as loaded.
    directory_.refuse(id, "\u201C" + base + "\u201D is not a valid base URL. Enter a full address such as "
                          "https://api.openai.com/v1, then refresh the models.");
    return false;
  }
  directory_.refresh(id, key, ProviderEndpointSettings::baseURL(p->configuration), std::move(completion));
  return true;
}

// The typed text is shown at once and the filter follows after kFilterDelay. Each change raises
// the generation, and a timer with an older one does nothing: "g", "gp" and "gpt" typed within the
// delay lead to one filtering, with "gpt".
void ProvidersSettingsModel::setFetchedModelSearchText(const std::string& text) {
  if (text == fetchedModelSearchText_) return;
  fetchedModelSearchText_ = text;
  const std::uint64_t generation = ++filterGeneration_;
  std::weak_ptr<bool> alive = alive_;
  mainQueue_.postAfter(kFilterDelay, [this, alive, generation, text] {
    auto live = alive.lock();
    if (!live || !*live || generation != filterGeneration_) return;
    // The text may have returned to what is already filtered, in which case the list stays the
    // same.
    if (fetchedModelFilter_ == text) return;
    fetchedModelFilter_ = text;
    emit changed();
  });
  emit changed();
}

// Matches the delayed filter, not the text being typed, against the id and the display name,
// ignoring case. A blank filter lets every model through, and the given order is kept.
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
  // The whole id must match, case included; a listed id that merely contains modelID does not
  // count.
  return std::find(ids.begin(), ids.end(), modelID) != ids.end();
}

// Switches one model on or off by rewriting the models text and passing it to setModels, which
// saves it. Switching on a listed model returns early and leaves the text's spacing alone.
void ProvidersSettingsModel::setModel(const std::string& id, const std::string& modelID, bool enabled) {
  const auto* p = provider(id);
  if (p == nullptr) return;
  auto ids = ProviderEndpointSettings::modelIDs(p->configuration.models);
  if (enabled) {
    if (std::find(ids.begin(), ids.end(), modelID) != ids.end()) return;
    ids.push_back(modelID);
  } else {
    // For an id that is not listed nothing is erased, and if the text already had the joined form
    // editField sees no change and skips the save.
    std::erase(ids, modelID);
  }
  setModels(id, joinModels(ids));
}

}  // namespace quorvex
