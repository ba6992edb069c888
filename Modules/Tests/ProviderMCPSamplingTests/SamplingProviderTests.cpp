/*
 * Drives the sampling provider against a scripted channel and checks what it sends to the client
 * and which chunks or errors come back. A stream test queues answers first, then opens a stream
 * and reads it, and finally inspects the calls the channel recorded. The channel is shared with
 * the provider and guarded by a mutex, because calls may arrive while the test thread is still
 * working, and it can hold answers back so that a test can act while calls are pending. The
 * remaining tests call the static mapping functions directly, without a channel.
 */
#include "ProviderMCPSampling/SamplingProvider.h"

#include "PlatformFoundation/Cancellation.h"
#include "ProviderKit/ProviderError.h"
#include "ProviderMCPSampling/SamplingProviderError.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace quorvex {
namespace sampling_provider_tests {

using testing::eventually;

// A sampling channel that answers from a script: each call records what was sent and runs the next
// scripted answer (return a result or throw), optionally holding the answer until released.
class ScriptedChannel final : public MCPSamplingChannel {
 public:
  using Answer = std::function<MCPSamplingResult()>;

  // Answers are used up in the order they are queued, one per call. Queue one for each expected
  // call before opening its stream, since createMessage takes the front without checking for an
  // empty queue.
  void script(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  // Call this before opening a stream; a call that has already passed the wait is not held.
  void holdAnswers() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // The flag changes under the lock so that a waiter cannot miss it between testing the flag and
  // going to sleep. All waiters are woken because several calls may be held at once.
  void releaseAnswers() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    released_.notify_all();
  }

