// Serial executors, the shared background pool, the manual main queue, cancellable sleep and task groups.
#include "PlatformFoundation/Executors.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

/// Runs a posted job; an exception escaping it is reported and dropped so the thread lives on
/// (run() and submit() carry their exceptions back through the future instead).
void runGuarded(const std::string& where, Job& job) noexcept {
  try {
    job();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorvex: a job on %s threw: %s\n", where.c_str(), error.what());
  } catch (...) {
    std::fprintf(stderr, "quorvex: a job on %s threw a non-standard exception\n", where.c_str());
  }
}

/// Names the calling thread for debuggers and `top -H` (the kernel keeps 15 characters).
void nameThisThread(const std::string& name) {
  std::string shortName = name.substr(0, 15);
  ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

}  // namespace

// MARK: - SerialExecutor

namespace {

struct SerialState {
  explicit SerialState(std::string name) : label(std::move(name)) {}

  const std::string label;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool stopping = false;
};

thread_local const SerialState* tCurrentSerial = nullptr;

// The thread holds the state too, so an executor destroyed from one of its own jobs can let the
// thread finish the queue on its own instead of joining itself.
void serialLoop(std::shared_ptr<SerialState> state) {
  tCurrentSerial = state.get();
  nameThisThread(state->label);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return !state->jobs.empty() || state->stopping; });
      if (state->jobs.empty()) break;
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    runGuarded(state->label, job);
  }
  tCurrentSerial = nullptr;
}

}  // namespace

struct SerialExecutor::Impl {
  std::shared_ptr<SerialState> state;
  std::thread thread;
};

SerialExecutor::SerialExecutor(std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->state = std::make_shared<SerialState>(std::move(label));
  impl_->thread = std::thread(serialLoop, impl_->state);
}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(impl_->state->mutex);
    impl_->state->stopping = true;
  }
  impl_->state->wake.notify_one();
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    impl_->thread.detach();
  } else {
    impl_->thread.join();
  }
}

void SerialExecutor::post(Job job) {
  if (!job) return;
  Job dropped;
  {
    std::lock_guard lock(impl_->state->mutex);
    if (impl_->state->stopping) {
      dropped = std::move(job);  // destroyed outside the lock: its captures may post again
    } else {
      impl_->state->jobs.push_back(std::move(job));
    }
  }
  if (!dropped) impl_->state->wake.notify_one();
}

bool SerialExecutor::isCurrent() const noexcept { return tCurrentSerial == impl_->state.get(); }

const std::string& SerialExecutor::label() const noexcept { return impl_->state->label; }

// MARK: - BackgroundExecutor

namespace {

struct PoolState {
  PoolState(std::size_t limit, std::chrono::milliseconds timeout) : maxRunning(std::max<std::size_t>(limit, 1)), idleTimeout(timeout) {}

  const std::size_t maxRunning;
  const std::chrono::milliseconds idleTimeout;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable workersGone;
  std::deque<Job> jobs;
  std::size_t idle = 0;     // workers waiting for a job
  std::size_t waiting = 0;  // workers inside a ScopedWaitForJobs: their slots are free
  std::size_t workers = 0;  // workers inside poolLoop
  bool stopping = false;

