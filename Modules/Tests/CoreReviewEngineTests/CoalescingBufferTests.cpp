/*
 * Checks a buffer that gathers elements and delivers them together once an interval has passed
 * since the first one. The fixture supplies a manually advanced queue, so time moves just when a
 * test calls advance, and a recorder that notes each element with the queue time of its delivery.
 * An append starts a burst or joins it, flush or an append with true delivers at once, and reset
 * or destruction discards what is pending.
 */
#include "CoreReviewEngine/CoalescingBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace coalescing_buffer_tests {

using std::chrono::milliseconds;

struct Recorder {
  std::vector<std::pair<std::string, milliseconds>> delivered;
};

class CoalescingBufferTest : public ::testing::Test {
 protected:
  // The callback captures the fixture, so a buffer must not outlive it; the tests hold theirs in
  // local variables, which are destroyed first.
  std::unique_ptr<CoalescingBuffer<std::string>> make(milliseconds interval) {
    auto buffer = std::make_unique<CoalescingBuffer<std::string>>(queue, interval);
    buffer->onFlush = [this](const std::string& e) { record.delivered.emplace_back(e, queue.elapsed()); };
    return buffer;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, at] : record.delivered) out.push_back(name);
    return out;
  }

  ManualMainQueue queue;
  Recorder record;
};

// Without a positive interval nothing is held back, so no delivery is scheduled on the queue.
TEST_F(CoalescingBufferTest, ZeroOrNegativeIntervalDeliversEveryElementAtOnce) {
  for (auto interval : {milliseconds(0), milliseconds(-5)}) {
    record.delivered.clear();
    auto buffer = make(interval);
    buffer->append("a");
    buffer->append("b", true);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(buffer->pendingCount(), 0U);
    EXPECT_EQ(queue.pendingCount(), 0U);
  }
}

TEST_F(CoalescingBufferTest, BurstIsDeliveredInOrderOneIntervalAfterItsFirstElement) {
  auto buffer = make(milliseconds(100));
  buffer->append("a");
  queue.advance(milliseconds(40));
  buffer->append("b");
  queue.advance(milliseconds(40));
  buffer->append("c");
  EXPECT_TRUE(record.delivered.empty());
  // 40 + 40 + 19 makes 99 ms, one short of the interval that started with a.
  queue.advance(milliseconds(19));
  EXPECT_TRUE(record.delivered.empty());
  queue.advance(milliseconds(1));
  ASSERT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  // Delivered 100 ms after the first element, not after the last one.
  EXPECT_EQ(record.delivered.front().second, milliseconds(100));
  EXPECT_FALSE(buffer->isFlushScheduled());
  queue.advance(milliseconds(500));
  EXPECT_EQ(record.delivered.size(), 3U);
}

// The element appended with true goes out behind the pending ones, so order is kept.
TEST_F(CoalescingBufferTest, FlushNowDeliversPendingWithTheElementAndCancelsTheScheduledDelivery) {
  auto buffer = make(milliseconds(33));
  buffer->append("a");
  buffer->append("b");
  buffer->append("stop", true);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "stop"}));
  EXPECT_FALSE(buffer->isFlushScheduled());
  queue.advance(milliseconds(100));
  EXPECT_EQ(record.delivered.size(), 3U);
}

TEST_F(CoalescingBufferTest, FlushWithNothingPendingOnlyCancels) {
  auto buffer = make(milliseconds(100));
  buffer->flush();
  EXPECT_TRUE(record.delivered.empty());
  buffer->append("a");
  buffer->flush();
  buffer->flush();
  EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
}

TEST_F(CoalescingBufferTest, ResetDropsPendingElementsAndTheDeliveryNeverFires) {
  auto buffer = make(milliseconds(100));
  buffer->append("a");
  buffer->append("b");
  buffer->reset();
  queue.advance(milliseconds(300));
  EXPECT_TRUE(record.delivered.empty());
  // The buffer stays usable: a new burst schedules a new delivery.
  buffer->append("c");
  queue.advance(milliseconds(100));
  EXPECT_EQ(names(), (std::vector<std::string>{"c"}));
}

TEST_F(CoalescingBufferTest, ElementAppendedDuringDeliveryStartsANewBurst) {
  auto buffer = make(milliseconds(100));
  bool appended = false;
  // Replaces the callback from make with one that appends once during delivery. The flag prevents
  // a new burst after each delivery, and late waits a full interval: it arrives at 200 ms, not
  // with a and b at 100.
  buffer->onFlush = [&](const std::string& e) {
    record.delivered.emplace_back(e, queue.elapsed());
    if (!appended) {
      appended = true;
      buffer->append("late");
    }
  };
  buffer->append("a");
  buffer->append("b");
  queue.advance(milliseconds(100));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  queue.advance(milliseconds(100));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "late"}));
  EXPECT_EQ(record.delivered.back().second, milliseconds(200));
}

TEST_F(CoalescingBufferTest, ReleasedBufferDeliversNothingAndKeepsNothingAlive) {
  auto owner = std::make_shared<int>(7);
  std::weak_ptr<int> weakOwner = owner;
  {
    CoalescingBuffer<std::string> buffer(queue, milliseconds(100));
    // The callback holds a copy of owner, and after the reset below it is the sole holder. The
    // weak pointer therefore expires just when the buffer's callback has been destroyed.
    buffer.onFlush = [owner](const std::string&) { FAIL() << "delivered after release"; };
    owner.reset();
    // Leaves a delivery pending when the block ends, so the destructor has something to cancel.
    buffer.append("a");
  }
  EXPECT_TRUE(weakOwner.expired());
  queue.advance(milliseconds(200));
  EXPECT_EQ(queue.pendingCount(), 0U);
}

}  // namespace
}  // namespace quorvex