  // The call is recorded before the wait, so a test can see through calls() that it is pending.
  // The cancel token is ignored, so cancelling does not end the wait.
  MCPSamplingResult createMessage(const MCPSamplingCall& call, const MCPConnectionID& connection,
                                  const CancelToken&) override {
    Answer answer;
    {
      std::unique_lock lock(mutex_);
      calls_.push_back(call);
      connections_.push_back(connection);
      // Waiting gives up the mutex, so further calls can be recorded and calls() keeps working
      // meanwhile. The predicate covers spurious wakeups and lets the call straight through when
      // nothing is held.
      released_.wait(lock, [&] { return !holding_; });
      // Taking and removing the answer under one lock gives concurrent calls different answers.
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    // The answer runs outside the lock. If it throws, the next line is skipped, so answered_
    // counts returned results only.
    MCPSamplingResult result = answer();
    ++answered_;
    return result;
  }

  // Returns a copy, so the test can examine it while other threads go on adding calls.
  [[nodiscard]] std::vector<MCPSamplingCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  [[nodiscard]] std::vector<MCPConnectionID> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Atomic because tests poll it without taking the mutex.
  std::atomic<int> answered_{0};

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  std::deque<Answer> answers_;
  std::vector<MCPSamplingCall> calls_;
  std::vector<MCPConnectionID> connections_;
};

// The strings are captured by value and copied into the result, so the answer stays valid after
// the arguments are gone.
ScriptedChannel::Answer reply(std::string text, std::optional<std::string> stopReason = std::nullopt) {
  return [text = std::move(text), stopReason = std::move(stopReason)] {
    return MCPSamplingResult{.role = MCPSamplingMessage::Role::assistant, .text = text, .stopReason = stopReason};
  };
}

// Blocks until the stream reports its end with an empty optional. An exception from next() passes
// through and the chunks read so far are lost, so the failure tests call next() themselves.
std::vector<ChatChunk> drain(ChatStream& stream) {
  std::vector<ChatChunk> chunks;
  while (auto chunk = stream.next()) chunks.push_back(std::move(*chunk));
  return chunks;
}

ChatMessage message(ChatRole role, std::string content) { return ChatMessage{.role = role, .content = std::move(content)}; }

struct Fixture : ::testing::Test {
  std::shared_ptr<ScriptedChannel> channel = std::make_shared<ScriptedChannel>();
  MCPConnectionID connection{Uuid::random()};
  // Built from the two members above, which must stay declared before it because members are
  // initialised in declaration order. GoogleTest creates a new fixture for each test, so scripts
  // and recorded calls do not carry over.
  SamplingProvider provider{channel, connection, true};
};

using SamplingProviderStream = Fixture;

// The system message leaves the message list and becomes systemPrompt, and the model name has no
// place in the call. The whole answer arrives as a single text chunk, and "endTurn" turns into the
// stop finish.
TEST_F(SamplingProviderStream, SendsOneCallAndAnswersWithTextThenFinish) {
  channel->script(reply("Looks good.", "endTurn"));
  const ChatRequest request{.model = "ignored",
                            .messages = {message(ChatRole::system, "You review code."),
                                         message(ChatRole::user, "diff")},
                            .temperature = 0.3,
                            .maxTokens = 2000};
  ChatStream stream = provider.stream(request);
  EXPECT_EQ(drain(stream), (std::vector<ChatChunk>{ChatChunk::text("Looks good."), ChatChunk::finish(FinishReason::stop)}));
  ASSERT_EQ(channel->calls().size(), 1U);
  EXPECT_EQ(channel->calls()[0], (MCPSamplingCall{.messages = {{MCPSamplingMessage::Role::user, "diff"}},
                                                  .systemPrompt = "You review code.",
                                                  .maxTokens = 2000,
                                                  .temperature = 0.3}));
  EXPECT_EQ(channel->connections(), std::vector<MCPConnectionID>{connection});
}

TEST_F(SamplingProviderStream, WithoutTheCapabilityFailsAtOnceWithoutContactingTheClient) {
  SamplingProvider incapable(channel, connection, false);
  // Opening the stream is outside the try block, so the error has to surface from next() and not
  // from stream().
  ChatStream stream = incapable.stream(ChatRequest{.model = "m", .messages = {message(ChatRole::user, "hi")}});
  try {
    (void)stream.next();
    FAIL() << "expected samplingCapabilityMissing";
  } catch (const SamplingProviderError& error) {
    EXPECT_EQ(error, SamplingProviderError::samplingCapabilityMissing());
  }
  EXPECT_TRUE(channel->calls().empty());
}

// A type the provider cannot know, so catching it shows that the error was neither wrapped nor
// converted.
struct ChannelGone : std::runtime_error {
  ChannelGone() : std::runtime_error("connectionLost") {}
};

TEST_F(SamplingProviderStream, ChannelErrorsPassThroughUnchanged) {
  channel->script([]() -> MCPSamplingResult { throw ChannelGone(); });
  channel->script([]() -> MCPSamplingResult { throw SamplingProviderError::malformedResponse("no role"); });
  // The first stream has failed before the second one opens, so the queued answers are met in
  // order.
  ChatStream first = provider.stream(ChatRequest{.model = "m"});
  EXPECT_THROW((void)first.next(), ChannelGone);
  ChatStream second = provider.stream(ChatRequest{.model = "m"});
  try {
    (void)second.next();
    FAIL() << "expected the provider error";
  } catch (const SamplingProviderError& error) {
    EXPECT_EQ(error, SamplingProviderError::malformedResponse("no role"));
  }
}

// Unlike the channel errors above, CancellationError is translated, so callers see the same error
// type as for other providers' failures.
TEST_F(SamplingProviderStream, CancellationBecomesTheProvidersCancelled) {
  channel->script([]() -> MCPSamplingResult { throw CancellationError(); });
  ChatStream stream = provider.stream(ChatRequest{.model = "m"});
  try {
    (void)stream.next();
    FAIL() << "expected ProviderError::cancelled";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error, ProviderError::cancelled());
  }
}

// The stream is destroyed at the end of the inner scope while its call is still held. Release
// comes only afterwards, so a destructor that waited for the answer would hang here.
TEST_F(SamplingProviderStream, TerminatingDoesNotInterruptTheWaitAndTheLateAnswerIsDropped) {
  channel->holdAnswers();
  channel->script(reply("late"));
  {
    ChatStream stream = provider.stream(ChatRequest{.model = "m"});
    // Without this wait the stream could be destroyed before its call had reached the channel.
    ASSERT_TRUE(eventually([&] { return channel->calls().size() == 1; }));
  }
  channel->releaseAnswers();
  // Reaching 1 shows that the abandoned call ran to its end instead of being interrupted.
  EXPECT_TRUE(eventually([&] { return channel->answered_.load() == 1; }));
}

TEST_F(SamplingProviderStream, SeveralStreamsAtOnceEachMakeTheirOwnCall) {
  channel->holdAnswers();
  channel->script(reply("one"));
  channel->script(reply("two"));
  ChatStream a = provider.stream(ChatRequest{.model = "m"});
  ChatStream b = provider.stream(ChatRequest{.model = "m"});
  // With answers held, both calls can be recorded only if neither stream waits for the other.
  ASSERT_TRUE(eventually([&] { return channel->calls().size() == 2; }));
  channel->releaseAnswers();
  auto texts = std::vector<std::string>{drain(a).at(0).fragment(), drain(b).at(0).fragment()};
  // Which stream takes which answer depends on thread timing, so the texts are sorted before
  // comparing.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}

TEST(SamplingProvider, IdentityAndModelsNeedNoRequest) {
  auto channel = std::make_shared<ScriptedChannel>();
  SamplingProvider provider(channel, MCPConnectionID(Uuid::random()), true);
  EXPECT_EQ(provider.id(), "mcp-sampling");
  EXPECT_EQ(provider.displayName(), "MCP Sampling");
  EXPECT_EQ(provider.listModels({}), (std::vector<ModelInfo>{ModelInfo{
                                         .id = "mcp-sampling", .displayName = "MCP client model", .contextWindow = 0,
                                         .supportsTools = false}}));
  // Nothing was scripted or sent, so the id, name and model list come from the provider alone.
  EXPECT_TRUE(channel->calls().empty());
}

// --- request mapping ---

struct MappingCase {
  const char* name;
  std::vector<ChatMessage> messages;
  std::vector<MCPSamplingMessage> expectedMessages;
  // An absent value means that no prompt is sent, which differs from an empty prompt; the table
  // has a row for each.
  std::optional<std::string> expectedSystemPrompt;
};

class SamplingMessages : public ::testing::TestWithParam<MappingCase> {};

TEST_P(SamplingMessages, MapsTheConversation) {
  const auto& c = GetParam();
  const MCPSamplingCall call = SamplingProvider::samplingMessages(ChatRequest{.model = "m", .messages = c.messages});
  EXPECT_EQ(call.messages, c.expectedMessages);
  EXPECT_EQ(call.systemPrompt, c.expectedSystemPrompt);
}

using Role = MCPSamplingMessage::Role;

// System texts are gathered from anywhere in the conversation and joined by a blank line, so "A"
// and "B" give "A\n\nB". An empty first text is replaced, so "" and "B" give "B" without leading
// newlines, but a lone empty text still yields an empty prompt. A tool result is sent as a user
// message, and the assistant's name and tool calls are dropped while its text stays.
INSTANTIATE_TEST_SUITE_P(
    Table, SamplingMessages,
    ::testing::Values(
        MappingCase{"SystemMessagesJoined",
                    {message(ChatRole::system, "A"), message(ChatRole::system, "B"), message(ChatRole::user, "u")},
                    {{Role::user, "u"}},
                    "A\n\nB"},
        MappingCase{"EmptyFirstSystemMessageReplaced",
                    {message(ChatRole::system, ""), message(ChatRole::system, "B")},
                    {},
                    "B"},
        MappingCase{"OnlyAnEmptySystemMessage", {message(ChatRole::system, "")}, {}, ""},
        MappingCase{"NoSystemMessageNoPrompt", {message(ChatRole::user, "u")}, {{Role::user, "u"}}, std::nullopt},
        MappingCase{"SystemMessageAnywhere",
                    {message(ChatRole::user, "u"), message(ChatRole::system, "late")},
                    {{Role::user, "u"}},
                    "late"},
        MappingCase{"ToolMessageBecomesUserAndToolCallsAreDropped",
                    {message(ChatRole::user, "q"),
                     ChatMessage{.role = ChatRole::assistant,
                                 .content = "calling",
                                 .name = "reviewer",
                                 .toolCalls = std::vector<ToolCall>{{"c1", "grep", "{\"q\":1}"}}},
                     ChatMessage{.role = ChatRole::tool, .content = "3 matches", .toolCallId = "c1"}},
                    {{Role::user, "q"}, {Role::assistant, "calling"}, {Role::user, "3 matches"}},
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SamplingMessagesOptions, MaxTokensDefaultsSoStrictClientsAcceptTheCall) {
  const ChatRequest without{.model = "m", .messages = {message(ChatRole::user, "u")}};
  const MCPSamplingCall defaulted = SamplingProvider::samplingMessages(without);
  EXPECT_EQ(defaulted.maxTokens, 4096);
  EXPECT_EQ(defaulted.temperature, std::nullopt);

  ChatRequest with = without;
  with.maxTokens = 123;
  // Zero is a real setting and must not be mistaken for an unset temperature.
  with.temperature = 0.0;
  with.stop = std::vector<std::string>{"END"};
  with.toolDefs = std::vector<ToolDef>{{"grep", "search", "{}"}};
  with.reasoningEffort = ReasoningEffort::high;
  const MCPSamplingCall given = SamplingProvider::samplingMessages(with);
  EXPECT_EQ(given.maxTokens, 123);
  EXPECT_EQ(given.temperature, 0.0);
  // Comparing the whole call shows that the stop strings, tool definitions and reasoning effort
  // leave no trace in it.
  EXPECT_EQ(given, (MCPSamplingCall{.messages = {{Role::user, "u"}}, .maxTokens = 123, .temperature = 0.0}));
}

// --- reply mapping ---

struct StopCase {
  std::optional<std::string> stopReason;
  FinishReason expected;
};

class StopReasons : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopReasons, MapToFinishReasons) {
  EXPECT_EQ(SamplingProvider::finishReason(GetParam().stopReason), GetParam().expected);
}

// Several spellings of one reason share a result, such as "toolUse", "tool_use" and "tool_calls".
// Matching is case-sensitive, so "EndTurn" is other while "endTurn" is stop. An absent reason
// counts as a normal stop, but an empty string is other.
INSTANTIATE_TEST_SUITE_P(Table, StopReasons,
                         ::testing::Values(StopCase{std::nullopt, FinishReason::stop},
                                           StopCase{"endTurn", FinishReason::stop},
                                           StopCase{"stop", FinishReason::stop},
                                           StopCase{"stop_sequence", FinishReason::stop},
                                           StopCase{"stopSequence", FinishReason::stop},
                                           StopCase{"maxTokens", FinishReason::length},
                                           StopCase{"max_tokens", FinishReason::length},
                                           StopCase{"length", FinishReason::length},
                                           StopCase{"toolUse", FinishReason::toolCalls},
                                           StopCase{"tool_use", FinishReason::toolCalls},
                                           StopCase{"tool_calls", FinishReason::toolCalls},
                                           StopCase{"contentFilter", FinishReason::contentFilter},
                                           StopCase{"content_filter", FinishReason::contentFilter},
                                           StopCase{"refusal", FinishReason::other},
                                           StopCase{"EndTurn", FinishReason::other},
                                           StopCase{"", FinishReason::other}),
                         [](const auto& info) {
                           // The reason itself serves as the test name, so a new row may use only
                           // letters, digits and underscores. Absent and empty reasons need names
                           // of their own because GoogleTest rejects an empty one.
                           const auto& reason = info.param.stopReason;
                           if (!reason) return std::string("Absent");
                           if (reason->empty()) return std::string("Empty");
                           return *reason;
                         });

// The finish chunk comes last even when there is no text, so a reader still learns why the reply
// ended. Cut-off text is delivered before the length finish.
TEST(SamplingChunks, EmptyTextGivesOnlyTheFinish) {
  EXPECT_EQ(SamplingProvider::chunks("", "endTurn"), std::vector<ChatChunk>{ChatChunk::finish(FinishReason::stop)});
  EXPECT_EQ(SamplingProvider::chunks("hi", std::nullopt),
            (std::vector<ChatChunk>{ChatChunk::text("hi"), ChatChunk::finish(FinishReason::stop)}));
  EXPECT_EQ(SamplingProvider::chunks("cut", "max_tokens"),
            (std::vector<ChatChunk>{ChatChunk::text("cut"), ChatChunk::finish(FinishReason::length)}));
}

}  // namespace
}  // namespace quorvex