  /// Under `mutex`: workers holding a slot, running a job or idle and ready to take one.
  [[nodiscard]] std::size_t slotsHeld() const { return workers - waiting; }
};

thread_local std::shared_ptr<PoolState> tCurrentPool;

void poolLoop(std::shared_ptr<PoolState> state);

/// Under the state's mutex: starts a worker when a queued job would find no idle one and a slot is
/// free. A failure to start one is thrown only when no worker at all is left to take the job.
void startWorkerIfNeeded(const std::shared_ptr<PoolState>& state) {
  if (state->jobs.size() <= state->idle || state->slotsHeld() >= state->maxRunning) return;
  try {
    std::thread(poolLoop, state).detach();
    ++state->workers;
  } catch (...) {
    if (state->workers == 0) throw;
    // A busy worker picks the job up later.
  }
}

// Workers are detached and hold the state: the last one out (or the executor) frees it, so an
// executor can be destroyed while a retiring worker is still unwinding.
void poolLoop(std::shared_ptr<PoolState> state) {
  nameThisThread("quorvex.pool");
  tCurrentPool = state;
  const std::string where = "the background executor";
  std::unique_lock lock(state->mutex);
  for (;;) {
    // Over the limit after waits ended elsewhere: this thread goes, the others carry on.
    if (state->slotsHeld() > state->maxRunning) break;
    if (!state->jobs.empty()) {
      Job job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      runGuarded(where, job);
      job = nullptr;  // captures go before the lock is taken again
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->idle;
    bool woken = state->wake.wait_for(lock, state->idleTimeout,
                                      [&] { return !state->jobs.empty() || state->stopping; });
    --state->idle;
    if (!woken) break;  // idle for the whole timeout: retire
  }
  --state->workers;
  if (state->workers == 0) state->workersGone.notify_all();
  lock.unlock();
  tCurrentPool.reset();
}

}  // namespace

struct BackgroundExecutor::Impl {
  std::shared_ptr<PoolState> state;
};

std::size_t usableCoreCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

BackgroundExecutor& BackgroundExecutor::shared() {
  // Never destroyed: detached work may still be running while static objects are torn down at exit.
  // The pointer keeps it reachable, so leak checkers stay quiet.
  static BackgroundExecutor* const instance = new BackgroundExecutor();
  return *instance;
}

BackgroundExecutor& BackgroundExecutor::computation() {
  static BackgroundExecutor* const instance =
      new BackgroundExecutor(usableCoreCount(), std::chrono::seconds(30));
  return *instance;
}

BackgroundExecutor::BackgroundExecutor() : BackgroundExecutor(kBlockingLimit, std::chrono::seconds(30)) {}

BackgroundExecutor::BackgroundExecutor(std::chrono::milliseconds idleTimeout)
    : BackgroundExecutor(kBlockingLimit, idleTimeout) {}

BackgroundExecutor::BackgroundExecutor(std::size_t maxRunning, std::chrono::milliseconds idleTimeout)
    : impl_(std::make_unique<Impl>()) {
  impl_->state = std::make_shared<PoolState>(maxRunning, idleTimeout);
}

BackgroundExecutor::~BackgroundExecutor() {
  std::unique_lock lock(impl_->state->mutex);
  impl_->state->stopping = true;
  impl_->state->wake.notify_all();
  impl_->state->workersGone.wait(lock, [&] { return impl_->state->workers == 0; });
}

void BackgroundExecutor::post(Job job) {
  if (!job) return;
  PoolState& state = *impl_->state;
  Job dropped;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopping) {
      dropped = std::move(job);
    } else {
      state.jobs.push_back(std::move(job));
      try {
        startWorkerIfNeeded(impl_->state);
      } catch (...) {
        state.jobs.pop_back();
        throw;
      }
    }
  }
  if (!dropped) state.wake.notify_one();
}

std::size_t BackgroundExecutor::threadCount() const {
  std::lock_guard lock(impl_->state->mutex);
  return impl_->state->workers;
}

std::size_t BackgroundExecutor::maxRunning() const noexcept { return impl_->state->maxRunning; }

// MARK: - ScopedWaitForJobs

ScopedWaitForJobs::ScopedWaitForJobs() noexcept {
  const std::shared_ptr<PoolState>& state = tCurrentPool;
  if (!state) return;
  std::lock_guard lock(state->mutex);
  ++state->waiting;
  pool_ = state;
  try {
    startWorkerIfNeeded(state);
  } catch (...) {
    // Other workers remain (this one at least); they take the queued jobs in turn.
  }
}

ScopedWaitForJobs::~ScopedWaitForJobs() {
  if (!pool_) return;
  auto& state = *static_cast<PoolState*>(pool_.get());
  std::lock_guard lock(state.mutex);
  --state.waiting;
}

// MARK: - ManualMainQueue

struct ManualMainQueue::Impl {
  struct Entry {
    std::chrono::milliseconds due;
    std::uint64_t sequence;
    Job job;
  };

  mutable std::mutex mutex;
  std::thread::id mainThread = std::this_thread::get_id();
  std::chrono::milliseconds now{0};
  std::uint64_t nextSequence = 0;
  std::vector<Entry> entries;  // unordered; the earliest is searched for when one is taken

  void add(std::chrono::milliseconds delay, Job job) {
    if (!job) return;
    std::lock_guard lock(mutex);
    entries.push_back(Entry{now + std::max(delay, std::chrono::milliseconds(0)), nextSequence++, std::move(job)});
  }

  /// Takes the earliest entry due at or before `limit`, by due time then submission order.
  std::optional<Entry> takeDue(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex);
    auto earliest = std::min_element(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return std::tie(a.due, a.sequence) < std::tie(b.due, b.sequence);
    });
    if (earliest == entries.end() || earliest->due > limit) return std::nullopt;
    Entry entry = std::move(*earliest);
    entries.erase(earliest);
    now = std::max(now, entry.due);
    return entry;
  }

  std::size_t runUntil(std::chrono::milliseconds limit) {
    std::size_t ran = 0;
    while (auto entry = takeDue(limit)) {
      entry->job();
      ++ran;
    }
    std::lock_guard lock(mutex);
    now = std::max(now, limit);
    return ran;
  }
};

ManualMainQueue::ManualMainQueue() : impl_(std::make_unique<Impl>()) {}

ManualMainQueue::~ManualMainQueue() {
  std::vector<Impl::Entry> dropped;
  std::lock_guard lock(impl_->mutex);
  dropped.swap(impl_->entries);
}

void ManualMainQueue::post(Job job) { impl_->add(std::chrono::milliseconds(0), std::move(job)); }

void ManualMainQueue::postAfter(std::chrono::milliseconds delay, Job job) { impl_->add(delay, std::move(job)); }

