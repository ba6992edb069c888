// Where work runs: serial executors for stateful services (the system's actors), two bounded background
// pools for detached work (blocking work and CPU work), the main queue that core code posts UI-bound
// replies to, and postAndReply, the one way a screen's model runs work off the main thread.
//
// These are the only places that create threads. Services own one SerialExecutor and touch their state
// only inside jobs run on it.
//
// Which pool: BackgroundExecutor::shared() for anything that may block (git, the database, processes,
// the network, waiting on streams or task groups); BackgroundExecutor::computation() for work that only
// computes (highlighting, diff alignment) and never waits on other jobs.
#pragma once

#include "PlatformFoundation/Cancellation.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <optional>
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

/// Detached work on a bounded pool of threads. At most maxRunning() jobs run at once; the rest wait in
/// submission order for a thread. Threads start when a job finds none idle and retire after a while
/// without work (30 s). No ordering between jobs beyond that. An exception escaping a posted job is
/// reported on stderr and dropped. Destruction runs the jobs already queued and waits for every worker;
/// jobs posted during destruction are dropped.
///
/// Jobs waiting on jobs: a job that blocks until other jobs of a pool have run (a TaskGroup's children,
/// a stream's producer, another job's future) would hold a running slot that those jobs need; with
/// every slot held so, nothing moves. Such waits are made inside a ScopedWaitForJobs, which hands the
/// slot back while waiting: the pool may start another thread in its place, and a thread over the
/// limit once the wait ends retires after its job. TaskGroup::wait and Stream::next do this themselves,
/// and TaskGroup::wait first runs its own children that have not started on the waiting thread. So the
/// bound is on jobs running, not on threads: threads parked in such waits come on top. Not covered:
/// jobs that must run at the same time as each other (siblings meeting at a latch) need that many
/// slots free.
/// The cores the calling thread may run on (its CPU affinity, as taskset or a container sets it), at
/// least 1; where the affinity cannot be read, the cores online. Work split across threads is sized by
/// this, not by the machine's core count: threads beyond the cores a process may use only wait on
/// each other.
[[nodiscard]] std::size_t usableCoreCount() noexcept;

class BackgroundExecutor {
 public:
  /// The process-wide pool for work that may block: at most kBlockingLimit jobs at once.
  static BackgroundExecutor& shared();
  /// The process-wide pool for CPU-bound work: at most one job per usable core at once. Its jobs must not
  /// block on I/O or wait for other jobs.
  static BackgroundExecutor& computation();

  /// Jobs that shared() runs at once.
  static constexpr std::size_t kBlockingLimit = 64;

  void post(Job job);

  /// Runs `f` in the background; the future carries its value or exception. A job of this pool that
  /// waits for such a future waits inside a ScopedWaitForJobs.
  template <typename F>
  auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

  /// Threads currently in the pool, busy, waiting in a ScopedWaitForJobs, or idle.
  [[nodiscard]] std::size_t threadCount() const;
  /// The most jobs that run at once (outside ScopedWaitForJobs).
  [[nodiscard]] std::size_t maxRunning() const noexcept;

  /// A pool of kBlockingLimit running jobs.
  BackgroundExecutor();
  /// A pool of kBlockingLimit running jobs whose threads retire after `idleTimeout` without work.
  explicit BackgroundExecutor(std::chrono::milliseconds idleTimeout);
  /// A pool running at most `maxRunning` jobs at once (at least one).
  BackgroundExecutor(std::size_t maxRunning, std::chrono::milliseconds idleTimeout);
  ~BackgroundExecutor();
  BackgroundExecutor(const BackgroundExecutor&) = delete;
  BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// While it exists, marks the calling thread as waiting for other jobs to run (see BackgroundExecutor):
/// on a pool's thread, the pool may run another job in its place meanwhile. Does nothing elsewhere.
/// Create and destroy it on the same thread, around the wait only.
///
///   { ScopedWaitForJobs waiting; answer = future.get(); }
class ScopedWaitForJobs {
 public:
  ScopedWaitForJobs() noexcept;
  ~ScopedWaitForJobs();
  ScopedWaitForJobs(const ScopedWaitForJobs&) = delete;
  ScopedWaitForJobs& operator=(const ScopedWaitForJobs&) = delete;

 private:
  std::shared_ptr<void> pool_;  // the pool of the calling thread, or null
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
/// Each child runs on the group's executor (BackgroundExecutor::shared() unless given) with a token
/// cancelled when the parent token is, when group.cancelAll() is called, or when a sibling fails.
/// wait() always joins every child before it returns or throws; the destructor cancels and joins
/// children that were not waited for. The error rethrown is the first one thrown (a CancellationError
/// only when no child failed otherwise). While it waits, the waiting thread runs the children no pool
/// thread has started yet, so nested groups finish on a bounded pool whose every thread is waiting.
/// Every child spawned runs, once, on some thread.
class TaskGroup {
 public:
  explicit TaskGroup(const CancelToken& parent = {});
  TaskGroup(const CancelToken& parent, BackgroundExecutor& executor);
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

/// Runs body(0) … body(count - 1) side by side on the computation pool and returns once all have
/// returned; body(0) runs on the calling thread. For independent pieces of one computation that each
/// write only their own results. The first exception thrown is rethrown after every piece has ended.
/// A count of 0 or 1 runs inline.
void parallelFor(std::size_t count, const std::function<void(std::size_t index)>& body);

// MARK: - Post and reply

/// What a job produced: its value, or the exception it threw (an `expected` for background work).
template <typename T>
class JobResult {
 public:
  static JobResult success(T value) { return JobResult(std::move(value), nullptr); }
  static JobResult failure(std::exception_ptr error) { return JobResult(std::nullopt, std::move(error)); }

