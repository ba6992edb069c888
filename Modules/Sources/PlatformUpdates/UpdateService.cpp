/*
 * Runs an update check and publishes its outcome as a status that observers follow.
 * checkForUpdates copies what the job needs, then a background job fetches the feed and its
 * signature, verifies, parses and picks an item, and the reply on the main queue turns the result
 * or the exception into the next status. The same check is repeated by a timer that rearms itself
 * while the stored switch is on. Status, observers and the timer flag belong to the main thread;
 * the job works on its own copies.
 */
#include "PlatformUpdates/UpdateService.h"

#include "PlatformHTTP/HttpSession.h"

#include <utility>

namespace quorvex {

namespace {

// 4 << 20 is 4,194,304 bytes, and the limit applies to the feed and the signature alike.
constexpr std::size_t kFeedLimit = std::size_t{4} << 20;

// Returns the whole body or throws UpdateError. The status is judged before the size, so an
// oversized error page is reported by its status code.
std::string fetch(const HttpSession& session, const std::string& url, const CancelToken& token) {
  HttpRequest request;
  request.url = url;
  request.method = "GET";
  auto loaded = session.load(request, token, HttpSession::BodyLimits{kFeedLimit, 4096});
  if (loaded.response.statusCode < 200 || loaded.response.statusCode > 299) {
    throw UpdateError("The update server answered " + std::to_string(loaded.response.statusCode) + " for " + url + ".");
  }
  if (loaded.truncated) throw UpdateError("The update feed is too large.");
  // A member of a local is not moved implicitly on return; without std::move the body would be
  // copied.
  return std::move(loaded.body);
}

}  // namespace

UpdateConfiguration builtInUpdateConfiguration(std::string currentVersion) {
  UpdateConfiguration configuration;
  const std::string feed = QUORVEX_UPDATE_FEED_URL;
  const std::string key = QUORVEX_UPDATE_PUBLIC_KEY;
  // A feed without a key, or a key without a feed, leaves both unset, so hasUpdateFeed() is false.
  if (!feed.empty() && !key.empty()) {
    configuration.feedURL = feed;
    configuration.publicKey = key;
  }
  configuration.currentVersion = std::move(currentVersion);
  return configuration;
}

class UpdateService::StatusObservation final : public Observation {
 public:
  StatusObservation(std::weak_ptr<std::map<int, std::function<void()>>> observers, int id)
      : observers_(std::move(observers)), id_(id) {}
  ~StatusObservation() override {
    // The weak pointer lets a handle outlive the service: lock() then yields null and there is
    // nothing to erase.
    if (auto observers = observers_.lock()) observers->erase(id_);
  }

