/*
 * Keeps a pool of already started agent connections, keyed by the reviewer's raw value, and falls
 * back to preparing an unstarted connection when the pool has none to give. A warm request picks
 * reviewers, evicts pooled ones it did not pick and posts one background job per new pick; the job
 * prepares, starts and stores a connection, then arms an idle timer. A later connection request
 * waits for such a job and takes the result out of the pool. Jobs carry an attempt number that
 * eviction raises, so a late job sees that it is outdated. Slow work such as launching and
 * shutdown runs outside the lock.
 */
#include "PlatformFoundation/ErrorDescription.h"
#include "ProviderACP/AgentReviewConnectionFactoryLive.h"

#include "PlatformFoundation/Executors.h"

#include <algorithm>
#include <future>
#include <set>

namespace quorvex {

// Shared by the pool's map and the background job, so eviction can drop the map entry while the
// job still uses its token and promise.
struct AgentReviewConnectionFactoryLive::WarmTask {
  CancelSource cancel;
  std::promise<void> finished;
  // Must stay declared after the promise, because members are initialised in declaration order and
  // this one reads it. A shared future lets several callers wait for the same warm-up.
  std::shared_future<void> done = finished.get_future().share();
};

namespace {

// The separator depends on the text built so far, so two reviewers "a" and "b" give "a, b" and an
// empty list gives an empty string.
std::string joined(const std::vector<ReviewerID>& reviewers) {
  std::string text;
  for (const auto& reviewer : reviewers) text += (text.empty() ? "" : ", ") + reviewer.rawValue;
  return text;
}

std::string describe(const std::exception_ptr& error) {
  return errorDescription(error, "unknown error");
}

// An exception pointer can only be inspected by rethrowing it. The pointer must not be null, which
// holds for the caller because it passes the exception it has just caught.
bool isAdapterNotInstalled(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ExternalAgentPreparationError& e) {
    return e.kind() == ExternalAgentPreparationError::Case::adapterNotInstalled;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::shared_ptr<AgentReviewConnectionFactoryLive> AgentReviewConnectionFactoryLive::make(Dependencies dependencies) {
  // The constructor is private, which rules out make_shared. The object must be owned by a
  // shared_ptr because the background jobs use weak_from_this.
  return std::shared_ptr<AgentReviewConnectionFactoryLive>(new AgentReviewConnectionFactoryLive(std::move(dependencies)));
}

AgentReviewConnectionFactoryLive::AgentReviewConnectionFactoryLive(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

AgentReviewConnectionFactoryLive::~AgentReviewConnectionFactoryLive() {
  // Warm-ups and timers hold us weakly; they end once they see we are gone. Warm connections go with
  // us, and their agents with them.
  for (auto& [reviewer, task] : warmTasks_) task->cancel.cancel();
  for (auto& [reviewer, timer] : idleTasks_) timer->cancel();
}

std::shared_ptr<ACPReviewConnection> AgentReviewConnectionFactoryLive::makeConnection(const ReviewerID& reviewer,
                                                                                      ExternalAgentLaunchSpec launch) const {
  // Only builds the object; starting it is left to the caller. The lookup owns a copy of the
  // launch spec and answers for this one reviewer, so a request for another gets nothing.
  return std::make_shared<ACPReviewConnection>(
      [reviewer, launch = std::move(launch)](const ReviewerID& asked) -> std::optional<ExternalAgentLaunchSpec> {
        if (asked == reviewer) return launch;
        return std::nullopt;
      },
      dependencies_.log, dependencies_.connectionOptions);
}

std::shared_ptr<AgentReviewConnection> AgentReviewConnectionFactoryLive::connection(const ReviewerID& reviewer,
                                                                                   const CancelToken& token) {
  // The effort is copied under the lock and used after its release, so the lookups and the
  // preparation below run without blocking other threads.
  const auto effort = [&] {
    std::lock_guard lock(mutex_);
    return currentReasoningEffort_;
  }();
  // Asked first so that an unknown reviewer fails at once, before any waiting or preparation.
  if (!dependencies_.resolveLaunchSpec(reviewer, effort)) throw AgentReviewConnectionFactoryError::unknownReviewer(reviewer);

  // A warm-up under way for this reviewer is waited for rather than launching a second agent beside it.
  std::shared_future<void> inFlight;
  {
    std::lock_guard lock(mutex_);
    if (auto task = warmTasks_.find(reviewer.rawValue); task != warmTasks_.end()) inFlight = task->second->done;
  }
  // Waits in slices of 20 ms so that a cancelled caller leaves soon. Cancelling here ends only
  // this wait; the warm-up itself goes on and may still fill the pool.
  if (inFlight.valid()) {
    while (inFlight.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) token.throwIfCancelled();
  }

  std::shared_ptr<ACPReviewConnection> claimed;
  {
    std::lock_guard lock(mutex_);
    // Finding and erasing happen under one lock, so two callers cannot claim the same connection.
    // If the warm-up failed, nothing is found and the cold path below runs.
    if (auto found = warmed_.find(reviewer.rawValue); found != warmed_.end() && found->second->isStarted()) {
      claimed = found->second;
      warmed_.erase(found);
      // The idle timer evicts by reviewer name, not by connection. Left running, it could later
      // take down a newer warm-up or connection of the same reviewer.
      if (auto timer = idleTasks_.find(reviewer.rawValue); timer != idleTasks_.end()) {
        timer->second->cancel();
        idleTasks_.erase(timer);
      }
    }
  }
  if (claimed) {
    if (claimed->isAlive()) return claimed;
    // Its agent died while it waited: handing it out would turn that into a baffling failure later.
    dependencies_.log("acp: warm connection for " + reviewer.rawValue + " is no longer running; cold-starting");
    claimed->shutdown();
  }

  // This path may install a missing adapter, unlike a warm-up. The connection it leads to is
  // returned unstarted.
  auto launch = dependencies_.prepareLaunchSpec(reviewer, effort, AdapterInstallConsent::installIfMissing, token);
  if (!launch) throw AgentReviewConnectionFactoryError::unknownReviewer(reviewer);
  return makeConnection(reviewer, std::move(*launch));
}

void AgentReviewConnectionFactoryLive::warm(const std::vector<ReviewerID>& reviewers,
                                            const std::filesystem::path& workingDirectory, const AgentBrokers& brokers) {
  // Duplicates are dropped but the first-seen order is kept, because that order decides who fits
  // under the cap and how long each one waits.
  std::vector<ReviewerID> unique;
  for (const auto& reviewer : reviewers) {
    if (std::find(unique.begin(), unique.end(), reviewer) == unique.end()) unique.push_back(reviewer);
  }
  const auto effort = [&] {
    std::lock_guard lock(mutex_);
    return currentReasoningEffort_;
  }();
  std::vector<ReviewerID> eligible, hostSession, unknown;
  for (const auto& reviewer : unique) {
    auto launch = dependencies_.resolveLaunchSpec(reviewer, effort);
    if (!launch) {
      unknown.push_back(reviewer);
    } else if (launch->allowsSpeculativeWarm) {
      eligible.push_back(reviewer);
    } else {
      hostSession.push_back(reviewer);
    }
  }
  const auto& policy = dependencies_.policy;
  if (!hostSession.empty()) {
    dependencies_.log("acp: warm skipped for " + joined(hostSession) + " (adapter creates a visible host session)");
  }
  if (!unknown.empty()) dependencies_.log("acp: warm skipped for " + joined(unknown) + " (no launch spec)");
  std::vector<ReviewerID> selection;
  // With warming off or a count below 1 the selection stays empty, so everything pooled counts as
  // stale and is evicted below. The check also keeps a negative count from turning into a huge
  // unsigned number in the cast.
  if (policy.isEnabled && policy.maxWarmCount >= 1) {
    // With five eligible reviewers and a maximum of 3, the first three are selected and the log
    // says "3 of 5".
    const auto count = std::min<std::size_t>(eligible.size(), static_cast<std::size_t>(policy.maxWarmCount));
    selection.assign(eligible.begin(), eligible.begin() + static_cast<std::ptrdiff_t>(count));
    if (selection.size() < eligible.size()) {
      dependencies_.log("acp: warm capped to " + std::to_string(selection.size()) + " of " +
                        std::to_string(eligible.size()) + " selected agents (rest cold-start)");
    }
  }

  std::vector<std::string> stale;
  {
    std::lock_guard lock(mutex_);
    // Gathers both finished connections and warm-ups under way, since either kind may belong to a
    // reviewer that is no longer selected.
    std::set<std::string> pooled;
    for (const auto& [reviewer, connection] : warmed_) pooled.insert(reviewer);
    for (const auto& [reviewer, task] : warmTasks_) pooled.insert(reviewer);
    for (const auto& reviewer : pooled) {
      if (std::none_of(selection.begin(), selection.end(), [&](const ReviewerID& r) { return r.rawValue == reviewer; })) {
        stale.push_back(reviewer);
      }
    }
  }
  // Runs after the lock is released, because evict takes the same non-recursive mutex.
  for (const auto& reviewer : stale) evict(reviewer);

  std::lock_guard lock(mutex_);
  for (std::size_t position = 0; position < selection.size(); ++position) {
    const auto& reviewer = selection[position];
    // A reviewer already warm or warming is left as it is, so repeating a request does not restart
    // its agent or its idle timer.
    if (warmed_.count(reviewer.rawValue) || warmTasks_.count(reviewer.rawValue)) continue;
    const int attempt = ++warmAttempt_[reviewer.rawValue];
    // The position in the selection sets the delay, including positions skipped above. With the
    // default 150 ms, the three reviewers start after 0, 150 and 300 ms.
    const auto delay = policy.stagger * static_cast<int>(position);
    auto task = std::make_shared<WarmTask>();
    // Registered before the job is posted, so a job that ends at once still finds its entry to
    // remove.
    warmTasks_[reviewer.rawValue] = task;
    BackgroundExecutor::shared().post([weak = weak_from_this(), task, reviewer, attempt, effort, delay, workingDirectory,
                                       brokers] {
      // If the factory is gone by the time the job runs, no agent is launched.
      if (auto self = weak.lock()) self->warmOne(reviewer, attempt, effort, delay, workingDirectory, brokers, task->cancel.token());
      // Set after warmOne has stored or dropped its connection, so a caller waiting in
      // connection() finds the pool settled. It is also set when the factory is gone.
      task->finished.set_value();
    });
  }
}

// The caller must hold the lock. Example: a warm-up starts as attempt 1, evict raises the counter
// to 2, and the job's 1 no longer matches; the next warm-up gets 3.
bool AgentReviewConnectionFactoryLive::isCurrent(const std::string& reviewer, int attempt) const {
  auto found = warmAttempt_.find(reviewer);
  return found != warmAttempt_.end() && found->second == attempt;
}

// Takes the lock itself, so it must be called without it. An outdated job removes nothing, because
// the entry may by then belong to a newer attempt.
void AgentReviewConnectionFactoryLive::finishWarmTask(const std::string& reviewer, int attempt) {
  std::lock_guard lock(mutex_);
  if (isCurrent(reviewer, attempt)) warmTasks_.erase(reviewer);
}

void AgentReviewConnectionFactoryLive::warmOne(const ReviewerID& reviewer, int attempt, ReasoningEffort effort,
                                               std::chrono::milliseconds delay,
                                               const std::filesystem::path& workingDirectory,
                                               const AgentBrokers& brokers, const CancelToken& token) {
  const auto& id = reviewer.rawValue;
  if (delay.count() > 0) {
    try {
      sleepFor(delay, token);
    } catch (const CancellationError&) {
      finishWarmTask(id, attempt);
      return;
    }
    std::lock_guard lock(mutex_);
    // The entry needs no cleanup here: whoever raised the attempt number has already replaced or
    // removed it.
    if (!isCurrent(id, attempt)) return;
  }

  std::optional<ExternalAgentLaunchSpec> launch;
  try {
    // A warm-up runs without the user asking for it: it never installs anything.
    launch = dependencies_.prepareLaunchSpec(reviewer, effort, AdapterInstallConsent::onlyIfInstalled, token);
  } catch (...) {
    const auto error = std::current_exception();
    // A missing adapter is an expected outcome for a warm-up, so it is logged as a skip rather
    // than a failure.
    if (isAdapterNotInstalled(error)) {
      dependencies_.log("acp: warm skipped for " + id + " (adapter not installed)");
    } else {
      dependencies_.log("acp: warm failed for " + id + ": " + describe(error));
    }
    finishWarmTask(id, attempt);
    return;
  }
  if (!launch) {
    finishWarmTask(id, attempt);
    dependencies_.log("acp: warm skipped for " + id + " (no launch spec)");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Checked again before the launch, since preparation can take long and an outdated attempt
    // should not start an agent.
    if (!isCurrent(id, attempt)) return;
  }

  auto connection = makeConnection(reviewer, std::move(*launch));
  try {
    // Runs without the lock, so other reviewers can be claimed or evicted while this agent starts.
    connection->start(workingDirectory, reviewer, brokers, token);
  } catch (...) {
    dependencies_.log("acp: warm failed for " + id + ": " + describe(std::current_exception()));
    finishWarmTask(id, attempt);
    connection->shutdown();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The check and the move from warming to warm share one lock. An eviction therefore comes
    // either before, and is noticed here, or after, and finds the connection in the pool.
    if (isCurrent(id, attempt)) {
      warmTasks_.erase(id);
      warmed_[id] = connection;
      scheduleIdleEviction(id);
      return;
    }
  }
  // Reached only by an outdated attempt. Its connection was never pooled, so nobody else would
  // shut it down.
  connection->shutdown();
}

void AgentReviewConnectionFactoryLive::scheduleIdleEviction(const std::string& reviewer) {
  if (auto old = idleTasks_.find(reviewer); old != idleTasks_.end()) old->second->cancel();
  auto timer = std::make_shared<CancelSource>();
  idleTasks_[reviewer] = timer;
  // The job shares ownership of the timer, so its token stays usable after the map entry is
  // erased.
  BackgroundExecutor::shared().post([weak = weak_from_this(), timer, reviewer, timeout = dependencies_.warmIdleTimeout] {
    try {
      sleepFor(timeout, timer->token());
    } catch (const CancellationError&) {
      return;
    }
    if (auto self = weak.lock()) self->evict(reviewer);
  });
}

void AgentReviewConnectionFactoryLive::evict(const std::string& reviewer) {
  std::shared_ptr<ACPReviewConnection> connection;
  {
    std::lock_guard lock(mutex_);
    // Raised even when nothing is pooled, so a job that is past its last cancellation point still
    // finds itself outdated.
    ++warmAttempt_[reviewer];
    if (auto task = warmTasks_.find(reviewer); task != warmTasks_.end()) {
      task->second->cancel.cancel();
      warmTasks_.erase(task);
    }
    if (auto timer = idleTasks_.find(reviewer); timer != idleTasks_.end()) {
      timer->second->cancel();
      idleTasks_.erase(timer);
    }
    if (auto found = warmed_.find(reviewer); found != warmed_.end()) {
      connection = found->second;
      warmed_.erase(found);
    }
  }
  // The connection was taken out of the pool under the lock, and the shutdown happens after its
  // release so that it cannot hold up other callers.
  if (connection) connection->shutdown();
}

void AgentReviewConnectionFactoryLive::discardWarmConnections() {
  // Iterates over a snapshot of names, because evict changes both maps and needs the lock for
  // itself.
  for (const auto& reviewer : warmReviewers()) evict(reviewer);
}

std::vector<std::string> AgentReviewConnectionFactoryLive::warmReviewers() const {
  std::lock_guard lock(mutex_);
  // The set merges both maps, so a name is listed once and the result is sorted.
  std::set<std::string> reviewers;
  for (const auto& [reviewer, connection] : warmed_) reviewers.insert(reviewer);
  for (const auto& [reviewer, task] : warmTasks_) reviewers.insert(reviewer);
  return {reviewers.begin(), reviewers.end()};
}

void AgentReviewConnectionFactoryLive::setReasoningEffort(ReasoningEffort effort) {
  {
    std::lock_guard lock(mutex_);
    // Setting the same effort again keeps the warm connections.
    if (currentReasoningEffort_ == effort) return;
    currentReasoningEffort_ = effort;
  }
  // Every warm connection was launched for the old effort.
  discardWarmConnections();
}

std::optional<std::string> AgentReviewConnectionFactoryLive::hostReadToolName(const ReviewerID& reviewer) const {
  return dependencies_.resolveHostReadTool ? dependencies_.resolveHostReadTool(reviewer) : std::nullopt;
}

std::optional<std::string> AgentReviewConnectionFactoryLive::displayName(const ReviewerID& reviewer) const {
  const auto remediation = dependencies_.resolveRemediation ? dependencies_.resolveRemediation(reviewer) : std::nullopt;
  // An empty display name counts as none, so callers get either a usable name or nothing.
  if (!remediation || remediation->displayName.empty()) return std::nullopt;
  return remediation->displayName;
}

std::optional<std::string> AgentReviewConnectionFactoryLive::remediationMessage(const ReviewerID& reviewer,
                                                                                const std::exception_ptr& error) const {
  // Only failures that acpFailureKind recognises get a message; for others the caller receives
  // nothing.
  const auto kind = acpFailureKind(error);
  if (!kind) return std::nullopt;
  const auto remediation = dependencies_.resolveRemediation ? dependencies_.resolveRemediation(reviewer) : std::nullopt;
  const std::string name = remediation ? remediation->displayName : "The agent";
  switch (*kind) {
    case ACPFailureKind::agentCommandMissing: {
      const std::string fallback = "Install it and confirm it runs in your terminal, then try the review again.";
      // Without a remediation the command is unknown, so the text speaks of "its command". With
      // one, the command is named and its install hint replaces this fallback when present.
      if (!remediation) {
        return name + " couldn\u2019t start \u2014 its command isn\u2019t installed or isn\u2019t on Quorvex\u2019s PATH. " +
               fallback;
      }
      return name + " couldn\u2019t start \u2014 `" + remediation->command +
             "` isn\u2019t installed or isn\u2019t on Quorvex\u2019s PATH. " + remediation->installHint.value_or(fallback);
    }
    case ACPFailureKind::authenticationRequired:
      return name + " couldn\u2019t authenticate. " +
             (remediation && remediation->signInHint ? *remediation->signInHint
                                                     : std::string("Sign in with its CLI, then try the review again."));
  }
  return std::nullopt;
}

}  // namespace quorvex