  [[nodiscard]] bool hasValue() const noexcept { return value_.has_value(); }
  explicit operator bool() const noexcept { return hasValue(); }
  /// The value; rethrows the job's exception when it failed.
  [[nodiscard]] T& value() & {
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }
  [[nodiscard]] T&& value() && {
    if (error_) std::rethrow_exception(error_);
    return std::move(*value_);
  }
  /// The job's exception; null when it returned.
  [[nodiscard]] std::exception_ptr error() const noexcept { return error_; }

 private:
  JobResult(std::optional<T> value, std::exception_ptr error) : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::exception_ptr error_;
};

template <>
class JobResult<void> {
 public:
  static JobResult success() { return JobResult(nullptr); }
  static JobResult failure(std::exception_ptr error) { return JobResult(std::move(error)); }

  [[nodiscard]] bool hasValue() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return hasValue(); }
  /// Rethrows the job's exception when it failed.
  void value() const {
    if (error_) std::rethrow_exception(error_);
  }
  [[nodiscard]] std::exception_ptr error() const noexcept { return error_; }

 private:
  explicit JobResult(std::exception_ptr error) : error_(std::move(error)) {}
  std::exception_ptr error_;
};

/// Something jobs can be posted to: SerialExecutor or BackgroundExecutor.
template <typename E>
concept JobExecutor = requires(E& executor, Job job) { executor.post(std::move(job)); };

namespace detail {

template <typename F>
auto runCapturing(F& job, const CancelToken& token) {
  constexpr bool takesToken = std::is_invocable_v<F&, const CancelToken&>;
  using R =
      typename std::conditional_t<takesToken, std::invoke_result<F&, const CancelToken&>, std::invoke_result<F&>>::type;
  auto call = [&]() -> R {
    if constexpr (takesToken) {
      return job(token);
    } else {
      (void)token;
      return job();
    }
  };
  try {
    if constexpr (std::is_void_v<R>) {
      call();
      return JobResult<void>::success();
    } else {
      return JobResult<R>::success(call());
    }
  } catch (...) {
    return JobResult<R>::failure(std::current_exception());
  }
}

/// Runs `job` on `executor`, then `deliver(result)` on `mainQueue`. `deliver` (the reply) travels by
/// move, so it is destroyed on the main queue whether it ran or not.
template <JobExecutor Executor, typename F, typename Deliver>
void postAndReply(Executor& executor, F job, MainQueue& mainQueue, const CancelToken& token, Deliver deliver) {
  // Shared owners only because Job must be copyable; each is moved on, never copied.
  auto work = std::make_shared<F>(std::move(job));
  auto reply = std::make_shared<Deliver>(std::move(deliver));
  executor.post([work, reply, token, &mainQueue]() mutable {
    auto result = std::make_shared<decltype(runCapturing(*work, token))>(runCapturing(*work, token));
    work.reset();  // the job's captures go here, on the executor
    mainQueue.post([reply = std::move(reply), result = std::move(result)] { (*reply)(std::move(*result)); });
  });
}

}  // namespace detail

/// Summary: runs `job` on `executor` (a SerialExecutor or BackgroundExecutor), then `onResult` on the
/// main queue with the job's value or exception, unless the receiver is gone by then; a reply to a
/// receiver that is gone is dropped. The UI's models run every core call this way.
///
///   postAndReply(BackgroundExecutor::shared(), [git, repo] { return git->branches(repo); },
///                mainQueue, weak_from_this(),
///                [](BranchesModel& self, JobResult<std::vector<BranchRef>> result) { self.show(result); });
///
/// Receiver by weak_ptr: onResult(Receiver&, JobResult<R>) runs only if the receiver can still be
/// locked when the reply runs, and the receiver is held for the call. Receiver by cancel token: the job
/// may take the token as its argument (to stop early); onResult(JobResult<R>) runs only if the token is
/// not cancelled when the reply runs. Cancel the token on the main thread (in the receiver's
/// destructor, say) and no reply reaches the receiver after that.
///
/// Threads: the job runs on the executor; the liveness check and onResult run on the main queue.
/// Ordering: the reply is posted to the main queue once the job has returned (or thrown), so it runs
/// after the job and after main-queue jobs posted before that; everything the job wrote is visible to
/// it. Replies of jobs on one SerialExecutor arrive in the order the jobs were posted; on a pool, in the
/// order the jobs finish. Lifetimes: the job and its captures are destroyed on the executor after it ran;
/// onResult and the result are destroyed on the main queue, whether or not onResult ran.
/// Not promised: the job is not stopped when the receiver goes (only a job taking the token can see
/// it); a job the executor drops (because it is being destroyed) gets no reply. `mainQueue` must outlive
/// the job. onResult must not throw.
template <JobExecutor Executor, typename F, typename Receiver, typename OnResult>
void postAndReply(Executor& executor, F job, MainQueue& mainQueue, std::weak_ptr<Receiver> receiver,
                  OnResult onResult) {
  detail::postAndReply(executor, std::move(job), mainQueue, CancelToken(),
                       [receiver = std::move(receiver), onResult = std::move(onResult)](auto&& result) mutable {
                         if (auto alive = receiver.lock()) onResult(*alive, std::move(result));
                       });
}

template <JobExecutor Executor, typename F, typename OnResult>
void postAndReply(Executor& executor, F job, MainQueue& mainQueue, const CancelToken& receiverToken,
                  OnResult onResult) {
  detail::postAndReply(executor, std::move(job), mainQueue, receiverToken,
                       [receiverToken, onResult = std::move(onResult)](auto&& result) mutable {
                         if (!receiverToken.isCancelled()) onResult(std::move(result));
                       });
}

}  // namespace quorvex
