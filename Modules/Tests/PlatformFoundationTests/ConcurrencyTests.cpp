/*
 * Exercises cancellation tokens, channels, serial and pooled executors, task groups, parallel
 * loops and the hand-driven main queue, with real threads. Cancellation runs through most of it: a
 * source cancels its tokens, and channel reads, sleeps and task groups turn that into a
 * CancellationError. Blocking tests are ordered by latches, promises and joins and not by timing,
 * so a broken guarantee often shows as a hang. Objects captured by reference in jobs must outlive
 * them, which the tests ensure by waiting, joining, or letting an executor's destructor finish the
 * queue before the captured values are read.
 */
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Executors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace concurrency_tests {

using namespace std::chrono_literals;

// Long enough never to pass by itself in a test; waits end by the event they wait for.
constexpr auto kForever = 30s;

// MARK: - Cancellation

TEST(CancellationTest, ChildSourceFollowsItsParentButNotTheOtherWay) {
  // cancel() returns true only for the call that changes the state, so the second one on the same
  // source gives false. The parent stays untouched.
  CancelSource parent;
  CancelSource child(parent.token());
  EXPECT_TRUE(child.cancel());
  EXPECT_FALSE(child.cancel());
  EXPECT_FALSE(parent.isCancelled());

  // A second child is needed, because the first is already cancelled and would prove nothing about
  // the parent's reach.
  CancelSource sibling(parent.token());
  // The link must survive a move of the child source.
  CancelSource moved = std::move(sibling);
  parent.cancel();
  EXPECT_TRUE(moved.isCancelled());
  EXPECT_TRUE(moved.token().isCancelled());
  EXPECT_THROW(moved.token().throwIfCancelled(), CancellationError);
}

// The shared counter follows the three cases: 0 while registered, 1 after cancel(), 2 when
// registering on a source already cancelled, and still 2 when the registration was gone before its
// source was cancelled.
TEST(CancellationTest, RegistrationRunsOnCancelOrAtOnceAndNotAfterItIsGone) {
  CancelSource source;
  int calls = 0;
  {
    CancelRegistration registration(source.token(), [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    source.cancel();
    EXPECT_EQ(calls, 1);
  }
  // The source is cancelled already, so the callback runs inside this constructor, on the calling
  // thread.
  CancelRegistration late(source.token(), [&] { ++calls; });
  EXPECT_EQ(calls, 2);

  CancelSource other;
  { CancelRegistration gone(other.token(), [&] { ++calls; }); }
  other.cancel();
  EXPECT_EQ(calls, 2);

  // A default-made token has no source behind it. Registering on it must be accepted, and it
  // reports no cancellation.
  CancelRegistration never(CancelToken(), [&] { ++calls; });
  EXPECT_FALSE(CancelToken().isCancelled());
}

TEST(CancellationTest, IsCancellationTellsCancellationFromOtherErrors) {
  EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
  EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
  // A null pointer means that there was no error, so it is no cancellation either.
  EXPECT_FALSE(isCancellation(nullptr));
}

// MARK: - Channel

TEST(ChannelTest, DeliversValuesInOrderThenTheEnd) {
  auto [stream, feed] = makeChannel<int>();
  // All five are pushed before anything is read, so push must buffer and may not wait for a
  // reader.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(feed.push(i));
  feed.finish();
  // A push after the end is refused with false, and 99 must not turn up among the values read
  // below.
  EXPECT_FALSE(feed.push(99));
  std::vector<int> got;
  while (auto value = stream.next()) got.push_back(*value);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
  // The end is a lasting state: asking again gives an empty value and does not block.
  EXPECT_FALSE(stream.next().has_value());
}

// The reader sees "a", "b", then the error once, and from then on a normal end. The finish() after
// fail() must not replace the error.
TEST(ChannelTest, FailureComesAfterTheBufferedValues) {
  auto [stream, feed] = makeChannel<std::string>();
  feed.push("a");
  feed.push("b");
  feed.fail(std::make_exception_ptr(std::runtime_error("broken")));
  feed.finish();  // ignored: the channel already ended
  EXPECT_EQ(stream.next(), "a");
  EXPECT_EQ(stream.tryNext(), "b");
  try {
    stream.next();
    FAIL() << "expected the producer's error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "broken");
  }
  EXPECT_FALSE(stream.next().has_value());
}

// The cancel may come before next() starts to wait or while it waits. The channel is empty, so
// both orders must end in the exception.
TEST(ChannelTest, CancelledNextThrowsAndTheChannelStaysUsable) {
  auto [stream, feed] = makeChannel<int>();
  CancelSource source;
  auto canceller = std::async(std::launch::async, [&] { source.cancel(); });
  EXPECT_THROW(stream.next(source.token()), CancellationError);
  canceller.get();

  // A value already there is still taken, even with a cancelled token.
  feed.push(7);
  // The buffer is looked at before the token; the other order would lose the value 7 for this
  // caller.
  EXPECT_EQ(stream.next(source.token()), 7);
  EXPECT_FALSE(feed.isTerminated());
}

// The first cancel() decides how the channel ended. The second cancel() and the finish() must
// neither call the handler again nor change the recorded reason.
TEST(ChannelTest, ConsumerCancelRunsTerminationOnceAndStopsTheProducer) {
  auto [stream, feed] = makeChannel<int>();
  std::vector<ChannelTermination> seen;
  feed.onTermination([&](ChannelTermination how) { seen.push_back(how); });
  feed.push(1);
  stream.cancel();
  stream.cancel();
  feed.finish();
  EXPECT_FALSE(feed.push(2));
  EXPECT_TRUE(feed.isTerminated());
  EXPECT_EQ(seen, std::vector<ChannelTermination>{ChannelTermination::cancelled});
  EXPECT_FALSE(stream.next().has_value());  // buffered values were dropped
}

TEST(ChannelTest, DestroyingTheStreamCancels) {
  std::vector<ChannelTermination> seen;
  std::optional<ChannelFeed<int>> feed;
  {
    auto pair = makeChannel<int>();
    // A copy of the feed outlives the pair, so after the block the producer's side can still be
    // asked what happened.
    feed.emplace(pair.feed);
    feed->onTermination([&](ChannelTermination how) { seen.push_back(how); });
  }
  EXPECT_EQ(seen, std::vector<ChannelTermination>{ChannelTermination::cancelled});
  EXPECT_FALSE(feed->push(1));
}

// The stream is destroyed after a regular finish, and its implied cancel must not add a second
// entry.
TEST(ChannelTest, FinishRunsTerminationOnceEvenWhenTheStreamGoesLater) {
  std::vector<ChannelTermination> seen;
  {
    auto [stream, feed] = makeChannel<int>();
    feed.onTermination([&](ChannelTermination how) { seen.push_back(how); });
    feed.finish();
    EXPECT_EQ(seen, std::vector<ChannelTermination>{ChannelTermination::finished});
  }
  EXPECT_EQ(seen, std::vector<ChannelTermination>{ChannelTermination::finished});
}

// A late handler is told the reason that ended the channel, once for each kind of end, so a
// producer that registers late still gets to clean up.
TEST(ChannelTest, TerminationHandlerSetAfterTheEndRunsAtOnce) {
  auto [stream, feed] = makeChannel<int>();
  feed.finish();
  std::vector<ChannelTermination> seen;
  feed.onTermination([&](ChannelTermination how) { seen.push_back(how); });
  EXPECT_EQ(seen, std::vector<ChannelTermination>{ChannelTermination::finished});

  auto [cancelledStream, cancelledFeed] = makeChannel<int>();
  cancelledStream.cancel();
  cancelledFeed.onTermination([&](ChannelTermination how) { seen.push_back(how); });
  EXPECT_EQ(seen, (std::vector<ChannelTermination>{ChannelTermination::finished, ChannelTermination::cancelled}));
}

// A value whose destructor pushes into its own channel: dropping the buffer must not hold the lock.
struct PushesOnDestruction {
  // Shared and optional, so that the value can hold a feed of the channel it sits in, and the test
  // can empty the slot afterwards to cut that circle.
  std::shared_ptr<std::optional<ChannelFeed<std::shared_ptr<PushesOnDestruction>>>> feed;
  ~PushesOnDestruction() {
    // Skipped once the slot is empty. On a cancelled channel the push just returns false, but it
    // has to enter the channel to find that out.
    if (*feed) (*feed)->push(nullptr);
  }
};

TEST(ChannelTest, DroppedValuesAreDestroyedOutsideTheLock) {
  auto [stream, feed] = makeChannel<std::shared_ptr<PushesOnDestruction>>();
  auto slot = std::make_shared<std::optional<ChannelFeed<std::shared_ptr<PushesOnDestruction>>>>(feed);
  // The temporary is destroyed at the end of this statement, while the slot is still filled, so
  // its destructor pushes a null pointer behind the real value.
  feed.push(std::make_shared<PushesOnDestruction>(PushesOnDestruction{slot}));
  stream.cancel();  // would deadlock if the value died under the channel's lock
  slot->reset();
  EXPECT_TRUE(feed.isTerminated());
}

// Order is promised per producer only; values of different producers may mix freely.
TEST(ChannelTest, ManyProducersKeepEachProducersOrder) {
  constexpr int kProducers = 8;
  constexpr int kValues = 500;
  auto [stream, feed] = makeChannel<std::pair<int, int>>();
  TaskGroup producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.spawn([feed = feed, p](const CancelToken&) {
      for (int i = 0; i < kValues; ++i) ASSERT_TRUE(feed.push({p, i}));
    });
  }
  // The test thread is busy reading, so another thread waits for the producers and then ends the
  // channel. Without finish() the loop below would wait for ever; finishing before the wait would
  // make pushes fail.
  std::thread closer([&producers, feed = feed] {
    producers.wait();
    feed.finish();
  });
  std::map<int, int> nextExpected;
  int total = 0;
  while (auto value = stream.next()) {
    // A new key starts at 0 in the map, so each producer's values must come as 0, 1, 2 and so on,
    // without gaps.
    EXPECT_EQ(value->second, nextExpected[value->first]++) << "producer " << value->first;
    ++total;
  }
  closer.join();
  EXPECT_EQ(total, kProducers * kValues);
}

// MARK: - SerialExecutor

TEST(SerialExecutorTest, RunsJobsOneAtATimeInSubmissionOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kJobs = 300;
  // Has no lock of its own: if two jobs overlapped, this map would be damaged as well.
  std::map<int, std::vector<int>> seen;  // touched only on the executor
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};
  {
    SerialExecutor executor("test.serial");
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kJobs; ++i) {
          executor.post([&, t, i] {
            // fetch_add returns the count before the addition, so anything but 0 means another job
            // is still between this line and the fetch_sub.
            if (active.fetch_add(1) != 0) overlapped = true;
            if (!executor.isCurrent()) overlapped = true;
            seen[t].push_back(i);
            active.fetch_sub(1);
          });
        }
      });
    }
    // Joined first, so that no thread is still posting when the executor's destructor starts.
    for (auto& poster : posters) poster.join();
    EXPECT_FALSE(executor.isCurrent());
    EXPECT_EQ(executor.label(), "test.serial");
  }  // the destructor runs what is still queued
  EXPECT_FALSE(overlapped);
  for (int t = 0; t < kThreads; ++t) {
    // Read after the destructor has ended, when no job can still be writing. All 300 jobs of each
    // thread must have run.
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kJobs));
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(seen[t][static_cast<std::size_t>(i)], i);
  }
}

