/*
 * Drives DiffReviewRunner::streamTurn directly with hand-built chunk streams and checks what one
 * provider turn returns, reports and throws. streamOf queues the whole script and closes the
 * channel before the turn starts, so the tests need no second thread. Turn keeps the state that
 * outlives a single turn, the reset and the cleared flag, beside recorders for texts, events and
 * their order. Sending two streams through one Turn therefore plays two turns of the same pass.
 */
#include "CoreReviewEngine/DiffReviewRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {
namespace provider_turn_streaming_tests {

// A given error takes the place of the normal end, so the consumer gets the queued chunks first
// and meets the failure after them.
ChatStream streamOf(std::vector<ChatChunk> chunks, std::exception_ptr error = nullptr) {
  auto channel = makeChannel<ChatChunk>();
  for (auto& c : chunks) channel.feed.push(std::move(c));
  if (error) {
    channel.feed.fail(error);
  } else {
    channel.feed.finish();
  }
  return std::move(channel.stream);
}

ChatChunk fragment(std::int64_t index, std::string id, std::optional<std::string> name, std::string args) {
  return ChatChunk::toolCall(ToolCallChunk{index, std::move(id), std::move(name), std::move(args)});
}

struct Turn {
  std::atomic<int> clears{0};
  // The lambda captures this, so a Turn has to stay where it was built.
  ReviewOutputReset reset{[this] { ++clears; }};
  // streamTurn takes this by reference and raises it after a clearing; it is kept across run()
  // calls so that a later turn can see it.
  bool cleared = false;
  std::vector<std::string> texts;
  std::vector<AgentSessionEvent> events;
  std::vector<std::string> order;  // "clear" and "text" in the order the turn did them

  TurnOutcome run(ChatStream stream, const CancelToken& token = {}) {
    return DiffReviewRunner::streamTurn(
        stream, reset, cleared,
        [this](const std::string& chunk) {
          // The counter is read at the moment the text is handed over, so the label shows whether
          // the clearing had already run by then.
          order.push_back(clears.load() > 0 ? "text-after-clear" : "text-before-clear");
          texts.push_back(chunk);
        },
        [this](const AgentSessionEvent& e) { events.push_back(e); }, token);
  }
};

TEST(ProviderTurnStreamingTest, EmptyAndReasoningOnlyStreamsClearNothing) {
  Turn turn;
  auto outcome = turn.run(streamOf({}));
  EXPECT_EQ(outcome.text, "");
  EXPECT_TRUE(outcome.calls.empty());
  EXPECT_FALSE(outcome.finish);
  EXPECT_FALSE(outcome.usage);
  // The same Turn is used again, so the zero clearings checked below cover both streams.
  outcome = turn.run(streamOf({ChatChunk::thinking("a"), ChatChunk::thinking("b")}));
  EXPECT_EQ(turn.events, (std::vector{AgentSessionEvent::thought("a"), AgentSessionEvent::thought("b")}));
  EXPECT_EQ(turn.clears, 0);
  EXPECT_FALSE(turn.cleared);
}

TEST(ProviderTurnStreamingTest, TextIsHandledAfterTheOneClearing) {
  Turn turn;
  TokenUsage first{1, 2, 3, std::nullopt, std::nullopt, std::nullopt};
  TokenUsage second{4, 5, 9, 1, std::nullopt, std::nullopt};
  // Usage and finish both arrive twice, and the later one wins: the outcome holds 4/5/9 and stop,
  // not 1/2/3 and length.
  auto outcome = turn.run(streamOf({ChatChunk::text("Hel"), ChatChunk::usage(first), ChatChunk::text("lo"),
                                    ChatChunk::finish(FinishReason::length), ChatChunk::usage(second),
                                    ChatChunk::finish(FinishReason::stop)}));
  EXPECT_EQ(outcome.text, "Hello");
  EXPECT_EQ(turn.texts, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_EQ(turn.order, (std::vector<std::string>{"text-after-clear", "text-after-clear"}));
  EXPECT_EQ(outcome.usage, second);
  EXPECT_EQ(outcome.finish, FinishReason::stop);
  // A later turn of the same pass does not ask the reset again.
  (void)turn.run(streamOf({ChatChunk::text("x")}));
  EXPECT_EQ(turn.clears, 1);
}

TEST(ProviderTurnStreamingTest, ToolCallsAreAssembledByIndex) {
  Turn turn;
  // Index 1 joins {"q": and "x"} and keeps its first id and name, so "other" and "list_dir" are
  // ignored. Index 0 joins {"path" and :"f"}. Index 2 has no id and index 3 no name, so both are
  // dropped. The calls come out by index, although index 1 arrived first.
  auto outcome = turn.run(streamOf({fragment(1, "b", "grep", R"({"q":)"), fragment(0, "a", "read_file", R"({"path")"),
                                    fragment(1, "other", "list_dir", R"("x"})"), fragment(0, "", std::nullopt, R"(:"f"})"),
                                    fragment(2, "", "grep", "{}"), fragment(3, "d", std::nullopt, "{}"),
                                    ChatChunk::finish(FinishReason::toolCalls)}));
  ASSERT_EQ(outcome.calls.size(), 2U);
  EXPECT_EQ(outcome.calls[0], (ToolCall{"a", "read_file", R"({"path":"f"})"}));
  EXPECT_EQ(outcome.calls[1], (ToolCall{"b", "grep", R"({"q":"x"})"}));
  EXPECT_EQ(turn.clears, 1);  // a tool-call fragment is output too
}

TEST(ProviderTurnStreamingTest, ErrorsEndTheTurn) {
  {
    Turn turn;
    EXPECT_THROW((void)turn.run(streamOf({ChatChunk::text("a")}, std::make_exception_ptr(std::runtime_error("net")))),
                 std::runtime_error);
  }
  {
    Turn turn;
    ChatStream stream = streamOf({ChatChunk::text("a")});
    // Called without Turn::run, because the text callback itself has to throw here; its exception
    // must come out unchanged.
    EXPECT_THROW((void)DiffReviewRunner::streamTurn(
                     stream, turn.reset, turn.cleared, [](const std::string&) { throw std::logic_error("store"); },
                     [](const AgentSessionEvent&) {}, {}),
                 std::logic_error);
  }
  {
    // A failed clearing leaves the flag down, and the reset reports the same failure again.
    ReviewOutputReset failing([] { throw std::runtime_error("delete failed"); });
    bool cleared = false;
    ChatStream stream = streamOf({ChatChunk::text("a")});
    // The callbacks can stay empty, since the clearing throws before the text would be handed on.
    EXPECT_THROW((void)DiffReviewRunner::streamTurn(stream, failing, cleared, {}, {}, {}), std::runtime_error);
    EXPECT_FALSE(cleared);
    EXPECT_THROW(failing.clearOnce(), std::runtime_error);
  }
  {
    // Cancellation is noticed when a chunk arrives, before it is handled.
    Turn turn;
    CancelSource source;
    source.cancel();
    EXPECT_THROW((void)turn.run(streamOf({ChatChunk::text("a")}), source.token()), CancellationError);
    EXPECT_TRUE(turn.texts.empty());
  }
}

}  // namespace
}  // namespace quorvex
