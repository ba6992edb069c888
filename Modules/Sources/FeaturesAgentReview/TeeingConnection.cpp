/*
 * Puts a background pump between the wrapped connection's prompt stream and the stream handed to
 * the caller. Each prompt has its own CancelSource: when the returned stream terminates, it ends
 * both the wait for the next inner event and the wait for the main thread. The pump shares
 * ownership of the observer and the inner stream, so it can outlive this object, but it holds the
 * main queue by reference.
 */
#include "FeaturesAgentReview/TeeingConnection.h"

#include "PlatformFoundation/Channel.h"

#include <future>
#include <utility>

namespace quorvex {

namespace {

// Runs the observer on the main thread and waits for it; false when the pump was stopped meanwhile
// or the main queue dropped the job.
bool showOnMainThread(MainQueue& mainQueue, const std::shared_ptr<const TeeingConnection::Observer>& observe,
                      const AgentSessionEvent& event, const CancelToken& token) {
  // Shared because this function can give up waiting while the posted job is still queued and sets
  // the promise later.
  auto shown = std::make_shared<std::promise<void>>();
  std::future<void> done = shown->get_future();
  mainQueue.post([observe, event, shown, token] {
    // The prompt may have stopped since the job was posted; the observer is then skipped, but the
    // waiter is still woken.
    if (!token.isCancelled()) (*observe)(event);
    shown->set_value();
  });
  ScopedWaitForJobs waiting;
  // Waiting in slices lets a stopped pump leave within about 50 ms even if the main thread is
  // busy.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (token.isCancelled()) return false;
  }
  try {
    done.get();
  } catch (const std::future_error&) {
    return false;
  }
  return !token.isCancelled();
}

}  // namespace

TeeingConnection::TeeingConnection(std::shared_ptr<AgentReviewConnection> inner, MainQueue& mainQueue, Observer observe)
    : inner_(std::move(inner)), mainQueue_(mainQueue), observe_(std::make_shared<const Observer>(std::move(observe))) {}

void TeeingConnection::start(const std::filesystem::path& workingDirectory, const ReviewerID& reviewer,
                             const AgentBrokers& brokers, const CancelToken& token) {
  inner_->start(workingDirectory, reviewer, brokers, token);
}

Stream<AgentSessionEvent> TeeingConnection::prompt(const std::string& text) {
  auto [stream, feed] = makeChannel<AgentSessionEvent>();
  auto pump = std::make_shared<CancelSource>();
  feed.onTermination([pump](ChannelTermination) { pump->cancel(); });
  // The inner prompt is called on the caller's thread, so an exception from it reaches the caller
  // directly and not through the stream.
  auto innerStream = std::make_shared<Stream<AgentSessionEvent>>(inner_->prompt(text));
  BackgroundExecutor::shared().post([innerStream, feed = feed, pump, observe = observe_, &mainQueue = mainQueue_] {
    const CancelToken token = pump->token();
    try {
      while (auto event = innerStream->next(token)) {
        // Leaving the loop early finishes the feed normally; only an exception makes it fail.
        if (!showOnMainThread(mainQueue, observe, *event, token)) break;
        if (!feed.push(std::move(*event))) break;
      }
      feed.finish();
    } catch (...) {
      feed.fail(std::current_exception());
    }
    // Reached on every path, so an inner stream abandoned halfway is told to stop.
    innerStream->cancel();
  });
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(stream);
}

// The pump keeps running, so events the agent sends while ending its turn are still shown and
// passed on.
void TeeingConnection::cancel() { inner_->cancel(); }

void TeeingConnection::close() { inner_->close(); }

void TeeingConnection::setReasoningEffort(ReasoningEffort effort) { inner_->setReasoningEffort(effort); }

}  // namespace quorvex