TEST(SerialExecutorTest, RunPassesBackValuesAndExceptionsAndRunsInlineWhenCurrent) {
  SerialExecutor executor("test.run");
  EXPECT_EQ(executor.run([] { return 42; }), 42);
  EXPECT_THROW(executor.run([]() -> int { throw std::runtime_error("inside"); }), std::runtime_error);

  // run() from a job of the same executor would deadlock if it queued.
  std::string nested = executor.run([&] {
    EXPECT_TRUE(executor.isCurrent());
    return executor.run([&] { return std::string(executor.isCurrent() ? "inline" : "queued"); });
  });
  EXPECT_EQ(nested, "inline");
}

// One job throws a standard exception and one a plain int, so a handler for std::exception alone
// is not enough. The run() is queued behind both, and its answer shows that the worker outlived
// them.
TEST(SerialExecutorTest, ExceptionEscapingAPostedJobDoesNotStopTheExecutor) {
  SerialExecutor executor("test.throw");
  executor.post([] { throw std::runtime_error("escaped (expected in this test)"); });
  executor.post([] { throw 7; });
  EXPECT_EQ(executor.run([] { return 1; }), 1);
}

TEST(SerialExecutorTest, DestroyedFromItsOwnJobFinishesWithoutJoiningItself) {
  // The outer shared pointer lets a job reach the owner and reset it, so the executor's destructor
  // runs on the executor's own thread.
  auto executor = std::make_shared<std::unique_ptr<SerialExecutor>>(std::make_unique<SerialExecutor>("test.self"));
  std::promise<void> gate;
  std::promise<void> done;
  // Everything is queued before the job that destroys the executor can run.
  (*executor)->post([opened = gate.get_future().share()] { opened.wait(); });
  (*executor)->post([executor] { executor->reset(); });
  (*executor)->post([&done] { done.set_value(); });  // queued before the destruction: still runs
  // Opens the first job's gate. Until here that job holds the worker, and the two behind it cannot
  // start while posts are still being made.
  gate.set_value();
  EXPECT_EQ(done.get_future().wait_for(kForever), std::future_status::ready);
}

