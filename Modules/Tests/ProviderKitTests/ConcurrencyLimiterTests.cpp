/*
 * Exercises a semaphore that serves its waiters in order, and the provider wrapper that holds one
 * permit for as long as a stream or a model listing runs. The semaphore tests block callers on a
 * background executor and follow them through inUse and waiterCount. The wrapper tests put a
 * scripted provider underneath and drive its streams by hand through the recorded feeds. Work
 * moves between threads, so a test has to poll with eventually until a caller is queued, a request
 * has started or a stream's permit is back; checking at once would race.
 */
#include "ProviderKit/ConcurrencyLimiter.h"

#include "PlatformFoundation/Executors.h"
#include "ProviderKit/ProviderError.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace quorvex {
namespace concurrency_limiter_tests {

using testing::eventually;

// --- ConcurrencySemaphore ---

TEST(ConcurrencySemaphore, ThirdCallerWaitsForAReleaseThatHandsThePermitOver) {
  ConcurrencySemaphore semaphore(2);
  semaphore.acquire();
  semaphore.acquire();
  EXPECT_EQ(semaphore.inUse(), 2);
  auto third = BackgroundExecutor::shared().submit([&] { semaphore.acquire(); });
  // submit returns before the task has necessarily run, so the test waits until the third caller
  // is really in the queue.
  ASSERT_TRUE(eventually([&] { return semaphore.waiterCount() == 1; }));
  // A wait of zero only asks for the current state: the caller is still blocked.
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  semaphore.release();
  third.get();
  // The permit went straight from the releaser to the waiter, so the count is still 2 after one
  // release and three acquires.
  EXPECT_EQ(semaphore.inUse(), 2);
  EXPECT_EQ(semaphore.waiterCount(), 0);
}

// A release with nothing in use must leave the count at 0. If it fell to -1, a limit of 1 would
// later let two callers in at once.
TEST(ConcurrencySemaphore, ExtraReleasesAreAbsorbed) {
  ConcurrencySemaphore semaphore(1);
  semaphore.release();
  EXPECT_EQ(semaphore.inUse(), 0);
  semaphore.acquire();
  semaphore.release();
  semaphore.release();
  EXPECT_EQ(semaphore.inUse(), 0);
}

TEST(ConcurrencySemaphore, CancelledCallerFailsAtOnceEvenWithAPermitFree) {
  ConcurrencySemaphore semaphore(3);
  CancelSource source;
  source.cancel();
  // The token is checked before the free permits are: all three are available, yet the call throws
  // and takes none.
  EXPECT_THROW(semaphore.acquire(source.token()), CancellationError);
  EXPECT_EQ(semaphore.inUse(), 0);
  EXPECT_EQ(semaphore.waiterCount(), 0);
}

// Queues callers one after another (each is queued before the next starts), then records the order
// in which they get the permit; each passes it on as soon as it has it.
struct Queue {
  // Keeps a reference, so the semaphore must outlive the queue. The submitted tasks capture this,
  // so the queue must also stay in place until every caller has finished.
  explicit Queue(ConcurrencySemaphore& semaphore) : semaphore(semaphore) {}

  ConcurrencySemaphore& semaphore;
  // Guards served, which the callers append to from executor threads. The tests read it without
  // the lock, but only after waiting for the callers.
  std::mutex mutex;
  std::vector<int> served;
  std::vector<std::future<void>> callers;
  // Runs parallel to callers: sources[1] cancels the caller behind callers[1].
  std::vector<std::unique_ptr<CancelSource>> sources;