bool ManualMainQueue::isMainThread() const { return std::this_thread::get_id() == impl_->mainThread; }

std::size_t ManualMainQueue::drain() { return impl_->runUntil(elapsed()); }

std::size_t ManualMainQueue::advance(std::chrono::milliseconds by) {
  return impl_->runUntil(elapsed() + std::max(by, std::chrono::milliseconds(0)));
}

std::chrono::milliseconds ManualMainQueue::elapsed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->now;
}

std::size_t ManualMainQueue::pendingCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->entries.size();
}

// MARK: - sleepFor

void parallelFor(std::size_t count, const std::function<void(std::size_t index)>& body) {
  if (count == 0) return;
  if (count == 1) {
    body(0);
    return;
  }
  TaskGroup group(CancelToken(), BackgroundExecutor::computation());
  for (std::size_t i = 1; i < count; ++i) group.spawn([&body, i](const CancelToken&) { body(i); });
  std::exception_ptr first;
  try {
    body(0);
  } catch (...) {
    first = std::current_exception();
  }
  group.wait();
  if (first) std::rethrow_exception(first);
}

void sleepFor(std::chrono::steady_clock::duration duration, const CancelToken& token) {
  token.throwIfCancelled();
  if (duration <= std::chrono::steady_clock::duration::zero()) return;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing notifies this variable except the token; spurious wake-ups are absorbed by the predicate.
  wake.wait_for(lock, token.stopToken(), duration, [] { return false; });
  token.throwIfCancelled();
}

// MARK: - TaskGroup

struct TaskGroup::Impl {
  using Child = std::function<void(const CancelToken&)>;

  Impl(const CancelToken& parent, BackgroundExecutor& pool) : source(parent), executor(pool) {}

  CancelSource source;
  BackgroundExecutor& executor;
  std::mutex mutex;
  std::condition_variable allDone;
  std::deque<Child> notStarted;          // spawned children no thread has taken yet
  std::size_t running = 0;               // spawned children not yet ended, started or not
  std::exception_ptr firstError;         // the first failure other than cancellation
  std::exception_ptr firstCancellation;  // reported only when nothing else failed

  void childEnded(std::exception_ptr error) {
    bool cancelSiblings = false;
    if (error) {
      std::lock_guard lock(mutex);
      if (isCancellation(error)) {
        if (!firstCancellation) firstCancellation = error;
      } else if (!firstError) {
        firstError = error;
        cancelSiblings = true;
      }
    }
    // Cancel before this child counts as done, so wait() never returns ahead of the cancellation.
    if (cancelSiblings) source.cancel();
    std::lock_guard lock(mutex);
    if (--running == 0) allDone.notify_all();
  }

  /// Takes the oldest child not started yet and runs it on this thread; false when there is none.
  bool runOne() {
    Child child;
    {
      std::lock_guard lock(mutex);
      if (notStarted.empty()) return false;
      child = std::move(notStarted.front());
      notStarted.pop_front();
    }
    std::exception_ptr error;
    try {
      const CancelToken token = source.token();
      if (child) child(token);
    } catch (...) {
      error = std::current_exception();
    }
    // The child's captures go before it counts as joined: they may refer to the waiter's frame.
    child = nullptr;
    childEnded(std::move(error));
    return true;
  }

  void join() {
    // Children no pool thread took yet run here: on a bounded pool whose threads all wait in groups
    // of their own, nobody else would run them.
    while (runOne()) {
    }
    std::unique_lock lock(mutex);
    if (running == 0) return;
    lock.unlock();
    ScopedWaitForJobs waiting;
    lock.lock();
    allDone.wait(lock, [&] { return running == 0; });
  }
};

TaskGroup::TaskGroup(const CancelToken& parent) : TaskGroup(parent, BackgroundExecutor::shared()) {}

TaskGroup::TaskGroup(const CancelToken& parent, BackgroundExecutor& executor)
    : impl_(std::make_shared<Impl>(parent, executor)) {}

TaskGroup::~TaskGroup() {
  impl_->source.cancel();
  impl_->join();
}

void TaskGroup::spawn(std::function<void(const CancelToken&)> child) {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->running;
    impl_->notStarted.push_back(std::move(child));
  }
  try {
    // Runs whichever child is oldest then, or nothing when join() has taken them all.
    impl_->executor.post([impl = impl_] { impl->runOne(); });
  } catch (...) {
    // No thread could be started: the child stays queued and wait() (or the destructor) runs it.
  }
}

void TaskGroup::cancelAll() noexcept { impl_->source.cancel(); }

CancelToken TaskGroup::token() const { return impl_->source.token(); }

void TaskGroup::wait() {
  impl_->join();
  std::exception_ptr error;
  {
    std::lock_guard lock(impl_->mutex);
    error = std::exchange(impl_->firstError, nullptr);
    std::exception_ptr cancellation = std::exchange(impl_->firstCancellation, nullptr);
    if (!error) error = std::move(cancellation);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace quorvex