// MARK: - BackgroundExecutor

TEST(BackgroundExecutorTest, GrowsSoBlockingJobsDoNotStarveEachOther) {
  constexpr int kJobs = 16;
  BackgroundExecutor pool;
  std::latch allStarted(kJobs);
  std::latch allDone(kJobs);
  for (int i = 0; i < kJobs; ++i) {
    pool.post([&] {
      // With fewer than 16 threads the latch would not open and the test would hang: a pool that
      // stopped growing at the number of cores could fail here.
      allStarted.arrive_and_wait();  // needs every job running at the same time
      allDone.count_down();
    });
  }
  allDone.wait();
  EXPECT_GE(pool.threadCount(), static_cast<std::size_t>(kJobs));
}

TEST(BackgroundExecutorTest, SubmitCarriesValuesAndExceptions) {
  auto value = BackgroundExecutor::shared().submit([] { return std::string("ok"); });
  // The exception is kept in the future and thrown again by get(), on the thread that asks for the
  // result.
  auto failure = BackgroundExecutor::shared().submit([]() -> int { throw std::logic_error("no"); });
  EXPECT_EQ(value.get(), "ok");
  EXPECT_THROW(failure.get(), std::logic_error);
}

TEST(BackgroundExecutorTest, IdleThreadsRetireAndThePoolStillWorks) {
  BackgroundExecutor pool(std::chrono::milliseconds(20));
  EXPECT_EQ(pool.submit([] { return 1; }).get(), 1);
  // Polls with a limit, since retiring happens at a moment the pool chooses. If threads stay, the
  // next check fails instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + kForever;
  while (pool.threadCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(pool.threadCount(), 0u);
  // With no thread left, the pool must start a new one for this job.
  EXPECT_EQ(pool.submit([] { return 2; }).get(), 2);
}

// The counter is declared outside the block, so jobs still queued when the destructor begins can
// safely reach it. The destructor must return only after all 50 have run.
TEST(BackgroundExecutorTest, DestructionRunsQueuedJobs) {
  std::atomic<int> ran{0};
  {
    BackgroundExecutor pool;
    for (int i = 0; i < 50; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

// MARK: - Bounded pools

struct PoolBoundCase {
  std::string name;
  std::size_t limit;  // 0: the shared pool
};

class PoolBoundTest : public ::testing::TestWithParam<PoolBoundCase> {};

TEST_P(PoolBoundTest, TwoHundredBlockingJobsNeverRunAboveTheLimitOrOnMoreThreads) {
  std::optional<BackgroundExecutor> own;
  // The idle time of 30 seconds is there to keep threads from retiring while peaks are measured.
  if (GetParam().limit != 0) own.emplace(GetParam().limit, std::chrono::milliseconds(30'000));
  BackgroundExecutor& pool = own ? *own : BackgroundExecutor::shared();
  // Asked from the pool and not taken from the row, because the row for the shared pool holds 0.
  const std::size_t limit = pool.maxRunning();

  constexpr std::size_t kJobs = 200;
  std::atomic<std::size_t> running{0};
  std::atomic<std::size_t> peakRunning{0};
  std::atomic<std::size_t> peakThreads{0};
  // Raises a peak without a lock. A failed exchange reloads `seen`, so with a peak of 3, a value
  // of 5 and another thread storing 6 in between, the loop sees 6 and leaves it.
  auto raise = [](std::atomic<std::size_t>& peak, std::size_t value) {
    for (std::size_t seen = peak.load(); value > seen && !peak.compare_exchange_weak(seen, value);) {
    }
  };
  // Opens only when `limit` jobs are inside at once, which makes the peak reach the limit for
  // certain. It needs a limit of at most 200, the number of jobs.
  std::latch firstWave(static_cast<std::ptrdiff_t>(limit));  // the pool does run `limit` jobs at once
  std::latch allDone(kJobs);
  for (std::size_t i = 0; i < kJobs; ++i) {
    pool.post([&, i] {
      // Counts itself first, so the recorded number includes this job.
      raise(peakRunning, ++running);
      raise(peakThreads, pool.threadCount());
      if (i < limit) {
        firstWave.arrive_and_wait();
      } else {
        std::this_thread::sleep_for(1ms);  // blocks, as a read or a child process would
      }
      --running;
      allDone.count_down();
    });
  }
  allDone.wait();
  // Equality checks both sides: the latch proves that the limit was reached, and a higher peak
  // would mean it was broken.
  EXPECT_EQ(peakRunning.load(), limit);
  EXPECT_LE(peakThreads.load(), limit);
  EXPECT_LE(pool.threadCount(), limit);
}

INSTANTIATE_TEST_SUITE_P(Pools, PoolBoundTest,
                         ::testing::Values(PoolBoundCase{"shared", 0}, PoolBoundCase{"four", 4},
                                           PoolBoundCase{"one", 1}),
                         [](const ::testing::TestParamInfo<PoolBoundCase>& info) { return info.param.name; });

// Two outer jobs already fill this pool, and both wait for jobs that need a thread too. wait()
// must therefore let other work go on, or all three levels would stand still. There are 6 * 6 * 3
// = 108 leaves.
TEST(BoundedPoolTest, NestedTaskGroupsFinishOnAPoolSmallerThanTheirFanOut) {
  BackgroundExecutor pool(2, std::chrono::milliseconds(30'000));
  std::atomic<int> leaves{0};
  TaskGroup outer({}, pool);
  for (int i = 0; i < 6; ++i) {
    outer.spawn([&](const CancelToken& outerToken) {
      // Each level takes the token it was handed, so cancelling the outer group would reach the
      // leaves as well.
      TaskGroup middle(outerToken, pool);
      for (int j = 0; j < 6; ++j) {
        middle.spawn([&](const CancelToken& middleToken) {
          TaskGroup inner(middleToken, pool);
          for (int k = 0; k < 3; ++k) {
            inner.spawn([&](const CancelToken&) {
              std::this_thread::sleep_for(1ms);
              ++leaves;
            });
          }
          inner.wait();
        });
      }
      middle.wait();
    });
  }
  outer.wait();
  EXPECT_EQ(leaves.load(), 6 * 6 * 3);
}

// The reader holds the only thread while its producer is queued behind it. The blocked next() must
// make room for that later job; the sum is then 1 + 2 + 3 = 6.
TEST(BoundedPoolTest, AJobReadingAStreamFedByALaterJobOfTheSamePoolFinishes) {
  BackgroundExecutor pool(1, std::chrono::milliseconds(30'000));
  auto sum = pool.submit([&pool] {
    auto channel = makeChannel<int>();
    pool.post([feed = channel.feed] {
      for (int i = 1; i <= 3; ++i) feed.push(i);
      feed.finish();
    });
    int total = 0;
    while (auto value = channel.stream.next()) total += *value;
    return total;
  });
  EXPECT_EQ(sum.get(), 6);
}

TEST(BoundedPoolTest, AJobWaitingForAnotherJobInAWaitScopeFinishesAndTheLimitHoldsAgainAfter) {
  BackgroundExecutor pool(1, std::chrono::milliseconds(30'000));
  auto outer = pool.submit([&pool] {
    auto inner = pool.submit([] { return 7; });
    // get() on a plain future tells the pool nothing, so this scope announces the wait. Without it
    // the only thread would block on a job that has nowhere to run.
    const ScopedWaitForJobs waiting;
    return inner.get();
  });
  EXPECT_EQ(outer.get(), 7);
  // The thread started for the inner job is over the limit once the wait ended: one of the two goes.
  std::atomic<std::size_t> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::future<void>> jobs;
  // Twenty short jobs give a surplus thread ample chance to overlap. A second job running beside
  // the first sets the flag for good.
  for (int i = 0; i < 20; ++i) {
    jobs.push_back(pool.submit([&] {
      if (++running > 1) overlapped = true;
      std::this_thread::sleep_for(1ms);
      --running;
    }));
  }
  for (auto& job : jobs) job.get();
  EXPECT_FALSE(overlapped.load());
}

// MARK: - postAndReply

/// Waits until `count` replies are queued, then runs them.
std::size_t drainReplies(ManualMainQueue& queue, std::size_t count) {
  // After the deadline it drains whatever is there, so a reply that got lost shows up as a wrong
  // count or result and not as a hang.
  const auto deadline = std::chrono::steady_clock::now() + kForever;
  while (queue.pendingCount() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return queue.drain();
}

struct Receiver {
  std::vector<std::string> replies;
};

// The two thread ids are compared with the test's own: the job must differ from it, the reply must
// match, since replies run inside drain().
TEST(PostAndReplyTest, RunsTheJobInTheBackgroundAndTheReplyOnTheMainQueue) {
  ManualMainQueue main;
  auto receiver = std::make_shared<Receiver>();
  std::thread::id jobThread;
  std::thread::id replyThread;
  postAndReply(
      BackgroundExecutor::shared(),
      [&] {
        jobThread = std::this_thread::get_id();
        return std::string("branches");
      },
      main, std::weak_ptr<Receiver>(receiver), [&](Receiver& self, JobResult<std::string> result) {
        replyThread = std::this_thread::get_id();
        self.replies.push_back(std::move(result).value());
      });
  EXPECT_EQ(drainReplies(main, 1), 1u);
  EXPECT_EQ(receiver->replies, std::vector<std::string>{"branches"});
  EXPECT_NE(jobThread, std::this_thread::get_id());
  EXPECT_EQ(replyThread, std::this_thread::get_id());
}

TEST(PostAndReplyTest, DeliversTheJobsExceptionAsTheResult) {
  ManualMainQueue main;
  // A token can stand for the receiver in place of a weak pointer; the reply then takes the result
  // alone.
  CancelSource receiver;
  std::exception_ptr delivered;
  bool rethrown = false;
  postAndReply(
      BackgroundExecutor::shared(), []() -> int { throw std::logic_error("no repository"); }, main,
      receiver.token(), [&](JobResult<int> result) {
        delivered = result.error();
        EXPECT_FALSE(result.hasValue());
        try {
          (void)result.value();
        } catch (const std::logic_error&) {
          rethrown = true;
        }
      });
  bool voidFailed = false;
  // A job without a return value still has a result that can fail. Both its false state and its
  // stored error are checked.
  postAndReply(
      BackgroundExecutor::shared(), [] { throw std::runtime_error("write failed"); }, main, receiver.token(),
      [&](JobResult<void> result) { voidFailed = !result && result.error(); });
  drainReplies(main, 2);
  // An assertion, as the checks after it mean little if no error was delivered.
  ASSERT_TRUE(delivered);
  EXPECT_TRUE(rethrown);
  EXPECT_TRUE(voidFailed);
}

TEST(PostAndReplyTest, AReceiverGoneBeforeTheReplyGetsNothingAndTheReplyIsDestroyedOnTheMainThread) {
  ManualMainQueue main;
  std::mutex mutex;
  std::vector<std::thread::id> destroyedOn;
  // Each probe records the thread on which its last owner lets go. Held by a reply's closure, it
  // tells where that closure was destroyed.
  auto probe = [&] {
    return std::shared_ptr<int>(new int(0), [&](int* p) {
      // Needed because a faulty release could happen on a pool thread, at the same time as another
      // one.
      std::lock_guard lock(mutex);
      destroyedOn.push_back(std::this_thread::get_id());
      delete p;
    });
  };
  auto receiver = std::make_shared<Receiver>();
  std::weak_ptr<Receiver> weakReceiver = receiver;
  CancelSource cancelled;
  std::latch jobsRan(2);
  bool replied = false;

  postAndReply(
      BackgroundExecutor::shared(), [&] { jobsRan.count_down(); }, main, std::weak_ptr<Receiver>(receiver),
      [&, p = probe()](Receiver&, JobResult<void>) { replied = true; });
  // This form of job takes the token itself. What it returns does not matter here, as its reply
  // must be dropped.
  postAndReply(
      BackgroundExecutor::shared(),
      [&](const CancelToken& token) {
        jobsRan.count_down();
        return token.isCancelled();
      },
      main, cancelled.token(), [&, p = probe()](JobResult<bool>) { replied = true; });
  // Replies run only inside drainReplies(), so both receivers are gone before any reply could run,
  // however fast the jobs were.
  receiver.reset();
  EXPECT_TRUE(weakReceiver.expired());
  cancelled.cancel();
  jobsRan.wait();
  // Both replies must still be queued, even though they do nothing, so that their closures are
  // destroyed here and not on a worker.
  drainReplies(main, 2);
  EXPECT_FALSE(replied);
  std::lock_guard lock(mutex);
  // Two entries, one for each probe, both naming the test's thread. A closure copied on the way
  // would not add entries, because copies share the pointer.
  EXPECT_EQ(destroyedOn, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
}

// One serial executor runs the jobs in order, so their replies are queued in that order too, 0 to
// 19. The unique_ptr makes the test fail to compile if a result or a job's value had to be copied.
TEST(PostAndReplyTest, RepliesOfASerialExecutorsJobsArriveInOrderWithMoveOnlyValues) {
  ManualMainQueue main;
  SerialExecutor serial("test.postAndReply");
  CancelSource receiver;
  std::vector<int> order;
  for (int i = 0; i < 20; ++i) {
    postAndReply(
        serial, [i] { return std::make_unique<int>(i); }, main, receiver.token(),
        [&](JobResult<std::unique_ptr<int>> result) { order.push_back(*std::move(result).value()); });
  }
  drainReplies(main, 20);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

// MARK: - sleepFor

TEST(SleepForTest, EndsEarlyWhenCancelled) {
  CancelSource source;
  auto canceller = std::async(std::launch::async, [&] { source.cancel(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(sleepFor(kForever, source.token()), CancellationError);
  // Half of 30 seconds leaves room for a slow machine and still tells an early end from a full
  // sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kForever / 2);
  canceller.get();
  // Even a sleep of no length looks at the token first, so a loop of short sleeps can be stopped.
  EXPECT_THROW(sleepFor(0s, source.token()), CancellationError);
}

TEST(SleepForTest, SleepsAtLeastTheDuration) {
  const auto start = std::chrono::steady_clock::now();
  sleepFor(20ms);
  // Only the lower bound is checked, since a thread may wake much later than asked.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

// MARK: - TaskGroup

TEST(TaskGroupTest, FirstFailureCancelsSiblingsWhichAreJoinedBeforeItIsRethrown) {
  std::atomic<int> siblingsCancelled{0};
  TaskGroup group;
  for (int i = 0; i < 3; ++i) {
    // Counts the cancellation and passes it on, so wait() has three CancellationErrors to choose
    // from besides the real failure, and must report the failure.
    group.spawn([&](const CancelToken& token) {
      try {
        sleepFor(kForever, token);
      } catch (const CancellationError&) {
        ++siblingsCancelled;
        throw;
      }
    });
  }
  group.spawn([](const CancelToken&) { throw std::runtime_error("reviewer failed"); });
  try {
    group.wait();
    FAIL() << "expected the failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "reviewer failed");
  }
  // Reading 3 right after wait() shows that it returned only once all siblings had ended.
  EXPECT_EQ(siblingsCancelled.load(), 3);
  EXPECT_TRUE(group.token().isCancelled());
}

TEST(TaskGroupTest, TheFirstErrorWinsOverLaterOnes) {
  TaskGroup group;
  group.spawn([](const CancelToken&) { throw std::runtime_error("first"); });
  // Fails only once cancelled, that is after the first error was taken.
  group.spawn([](const CancelToken& token) {
    try {
      sleepFor(kForever, token);
    } catch (const CancellationError&) {
      throw std::logic_error("second");
    }
  });
  // logic_error and runtime_error are unrelated types, so the second error would fail this check.
  EXPECT_THROW(group.wait(), std::runtime_error);
}

TEST(TaskGroupTest, CancellationIsReportedOnlyWhenNothingElseFailed) {
  {
    TaskGroup group;
    group.spawn([](const CancelToken&) { throw CancellationError(); });
    // The cancellation may well arrive first; a real error still has to take its place.
    group.spawn([](const CancelToken&) { throw std::runtime_error("real"); });
    EXPECT_THROW(group.wait(), std::runtime_error);
  }
  {
    TaskGroup group;
    group.spawn([](const CancelToken&) { throw CancellationError(); });
    group.spawn([](const CancelToken&) {});
    EXPECT_THROW(group.wait(), CancellationError);
    // Would end the test with an uncaught exception if the error were kept and thrown again.
    group.wait();  // the error was reported once
  }
}

TEST(TaskGroupTest, ParentCancellationReachesChildren) {
  CancelSource parent;
  TaskGroup group(parent.token());
  // Makes sure that both children are running before the parent is cancelled, so the case tested
  // is reaching running work, not work yet to start.
  std::latch started(2);
  for (int i = 0; i < 2; ++i) {
    group.spawn([&](const CancelToken& token) {
      started.count_down();
      sleepFor(kForever, token);
    });
  }
  started.wait();
  parent.cancel();
  EXPECT_THROW(group.wait(), CancellationError);
}

// The first group's children spin until their token is cancelled, so leaving the block at all
// proves the cancel, and the count of 4 proves the join. The second group cancels by hand and gets
// that reported by wait().
TEST(TaskGroupTest, CancelAllAndDestructionCancelAndJoin) {
  std::atomic<int> finished{0};
  {
    TaskGroup group;
    for (int i = 0; i < 4; ++i) {
      group.spawn([&](const CancelToken& token) {
        while (!token.isCancelled()) std::this_thread::yield();
        ++finished;
      });
    }
  }  // no wait(): the destructor cancels and joins
  EXPECT_EQ(finished.load(), 4);

  TaskGroup group;
  group.spawn([](const CancelToken& token) { sleepFor(kForever, token); });
  group.cancelAll();
  EXPECT_THROW(group.wait(), CancellationError);
}

TEST(TaskGroupTest, WaitWithoutFailuresReturnsAfterEveryChild) {
  std::atomic<int> done{0};
  TaskGroup group;
  for (int i = 0; i < 20; ++i) group.spawn([&](const CancelToken&) { ++done; });
  group.wait();
  EXPECT_EQ(done.load(), 20);
  // Finishing normally must leave the token alone, since it is cancelled only by a failure or a
  // request.
  EXPECT_FALSE(group.token().isCancelled());
}

// MARK: - ManualMainQueue

TEST(ParallelForTest, EveryIndexRunsOnceAndTheCallerWaitsForAll) {
  // Covers no work, a single piece, and a count unlikely to match the number of threads. For 0 the
  // vector is empty, so one stray call would already write out of bounds.
  for (std::size_t count : {0u, 1u, 2u, 37u}) {
    std::vector<std::atomic<int>> runs(count);
    parallelFor(count, [&](std::size_t i) {
      // Pauses of 0, 1 and 2 ms in turn let the pieces end out of order.
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
      runs[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "count " << count << " index " << i;
  }
}

TEST(ParallelForTest, AnErrorIsRethrownOnceEveryPieceHasEnded) {
  std::atomic<int> ended{0};
  EXPECT_THROW(parallelFor(8,
                           [&](std::size_t i) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             // Counted before the throw, so the failing piece is among the 8. A
                             // smaller number would mean that pieces were skipped or still
                             // running.
                             ended.fetch_add(1);
                             if (i == 3) throw std::runtime_error("piece 3");
                           }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 8);
}

TEST(ParallelForTest, NestedInsideAComputationJobStillFinishes) {
  // Every computation thread waits in an outer piece; the inner pieces run on the waiting threads.
  const std::size_t outer = 2 * BackgroundExecutor::computation().maxRunning();
  std::atomic<int> inner{0};
  parallelFor(outer, [&](std::size_t) { parallelFor(4, [&](std::size_t) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), static_cast<int>(outer * 4));
}

// "a" posts "c" behind the waiting "b", and drain() still takes it in the same call, hence 3 jobs.
// The delayed job counts as pending but stays, because drain() does not move the clock.
TEST(ManualMainQueueTest, DrainRunsDueJobsInOrderIncludingOnesPostedMeanwhile) {
  ManualMainQueue queue;
  std::vector<std::string> order;
  queue.post([&] {
    order.push_back("a");
    queue.post([&] { order.push_back("c"); });
  });
  queue.post([&] { order.push_back("b"); });
  queue.postAfter(10ms, [&] { order.push_back("later"); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue.pendingCount(), 3u);
  EXPECT_EQ(queue.drain(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queue.pendingCount(), 1u);
  EXPECT_EQ(queue.elapsed(), 0ms);
}

// Due times are fixed when a job is posted: at 20 ms the running job adds 20 + 5 = 25 and 20 + 50
// = 70. Going from 9 to 40 ms then runs 10a, 10b, 20, 25 and 30, five jobs, with equal times in
// posting order.
TEST(ManualMainQueueTest, AdvanceRunsByDueTimeThenSubmissionOrder) {
  ManualMainQueue queue;
  std::vector<std::string> order;
  auto record = [&](std::string name) {
    return [&order, name] { order.push_back(name); };
  };
  queue.postAfter(30ms, record("30"));
  queue.postAfter(10ms, record("10a"));
  queue.postAfter(20ms, [&] {
    order.push_back("20");
    EXPECT_EQ(queue.elapsed(), 20ms);  // the clock reads the running job's due time
    queue.postAfter(5ms, record("25"));
    queue.postAfter(50ms, record("70"));
  });
  queue.postAfter(10ms, record("10b"));
  queue.post(record("now"));

  EXPECT_EQ(queue.advance(9ms), 1u);
  EXPECT_EQ(order, std::vector<std::string>{"now"});
  EXPECT_EQ(queue.advance(31ms), 5u);  // to 40 ms
  EXPECT_EQ(order, (std::vector<std::string>{"now", "10a", "10b", "20", "25", "30"}));
  EXPECT_EQ(queue.elapsed(), 40ms);
  EXPECT_EQ(queue.pendingCount(), 1u);
  // Reaches exactly 70 ms: a job due at the new time is run, not left for the next call.
  EXPECT_EQ(queue.advance(30ms), 1u);
  EXPECT_EQ(order.back(), "70");
}

TEST(ManualMainQueueTest, IsMainThreadOnlyOnItsCreatorAndAcceptsPostsFromOthers) {
  ManualMainQueue queue;
  EXPECT_TRUE(queue.isMainThread());
  bool elsewhere = true;
  // Joined at once, so `elsewhere` can be read and the posted job is in the queue before drain().
  std::thread([&] {
    elsewhere = queue.isMainThread();
    queue.post([] {});
  }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(queue.drain(), 1u);
}

// Work is split by the cores the process may run on (taskset, a container), not by the machine's.
TEST(UsableCoreCountTest, FollowsTheCpuAffinity) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  EXPECT_EQ(usableCoreCount(), static_cast<std::size_t>(CPU_COUNT(&allowed)));
  // Collects the allowed core numbers, as they need not start at 0: a process bound to cores 4 and
  // 5 gives {4, 5}.
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    // A process limited to one core cannot test two, so that round is left out.
    if (count > cpus.size()) continue;
    // Stays 0 if pinning fails, which then fails the expectation below.
    std::size_t seen = 0;
    // Pinned in a thread of its own, so the test's other threads keep their cores.
    std::thread([&] {
      cpu_set_t pinned;
      CPU_ZERO(&pinned);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &pinned);
      // The 0 means the calling thread. The count must be asked anew on each call, since one
      // remembered from the first call above would ignore the pinning.
      if (::sched_setaffinity(0, sizeof(pinned), &pinned) == 0) seen = usableCoreCount();
    }).join();
    EXPECT_EQ(seen, count);
  }
}

}  // namespace
}  // namespace quorvex
