// An agent that asks for several large answers at once and then reads a byte now and then: what is
// queued for it is bounded across all its answers, counted as they will be written (control characters
// take six bytes each), and an agent that reads slower than the floor is stopped with a sentence.
#include "ProviderACP/ACPConnection.h"

#include "ScriptedAgent.h"

#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace quorvex {
namespace acp_slow_reader_tests {

using namespace std::chrono_literals;
using testing_acp::LogLines;
using testing_acp::transportErrorOf;

// Reproduction: 16 reads of a 60 MiB file each passed the unread check when asked, each answer became
// 369 MB once escaped, and one byte a second counted as reading on: the application grew past 6 GB.
TEST(ACPSlowReaderTest, AnswersAreBoundedWhenQueuedAndASlowReaderIsStopped) {
  QUORVEX_REQUIRE_NODE();
  LogLines log;
  testing_acp::ReviewedRepository repo;
  testing_acp::ManualClock clock;
  ACPConnection::Options options;
  options.clock = clock.function();
  options.maxUnreadInputBytes = 1024 * 1024;
  options.maxUnreadInputBytesForReads = 32 * 1024 * 1024;
  // The stall time is on the test's clock; it is long enough that the floor over it (230 MB) is far
  // above all the agent could read, however long the real time before the clock moves.
  options.readStallTimeout = 1h;
  options.inactivityTimeout = 10h;
  // 4 MiB of control characters: 24 MiB once escaped, so one answer fits under the bound and no two do.
  const std::string content(4 * 1024 * 1024, '\x01');
  EXPECT_EQ(acp::encodedTextBytes(content), 6 * content.size() + 2);
  auto gate = std::make_shared<testing_acp::Gate>();
  AgentBrokers brokers;
  brokers.file = std::make_shared<testing_acp::GatedFileBroker>(gate, content);
  auto connection =
      ACPConnection::make(testing_acp::slowReadingAgent(4, "big.txt", 20ms, 8192), log.function(), brokers, options);
  connection->spawn(repo.path());
  (void)connection->initialize();
  ASSERT_EQ(connection->newSession(repo.path().string()), "session-1");
  auto turn = std::async(std::launch::async, [&] { return transportErrorOf([&] { (void)connection->prompt("go"); }); });
  // All four are read before any answer is queued: the bound holds across the answers in flight.
  ASSERT_TRUE(gate->waitForArrivals(4));
  gate->open();
  ASSERT_TRUE(log.waitFor("bytes of our messages unread; waiting for it to read on")) << log.joined();
  const auto refusal = "acp: fs/read_text_file answer for 'big.txt' refused: its 25165954 bytes would leave more "
                       "than 33554432 bytes for the agent to read";
  ASSERT_TRUE(testing::eventually([&] { return log.count(refusal) >= 3; }, 60s)) << log.joined();
  EXPECT_EQ(log.count(refusal), 3U) << log.joined();
  // It reads on, a little at a time (in steps the pipe passes on to us), after the mark was set...
  const auto took = log.count("acp[stderr]: took");
  ASSERT_TRUE(testing::eventually([&] { return log.count("acp[stderr]: took") >= took + 3; }, 60s)) << log.joined();
  // ...which is far below the floor over a whole stall time.
  clock.advance(options.readStallTimeout + 1s);
  ASSERT_EQ(turn.wait_for(1min), std::future_status::ready) << log.joined();
  const auto error = turn.get();
  EXPECT_EQ(error, ACPTransportError::tooSlowReader(64 * 1024)) << error.what();
  EXPECT_STREQ(error.what(),
               "The agent read the answers Quorvex sent it slower than 64 KB a second and was stopped. Try the review "
               "again.");
  EXPECT_TRUE(log.contains("slower than 65536 a second; terminating adapter")) << log.joined();
  EXPECT_FALSE(connection->isOpen());
}

// Reproduction: a turn already waiting when the agent stopped reading looked at the stall time only
// at its next wake, the inactivity limit (here ten minutes) away, when nothing else was sent meanwhile.
TEST(ACPSlowReaderTest, AStallBeginningWhileTheTurnWaitsEndsItAtTheStallTime) {
  QUORVEX_REQUIRE_NODE();
  LogLines log;
  testing_acp::ReviewedRepository repo;
  ACPConnection::Options options;
  options.inactivityTimeout = 10min;
  options.readStallTimeout = 100ms;
  options.maxUnreadInputBytes = 1024 * 1024;
  AgentBrokers brokers;
  brokers.file = std::make_shared<testing_acp::GatedFileBroker>(nullptr, std::string(4 * 1024 * 1024, 'r'));
  auto connection =
      ACPConnection::make(testing_acp::slowReadingAgent(1, "big.txt", 1h, 1), log.function(), brokers, options);
  connection->spawn(repo.path());
  (void)connection->initialize();
  ASSERT_EQ(connection->newSession(repo.path().string()), "session-1");
  auto turn = std::async(std::launch::async, [&] { return transportErrorOf([&] { (void)connection->prompt("go"); }); });
  ASSERT_EQ(turn.wait_for(1min), std::future_status::ready) << log.joined();
  EXPECT_EQ(turn.get().kind(), ACPTransportError::Case::stoppedReading);
}

}  // namespace acp_slow_reader_tests
}  // namespace quorvex
