/*
 * Runs review bodies on an executor and keeps a handle to each by review id. A run pairs a cancel
 * source with a shared future: start posts the body with the source's token, cancel only raises
 * the request, and the future becomes ready once the body has returned and been released. The
 * registry changes its map under the lock and cancels after letting go of it. Places are counted
 * apart from the runs, in one table per kind with its own mutex, so a caller must hold the handle
 * from reserveSlot for as long as its run should count.
 */
#include "App/MCP/MCPReviewRunRegistry.h"

#include "PlatformFoundation/Shutdown.h"

#include <chrono>
#include <utility>

namespace quorvex {

std::shared_ptr<MCPReviewRun> MCPReviewRun::start(Body body, BackgroundExecutor& executor) {
  std::shared_ptr<MCPReviewRun> run(new MCPReviewRun());
  auto ended = std::make_shared<std::promise<void>>();
  run->done_ = ended->get_future().share();
  // The body (which may hold the registry that holds this run) is released before the end is
  // signalled, so nothing waiting on the run keeps it alive.
  // Quitting the application cancels the run and waits for it to record its end.
  auto ticket = ShutdownTracker::shared().enlist([weak = std::weak_ptr<MCPReviewRun>(run)] {
    // The callback holds the run weakly, so being enlisted does not prolong its life; a run
    // already gone is skipped.
    if (auto held = weak.lock()) held->cancel();
  });
  // The job takes the token and the promise but not the run itself. The body sits behind a pointer
  // because a lambda's copies are const here, and it must still be emptied in place below.
  executor.post([body = std::make_shared<Body>(std::move(body)), ended, ticket, token = run->source_.token()] {
    // Declared first and so destroyed last, after the promise is fulfilled.
    const ShutdownTracker::Leave leave(*ticket);
    try {
      (*body)(token);
    } catch (...) {
      // A run reports its own failures; nothing reaches whoever waits for it.
    }
    *body = nullptr;
    ended->set_value();
  });
  return run;
}

void MCPReviewRun::wait() const {
  ScopedWaitForJobs waiting;
  done_.wait();
}

bool MCPReviewRun::isFinished() const {
  return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void MCPReviewRunRegistry::registerRun(std::shared_ptr<MCPReviewRun> run, const ReviewID& reviewId,
                                       const RepoID& repoId) {
  // Noted before the pointer is moved into the entry; it serves only for the comparison at the
  // end.
  const MCPReviewRun* const added = run.get();
  std::shared_ptr<MCPReviewRun> previous;
  {
    std::lock_guard lock(mutex_);
    Entry entry{std::move(run), repoId};
    if (const auto found = tasks_.find(reviewId); found != tasks_.end()) {
      // The old run moves to a variable outside the lock's scope, so neither its cancellation nor
      // its possible destruction happens under the mutex.
      previous = std::exchange(found->second, std::move(entry)).run;
    } else {
      tasks_.emplace(reviewId, std::move(entry));
    }
  }
  // Registering the same run again only renews its entry; without the comparison it would cancel
  // itself.
  if (previous && previous.get() != added) previous->cancel();
}

std::shared_ptr<MCPReviewRun> MCPReviewRunRegistry::cancel(const ReviewID& reviewId) {
  std::shared_ptr<MCPReviewRun> held;
  {
    std::lock_guard lock(mutex_);
    const auto found = tasks_.find(reviewId);
    if (found == tasks_.end()) return nullptr;
    held = std::move(found->second.run);
    tasks_.erase(found);
  }
  held->cancel();
  return held;
}

std::vector<std::shared_ptr<MCPReviewRun>> MCPReviewRunRegistry::cancelRepo(const RepoID& repoId) {
  std::vector<std::shared_ptr<MCPReviewRun>> held;
  {
    std::lock_guard lock(mutex_);
    for (auto task = tasks_.begin(); task != tasks_.end();) {
      if (task->second.repoId != repoId) {
        ++task;
        continue;
      }
      held.push_back(std::move(task->second.run));
      // The iterator returned by erase is already the next entry, so only the other branch
      // increments.
      task = tasks_.erase(task);
    }
  }
  for (const auto& run : held) run->cancel();
  return held;
}

std::shared_ptr<MCPReviewRun> MCPReviewRunRegistry::run(const ReviewID& reviewId) const {
  std::lock_guard lock(mutex_);
  const auto found = tasks_.find(reviewId);
  return found == tasks_.end() ? nullptr : found->second.run;
}

std::shared_ptr<void> MCPReviewRunRegistry::reserveSlot(RunKind kind, const MCPConnectionID& connection,
                                                        std::size_t perConnection, std::size_t total,
                                                        SamplingRefusal* refusal) {
  const auto& places = kind == RunKind::sampling ? samplingSlots_ : kind == RunKind::apiKey ? apiKeySlots_ : agentSlots_;
  {
    std::lock_guard lock(places->mutex);
    // Creates a zero entry for a connection not seen before; the refusal path below removes it
    // again, so refused connections do not pile up in the table.
    auto& taken = places->taken[connection];
    if (taken >= perConnection || places->total >= total) {
      // The connection's own limit is reported first when both are reached. With limits 4 and 8,
      // two connections holding 4 each get connectionFull, while a third holding none gets
      // serverFull.
      if (refusal != nullptr) *refusal = taken >= perConnection ? SamplingRefusal::connectionFull : SamplingRefusal::serverFull;
      if (taken == 0) places->taken.erase(connection);
      return nullptr;
    }
    ++taken;
    ++places->total;
  }
  // The handle points at a byte of its own: only its release matters.
  return {new char(0), [slotTable = places, connection](void* handle) {
            delete static_cast<char*>(handle);
            std::lock_guard lock(slotTable->mutex);
            --slotTable->total;
            const auto found = slotTable->taken.find(connection);
            // The entry goes with the connection's last place, so the table lists only connections
            // that hold one.
            if (found != slotTable->taken.end() && --found->second == 0) slotTable->taken.erase(found);
          }};
}

}  // namespace quorvex
