// Where work runs: serial executors for stateful services (the system's actors), a shared background
// executor for detached work, and the main queue that core code posts UI-bound replies to.
//
// These are the only places that create threads. Services own one SerialExecutor and touch their state
// only inside jobs run on it.
#pragma once

#include "PlatformFoundation/Cancellation.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace quorvex {

using Job = std::function<void()>;

/// Runs jobs one at a time, in submission order, on one thread of its own.
///
/// Ordering: a job submitted after another (from any thread) starts after the earlier one finished.
/// Memory: everything a job wrote is visible to later jobs. Destruction runs the jobs already queued,
/// then joins the thread; jobs posted during destruction are dropped. An exception escaping a posted
/// job is reported on stderr and dropped; the executor carries on. Destroyed from one of its own jobs,
/// it cannot join itself: its thread then finishes the queue on its own.
class SerialExecutor {
 public:
  explicit SerialExecutor(std::string label);
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void post(Job job);
  /// True when called from a job of this executor.
  [[nodiscard]] bool isCurrent() const noexcept;
  [[nodiscard]] const std::string& label() const noexcept;

  /// Runs `f` on the executor and blocks until it returns, passing back its value or exception.
  /// Called from a job of this same executor, runs `f` inline (no deadlock). Throws std::future_error
  /// when the executor is being destroyed and drops the job.
  template <typename F>
  auto run(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (isCurrent()) return std::forward<F>(f)();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future.get();
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Detached work on a shared pool of threads that grows when every thread is busy (so blocking jobs
/// never starve one another) and lets idle threads go after a while (30 s). No ordering between jobs.
/// An exception escaping a posted job is reported on stderr and dropped. Destruction runs the jobs
/// already queued and waits for every worker; jobs posted during destruction are dropped.
class BackgroundExecutor {
 public:
  /// The process-wide pool.
  static BackgroundExecutor& shared();

  void post(Job job);

  /// Runs `f` in the background; the future carries its value or exception.
  template <typename F>
  auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

  /// Threads currently in the pool, busy or idle.
  [[nodiscard]] std::size_t threadCount() const;

  BackgroundExecutor();
  /// A pool whose threads retire after `idleTimeout` without work.
  explicit BackgroundExecutor(std::chrono::milliseconds idleTimeout);
  ~BackgroundExecutor();
  BackgroundExecutor(const BackgroundExecutor&) = delete;
  BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The main thread's queue (the system's main actor). Core code posts replies here; the application's
/// Qt event loop implements it, tests use ManualMainQueue.
class MainQueue {
 public:
  virtual ~MainQueue() = default;
  /// Runs the job on the main thread, after the jobs posted before it.
  virtual void post(Job job) = 0;
  /// Runs the job on the main thread once `delay` has passed (on this queue's clock).
  virtual void postAfter(std::chrono::milliseconds delay, Job job) = 0;
  /// True on the main thread.
  [[nodiscard]] virtual bool isMainThread() const = 0;
};

/// A main queue for tests: nothing runs until the test drains it; time moves only with advance().
class ManualMainQueue final : public MainQueue {
 public:
  ManualMainQueue();
  ~ManualMainQueue() override;

  void post(Job job) override;
  void postAfter(std::chrono::milliseconds delay, Job job) override;
  /// True on the thread that created the queue.
  [[nodiscard]] bool isMainThread() const override;

  /// post() and postAfter() may be called from any thread; jobs run only inside drain() and advance(),
  /// on the calling thread, ordered by due time and then by submission.
  /// Runs every job that is due, including ones posted while draining. Returns how many ran.
  std::size_t drain();
  /// Moves the queue's clock forward, running due jobs in order of their due time; while a job runs the
  /// clock reads its due time, so jobs it posts with a delay fall due relative to it. Returns how many ran.
  std::size_t advance(std::chrono::milliseconds by);
  [[nodiscard]] std::chrono::milliseconds elapsed() const;
  /// Jobs not yet run, due or not.
  [[nodiscard]] std::size_t pendingCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Sleeps on the monotonic clock; throws CancellationError as soon as `token` is cancelled.
void sleepFor(std::chrono::steady_clock::duration duration, const CancelToken& token = {});

/// Fail-fast structured concurrency (Swift's throwing task group).
///
///   TaskGroup group(token);
///   for (auto& r : reviewers) group.spawn([&](const CancelToken& t) { run(r, t); });
///   group.wait();   // first error cancels the siblings, joins them all, then is rethrown
///
/// Each child runs on the background executor with a token cancelled when the parent token is, when
/// group.cancelAll() is called, or when a sibling fails. wait() always joins every child before it
/// returns or throws; the destructor cancels and joins children that were not waited for. The error
/// rethrown is the first one thrown (a CancellationError only when no child failed otherwise).
class TaskGroup {
 public:
  explicit TaskGroup(const CancelToken& parent = {});
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(std::function<void(const CancelToken&)> child);
  void cancelAll() noexcept;
  [[nodiscard]] CancelToken token() const;
  void wait();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvex
