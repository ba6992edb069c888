// Work that is told to stop when the application quits: a review run enlists itself (with the way to
// cancel it) while it runs; at quit the application cancels everything enlisted and waits, bounded,
// for each run to record how it ended.
//
//   auto ticket = ShutdownTracker::shared().enlist([source] { source->cancel(); });
//   executor.post([ticket] { ShutdownTracker::Leave leave(*ticket); run(); });
//   ...
//   ShutdownTracker::shared().cancelAll();                       // at quit, on the main thread
//   bool ended = ShutdownTracker::shared().waitUntilIdle(5s);
//
// Threads: every member may be called from any thread. cancelAll runs the cancel functions outside
// the tracker's lock, on the calling thread; they must not block. cancelAll reaches the runs enlisted
// at that moment only: the caller first stops what starts runs (the MCP server).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quorvex {

class ShutdownTracker {
 public:
  class Ticket;

  /// Ends a ticket's run when it goes out of scope, however the run ends.
  class Leave {
   public:
    explicit Leave(const Ticket& ticket) noexcept : ticket_(ticket) {}
    ~Leave();
    Leave(const Leave&) = delete;
    Leave& operator=(const Leave&) = delete;

   private:
    const Ticket& ticket_;
  };

  /// One enlisted run. Its run ends at done() or when the last copy of the ticket goes.
  class Ticket {
   public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    /// Idempotent.
    void done() const noexcept;

   private:
    friend class ShutdownTracker;
    Ticket(ShutdownTracker& tracker, std::uint64_t id) : tracker_(tracker), id_(id) {}
    ShutdownTracker& tracker_;
    std::uint64_t id_;
  };

  /// The process's tracker.
  static ShutdownTracker& shared();

  ShutdownTracker() = default;
  ShutdownTracker(const ShutdownTracker&) = delete;
  ShutdownTracker& operator=(const ShutdownTracker&) = delete;

  [[nodiscard]] std::shared_ptr<const Ticket> enlist(std::function<void()> cancel);
  /// Cancels every run enlisted and not yet done.
  void cancelAll();
  /// Blocks until no enlisted run is left, or `limit` has passed; true when none is left.
  [[nodiscard]] bool waitUntilIdle(std::chrono::steady_clock::duration limit);
  [[nodiscard]] std::size_t runningCount() const;

 private:
  void leave(std::uint64_t id) noexcept;

  mutable std::mutex mutex_;  // guards the fields below, held only to change them
  std::condition_variable idle_;
  std::map<std::uint64_t, std::function<void()>> running_;
  std::uint64_t nextId_ = 1;
};

}  // namespace quorvex