 private:
  std::weak_ptr<std::map<int, std::function<void()>>> observers_;
  int id_;
};

UpdateService::UpdateService(UpdateConfiguration configuration, SettingsStore& settings, MainQueue& mainQueue,
                             std::shared_ptr<const HttpSession> session)
    : configuration_(std::move(configuration)),
      settings_(settings),
      mainQueue_(mainQueue),
      session_(session ? std::move(session) : HttpSession::shared()) {
  // Made once at launch: a switch turned on in an earlier run resumes its checks here.
  startAutomaticChecks();
}

// A pending timer callback holds a plain this; cancelling the token makes it return before it
// touches the destroyed service.
UpdateService::~UpdateService() { life_.cancel(); }

bool UpdateService::hasUpdateFeed() const { return configuration_.feedURL.has_value() && !configuration_.publicKey.empty(); }

bool UpdateService::canCheckForUpdates() const {
  return hasUpdateFeed() && status_.kind != UpdateCheckStatus::Kind::checking;
}

bool UpdateService::automaticallyChecksForUpdates() const {
  return settings_.boolValue(automaticChecksKey).value_or(false);
}

void UpdateService::setAutomaticallyChecksForUpdates(bool on) {
  settings_.setBool(automaticChecksKey, on);
  if (on) startAutomaticChecks();
}

UpdateChannel UpdateService::channel() const {
  return settings_.stringValue(channelKey).value_or("") == "beta" ? UpdateChannel::beta : UpdateChannel::stable;
}

void UpdateService::setChannel(UpdateChannel channel) { settings_.setString(channelKey, rawValue(channel)); }

std::optional<std::string> UpdateService::feedURL() const {
  if (!hasUpdateFeed()) return std::nullopt;
  if (auto override = FeedOverride::resolvedFeedURLString(settings_, configuration_.feedURL)) return override;
  return configuration_.feedURL;
}

std::unique_ptr<UpdateControlling::Observation> UpdateService::observeStatus(std::function<void()> onChange) {
  const int id = nextObserver_++;
  observers_->emplace(id, std::move(onChange));
  return std::make_unique<StatusObservation>(observers_, id);
}

void UpdateService::setStatus(UpdateCheckStatus status) {
  // Compares kind, item and message, so setting an identical status notifies nobody.
  if (status == status_) return;
  status_ = std::move(status);
  const auto observers = *observers_;  // an observer may remove itself
  for (const auto& [id, onChange] : observers) onChange();
}

void UpdateService::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  // feedURL() has a value here, since canCheckForUpdates() requires hasUpdateFeed().
  const std::string url = *feedURL();
  // Set before the job is posted, so a further call, even from an observer, returns at the guard
  // above.
  setStatus({UpdateCheckStatus::Kind::checking, std::nullopt, {}});
  postAndReply(
      BackgroundExecutor::shared(),
      [session = session_, url, key = configuration_.publicKey, allowed = allowedChannels(channel()),
       current = configuration_.currentVersion](const CancelToken& token) {
        if (!isAllowedFeedURL(url)) {
          throw UpdateError("The update feed " + url + " is not an https address; updates are checked only over https.");
        }
        const std::string feed = fetch(*session, url, token);
        const std::string signature = fetch(*session, url + ".sig", token);
        // Verification covers the exact bytes fetched and comes before parsing, so unsigned XML
        // never reaches parseAppcast.
        if (!verifyFeedSignature(feed, signature, key)) {
          throw UpdateError("The update feed's signature does not match this build's key; the feed was ignored.");
        }
        return newestApplicableItem(parseAppcast(feed), allowed, current);
      },
      mainQueue_, life_.token(), [this](JobResult<std::optional<AppcastItem>> result) {
        if (!result) {
          // Kept when the job threw something not derived from std::exception.
          std::string message = "The update check failed.";
          try {
            std::rethrow_exception(result.error());
          } catch (const std::exception& error) {
            message = error.what();
          } catch (...) {
          }
          setStatus({UpdateCheckStatus::Kind::failed, std::nullopt, message});
          return;
        }
        auto item = std::move(result).value();
        if (item) {
          setStatus({UpdateCheckStatus::Kind::updateAvailable, std::move(item), {}});
        } else {
          setStatus({UpdateCheckStatus::Kind::upToDate, std::nullopt, {}});
        }
      });
}

void UpdateService::startAutomaticChecks() {
  if (!automaticallyChecksForUpdates() || !hasUpdateFeed()) return;
  checkForUpdates();
  scheduleAutomaticCheck();
}

void UpdateService::scheduleAutomaticCheck() {
  // One timer at most: switching off and on again within the interval keeps the timer already
  // pending.
  if (automaticScheduled_) return;
  automaticScheduled_ = true;
  mainQueue_.postAfter(std::chrono::duration_cast<std::chrono::milliseconds>(kAutomaticCheckInterval),
                       [this, token = life_.token()] {
                         // Must come first: the token is the callback's own copy, while everything
                         // after it reads members.
                         if (token.isCancelled()) return;
                         // Cleared before rescheduling, or scheduleAutomaticCheck() would return
                         // at once and the chain would stop.
                         automaticScheduled_ = false;
                         // Turned off meanwhile: the chain ends here.
                         if (!automaticallyChecksForUpdates()) return;
                         checkForUpdates();
                         scheduleAutomaticCheck();
                       });
}

}  // namespace quorvex
