// The registry of runs to stop at quit.
#include "PlatformFoundation/Shutdown.h"

#include <vector>

namespace quorvex {

// Each unfinished run is an id and its cancel function in one mutex-guarded map: enlist adds it,
// and whichever comes first of Leave, done() or the last ticket copy's end erases it through
// leave(), waking waitUntilIdle once the map is empty.
ShutdownTracker::Leave::~Leave() { ticket_.done(); }

ShutdownTracker::Ticket::~Ticket() { done(); }

void ShutdownTracker::Ticket::done() const noexcept { tracker_.leave(id_); }

ShutdownTracker& ShutdownTracker::shared() {
  // Never destroyed: tickets may end on pool threads while the process exits.
  static auto* tracker = new ShutdownTracker;
  return *tracker;
}

std::shared_ptr<const ShutdownTracker::Ticket> ShutdownTracker::enlist(std::function<void()> cancel) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    running_.emplace(id, std::move(cancel));
  }
  // The constructor is private to Ticket and its friend, so std::make_shared could not call it.
  return std::shared_ptr<const Ticket>(new Ticket(*this, id));
}

void ShutdownTracker::cancelAll() {
  std::vector<std::function<void()>> cancels;
  {
    std::lock_guard lock(mutex_);
    // Copied, not called here: a cancel that ended its run on this thread would enter leave() and
    // lock the same non-recursive mutex again.
    for (const auto& [id, cancel] : running_) cancels.push_back(cancel);
  }
  for (const auto& cancel : cancels) {
    // Calling an empty std::function would throw and skip the remaining cancels.
    if (cancel) cancel();
  }
}

bool ShutdownTracker::waitUntilIdle(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return running_.empty(); });
}

std::size_t ShutdownTracker::runningCount() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

void ShutdownTracker::leave(std::uint64_t id) noexcept {
  bool nowIdle = false;
  {
    std::lock_guard lock(mutex_);
    // Ids are not reused, so a repeated done() finds nothing and cannot end another run.
    if (running_.erase(id) == 0) return;
    nowIdle = running_.empty();
  }
  if (nowIdle) idle_.notify_all();
}

}  // namespace quorvex