  // Works only while the test holds the permit. With a permit free, the caller would pass straight
  // through, the waiter count would not rise and the wait at the end would fail.
  void enqueue(int name) {
    const auto before = semaphore.waiterCount();
    sources.push_back(std::make_unique<CancelSource>());
    // The token is copied into the task, so the task does not depend on the vector, which grows
    // with later calls.
    CancelToken token = sources.back()->token();
    callers.push_back(BackgroundExecutor::shared().submit([this, name, token] {
      semaphore.acquire(token);
      {
        // The name is recorded before the permit is passed on. In the opposite order the next
        // caller could record itself first and the list would not show the order of service.
        std::lock_guard lock(mutex);
        served.push_back(name);
      }
      semaphore.release();
    }));
    ASSERT_TRUE(eventually([&] { return semaphore.waiterCount() == before + 1; }));
  }
};

TEST(ConcurrencySemaphore, WaitersAreServedInArrivalOrder) {
  ConcurrencySemaphore semaphore(1);
  semaphore.acquire();
  Queue queue(semaphore);
  for (int i = 0; i < 8; ++i) queue.enqueue(i);
  // One release sets off the whole chain: caller 0 records itself and releases to 1, and so on
  // until 7 releases with nobody waiting and the count drops to 0.
  semaphore.release();
  for (auto& caller : queue.callers) caller.get();
  EXPECT_EQ(queue.served, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(semaphore.inUse(), 0);
}

TEST(ConcurrencySemaphore, CancelledWaiterLeavesTheQueueAndTheNextOneIsServed) {
  ConcurrencySemaphore semaphore(1);
  semaphore.acquire();
  Queue queue(semaphore);
  queue.enqueue(0);
  queue.enqueue(1);
  queue.enqueue(2);
  queue.sources[1]->cancel();
  EXPECT_THROW(queue.callers[1].get(), CancellationError);
  // By the time the cancelled call has thrown, its place in the queue is gone: of three waiters
  // two remain, and the test's own permit is untouched.
  EXPECT_EQ(semaphore.waiterCount(), 2);
  EXPECT_EQ(semaphore.inUse(), 1);
  semaphore.release();
  queue.callers[0].get();
  queue.callers[2].get();
  EXPECT_EQ(queue.served, (std::vector<int>{0, 2}));
  EXPECT_EQ(semaphore.inUse(), 0);
}

TEST(ConcurrencySemaphore, PermitHandedOverBeforeTheCancellationIsKept) {
  ConcurrencySemaphore semaphore(1);
  semaphore.acquire();
  CancelSource source;
  auto waiter = BackgroundExecutor::shared().submit([&] { semaphore.acquire(source.token()); });
  ASSERT_TRUE(eventually([&] { return semaphore.waiterCount() == 1; }));
  semaphore.release();  // hands the permit over at once, whether or not the waiter has woken yet
  source.cancel();      // finds no waiter any more
  EXPECT_NO_THROW(waiter.get());
  EXPECT_EQ(semaphore.inUse(), 1);
  // The waiter's task ended without releasing, so the permit it was handed is given back here.
  semaphore.release();
  EXPECT_EQ(semaphore.inUse(), 0);
}

TEST(ConcurrencySemaphore, CancelOfAnUnknownWaiterDoesNothing) {
  ConcurrencySemaphore semaphore(1);
  semaphore.acquire();
  // The id belongs to no waiter. Cancelling concerns waiters, so the permit already held must stay
  // counted.
  semaphore.cancel(Uuid::random());
  EXPECT_EQ(semaphore.inUse(), 1);
}

// 24 workers take a permit 20 times each, 480 times in all. Each counts itself in holding while it
// has the permit, and most keeps the highest count seen.
TEST(ConcurrencySemaphore, ManyThreadsNeverHoldMoreThanTheLimit) {
  ConcurrencySemaphore semaphore(3);
  std::atomic<int> holding{0};
  std::atomic<int> most{0};
  std::vector<std::future<void>> workers;
  for (int i = 0; i < 24; ++i) {
    workers.push_back(BackgroundExecutor::shared().submit([&] {
      for (int round = 0; round < 20; ++round) {
        semaphore.acquire();
        const int now = ++holding;
        int seen = most.load();
        // Raises most to now unless it is already as high. A failed exchange reloads seen, so the
        // loop ends when this thread has stored its value or another has stored one at least as
        // large.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Gives other threads a chance to run while the permit is held, which makes overlaps
        // likelier.
        std::this_thread::yield();
        // Must come before the release. Otherwise the next holder could count itself first, and
        // holding could reach 4 although only three permits are out.
        --holding;
        semaphore.release();
      }
    }));
  }
  for (auto& w : workers) w.get();
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(semaphore.inUse(), 0);
  EXPECT_EQ(semaphore.waiterCount(), 0);
}

TEST(ConcurrencySemaphoreDeathTest, LimitBelowOneStopsTheProcess) {
  // The threadsafe style runs the test binary anew for the dying statement instead of continuing
  // in a bare fork, which matters because executor threads from other tests may be alive.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ConcurrencySemaphore(0), "limit must be at least 1");
}

// --- ConcurrencyLimiter ---

// A provider whose streams the test drives: every stream() call is recorded with its feed, and
// whether the limiter terminated it.
class ScriptedProvider final : public Provider {
 public:
  // Copies share the channel and the flag, so a test can take a copy, feed the stream through it
  // and still see a later termination.
  struct Call {
    ChatRequest request;
    ChannelFeed<ChatChunk> feed;
    std::shared_ptr<std::atomic<bool>> terminated;
  };

  std::string_view id() const noexcept override { return "scripted"; }
  // The number rises at each call, which lets a test tell a forwarded question from a remembered
  // answer.
  std::string displayName() const override { return "Scripted " + std::to_string(displayNameAsked_++); }

  std::vector<ModelInfo> listModels(const CancelToken&) const override {
    ++listCalls;
    if (failListing) throw ProviderError::network("offline");
    return {ModelInfo{.id = "m", .displayName = "M"}};
  }

  ChatStream stream(const ChatRequest& request) const override {
    auto channel = makeChannel<ChatChunk>();
    auto terminated = std::make_shared<std::atomic<bool>>(false);
    // The callback owns a share of the flag, so the flag lives as long as either needs it. It is
    // set only when the reader gives up; a feed that finishes or fails leaves it false.
    channel.feed.onTermination([terminated](ChannelTermination how) {
      if (how == ChannelTermination::cancelled) *terminated = true;
    });
    std::lock_guard lock(mutex_);
    // Recorded after the termination callback is in place, so a test that sees callCount rise can
    // end the stream at once without missing the flag.
    calls_.push_back(Call{request, channel.feed, terminated});
    return std::move(channel.stream);
  }

  [[nodiscard]] std::size_t callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // Returns a copy, because a reference into the vector could dangle once another stream call
  // makes it grow.
  [[nodiscard]] Call call(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return calls_.at(index);
  }

  mutable std::atomic<int> listCalls{0};
  // A plain bool, unlike the counter above, so it may be changed only while no listing is running.
  bool failListing = false;

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Call> calls_;
  mutable std::atomic<int> displayNameAsked_{0};
};

ChatRequest request(std::string model) { return ChatRequest{.model = std::move(model)}; }

TEST(ConcurrencyLimiter, PassesChunksAndTheEndThroughUnchanged) {
  auto scripted = std::make_shared<ScriptedProvider>();
  ConcurrencyLimiter limiter(scripted, 8);
  EXPECT_EQ(limiter.id(), "concurrency-limiter");
  EXPECT_EQ(limiter.displayName(), "Scripted 0");
  EXPECT_EQ(limiter.displayName(), "Scripted 1");  // asked at each call

  ChatStream stream = limiter.stream(request("a"));
  // The wrapped request may start only after stream() has returned, since a permit has to be taken
  // first.
  ASSERT_TRUE(eventually([&] { return scripted->callCount() == 1; }));
  EXPECT_EQ(scripted->call(0).request, request("a"));
  auto feed = scripted->call(0).feed;
  feed.push(ChatChunk::text("he"));
  feed.push(ChatChunk::text("llo"));
  feed.push(ChatChunk::finish(FinishReason::stop));
  feed.finish();
  EXPECT_EQ(stream.next(), ChatChunk::text("he"));
  EXPECT_EQ(stream.next(), ChatChunk::text("llo"));
  EXPECT_EQ(stream.next(), ChatChunk::finish(FinishReason::stop));
  EXPECT_EQ(stream.next(), std::nullopt);
  // The reader can see the end before the permit is back, hence the polling.
  EXPECT_TRUE(eventually([&] { return limiter.semaphore()->inUse() == 0; }));
}

TEST(ConcurrencyLimiter, WrappedErrorsPassThroughUnchanged) {
  auto scripted = std::make_shared<ScriptedProvider>();
  ConcurrencyLimiter limiter(scripted, 8);
  ChatStream stream = limiter.stream(request("a"));
  ASSERT_TRUE(eventually([&] { return scripted->callCount() == 1; }));
  scripted->call(0).feed.push(ChatChunk::text("partial"));
  // The provider's own cancelled error is used because it is the one most easily confused with
  // CancellationError; the limiter must not swap them. The text pushed before it still arrives
  // first.
  scripted->call(0).feed.fail(std::make_exception_ptr(ProviderError::cancelled()));
  EXPECT_EQ(stream.next(), ChatChunk::text("partial"));
  try {
    (void)stream.next();
    FAIL() << "expected the wrapped error";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error, ProviderError::cancelled());
  }
  EXPECT_TRUE(eventually([&] { return limiter.semaphore()->inUse() == 0; }));
}

enum class FirstEnding { normally, withAnError, byTermination };

// Becomes part of the test name, where GoogleTest accepts only letters, digits and underscores.
std::string endingName(const ::testing::TestParamInfo<FirstEnding>& info) {
  switch (info.param) {
    case FirstEnding::normally: return "Normally";
    case FirstEnding::withAnError: return "WithAnError";
    case FirstEnding::byTermination: return "ByTermination";
  }
  return "";
}

class LimitOfOne : public ::testing::TestWithParam<FirstEnding> {};

TEST_P(LimitOfOne, SecondRequestStartsOnlyAfterTheFirstStreamEnded) {
  auto scripted = std::make_shared<ScriptedProvider>();
  ConcurrencyLimiter limiter(scripted, 1);
  // Held by pointer so that one of the endings can destroy the stream in the middle of the test.
  auto first = std::make_unique<ChatStream>(limiter.stream(request("first")));
  ASSERT_TRUE(eventually([&] { return scripted->callCount() == 1; }));
  ChatStream second = limiter.stream(request("second"));
  ASSERT_TRUE(eventually([&] { return limiter.semaphore()->waiterCount() == 1; }));
  // The second request is known to be queued by now, so a count of 1 shows that it has not reached
  // the provider.
  EXPECT_EQ(scripted->callCount(), 1U);

  const auto firstCall = scripted->call(0);
  switch (GetParam()) {
    case FirstEnding::normally:
      firstCall.feed.push(ChatChunk::text("done"));
      firstCall.feed.finish();
      EXPECT_EQ(first->next(), ChatChunk::text("done"));
      EXPECT_EQ(first->next(), std::nullopt);
      break;
    case FirstEnding::withAnError:
      firstCall.feed.fail(std::make_exception_ptr(ProviderError::serverError(502)));
      EXPECT_THROW((void)first->next(), ProviderError);
      break;
    case FirstEnding::byTermination:
      first.reset();
      break;
  }
  ASSERT_TRUE(eventually([&] { return scripted->callCount() == 2; }));
  EXPECT_EQ(scripted->call(1).request, request("second"));
  // An abandoned request is terminated before its permit moves on.
  EXPECT_EQ(firstCall.terminated->load(), GetParam() == FirstEnding::byTermination);
  // The first permit has moved to the second request, so one is in use, neither zero nor two.
  EXPECT_EQ(limiter.semaphore()->inUse(), 1);

  scripted->call(1).feed.finish();
  EXPECT_EQ(second.next(), std::nullopt);
  EXPECT_TRUE(eventually([&] { return limiter.semaphore()->inUse() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(FirstEnds, LimitOfOne,
                         ::testing::Values(FirstEnding::normally, FirstEnding::withAnError,
                                           FirstEnding::byTermination),
                         endingName);

TEST(ConcurrencyLimiter, TerminatingAStreamWaitingForAPermitTakesNothing) {
  auto scripted = std::make_shared<ScriptedProvider>();
  ConcurrencyLimiter limiter(scripted, 1);
  ChatStream first = limiter.stream(request("first"));
  ASSERT_TRUE(eventually([&] { return scripted->callCount() == 1; }));
  {
    // Leaving the block destroys the stream while it is still queued, which must withdraw its wait
    // and leave the first stream's permit alone.
    ChatStream waiting = limiter.stream(request("waiting"));
    ASSERT_TRUE(eventually([&] { return limiter.semaphore()->waiterCount() == 1; }));
  }
  ASSERT_TRUE(eventually([&] { return limiter.semaphore()->waiterCount() == 0; }));
  EXPECT_EQ(limiter.semaphore()->inUse(), 1);
  scripted->call(0).feed.finish();
  EXPECT_EQ(first.next(), std::nullopt);
  EXPECT_TRUE(eventually([&] { return limiter.semaphore()->inUse() == 0; }));
  EXPECT_EQ(scripted->callCount(), 1U);  // the terminated one never started its request
}

// Starts ten streams under a limit of 3 and ends them one at a time. With none finished, 3 run, 3
// calls are recorded and 7 wait; with eight finished, 2 run, all 10 calls are recorded and nobody
// waits.
TEST(ConcurrencyLimiter, NeverRunsMoreThanTheLimitAtOnce) {
  auto scripted = std::make_shared<ScriptedProvider>();
  ConcurrencyLimiter limiter(scripted, 3);
  std::vector<ChatStream> streams;
  for (int i = 0; i < 10; ++i) streams.push_back(limiter.stream(request(std::to_string(i))));
  std::size_t finished = 0;
  while (finished < streams.size()) {
    const std::size_t running = std::min<std::size_t>(3, streams.size() - finished);
    ASSERT_TRUE(eventually([&] { return scripted->callCount() == finished + running; }));
    ASSERT_TRUE(eventually([&] {
      return limiter.semaphore()->waiterCount() == static_cast<std::int64_t>(streams.size() - finished - running);
    }));
    // The stream finished last may still be handing its permit back.
    ASSERT_TRUE(eventually([&] { return limiter.semaphore()->inUse() == static_cast<std::int64_t>(running); }));
    // Asked again once the semaphore has settled, to catch a request that started beyond the limit
    // in the meantime.
    EXPECT_EQ(scripted->callCount(), finished + running);
    // Calls are recorded in the order they start, so this index is the oldest one still running.
    scripted->call(finished).feed.finish();
    ++finished;
  }
  for (auto& stream : streams) EXPECT_EQ(stream.next(), std::nullopt);
  EXPECT_TRUE(eventually([&] { return limiter.semaphore()->inUse() == 0; }));
}

TEST(ConcurrencyLimiter, ListModelsReturnsItsPermitWhenTheWrappedCallFails) {
  auto scripted = std::make_shared<ScriptedProvider>();
  ConcurrencyLimiter limiter(scripted, 1);
  // The limit is 1, so if this successful listing kept its permit, the next one would block
  // forever.
  EXPECT_EQ(limiter.listModels({}).size(), 1U);
  scripted->failListing = true;
  try {
    (void)limiter.listModels({});
    FAIL() << "expected the wrapped error";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error, ProviderError::network("offline"));
  }
  // No polling here: listModels runs to its end in the caller, so the permit must be back when it
  // throws.
  EXPECT_EQ(limiter.semaphore()->inUse(), 0);
}

// While it waits for a permit, a cancelled call fails with the plain cancellation, not the
// provider's `cancelled`.
TEST(ConcurrencyLimiter, ListModelsCancelledWhileWaitingFailsWithAPlainCancellation) {
  auto scripted = std::make_shared<ScriptedProvider>();
  ConcurrencyLimiter limiter(scripted, 1);
  // The test takes the only permit itself, which forces the listing to queue.
  limiter.semaphore()->acquire();
  CancelSource source;
  auto listing = BackgroundExecutor::shared().submit([&] { return limiter.listModels(source.token()); });
  ASSERT_TRUE(eventually([&] { return limiter.semaphore()->waiterCount() == 1; }));
  source.cancel();
  EXPECT_THROW((void)listing.get(), CancellationError);
  // The wrapped provider was not asked at all, and the one permit in use is the test's own.
  EXPECT_EQ(scripted->listCalls.load(), 0);
  EXPECT_EQ(limiter.semaphore()->inUse(), 1);
  limiter.semaphore()->release();
}

}  // namespace
}  // namespace quorvex
