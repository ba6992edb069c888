/*
 * Tests the dispatcher that writes a sampling request to a client's connection and blocks the
 * caller until the reply, a cancellation, the loss of the connection or a time-out ends the wait.
 * The fixture runs the blocking call on a second thread while the test thread plays the client.
 * The order is start, waitForLine, then answer, because a reply that comes before the request is
 * pending matches nothing. The pending count then shows whether finished requests are forgotten.
 * The table of replies checks the parsing alone, without a connection.
 */
#include "PlatformMCPServer/Runtime/MCPSamplingDispatcher.h"

#include "PlatformMCPServer/Protocol/MCPServerError.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace quorvex {
namespace mcp_sampling_dispatcher_tests {

using V = MCPJSONValue;

/// Keeps every message written to it.
class RecordingWriter : public MCPSessionWriter {
 public:
  // Serialises under the lock and then wakes the waiting test, since requests are sent from the
  // threads that make the calls.
  void send(const std::vector<MCPOutbound>& messages) override {
    std::lock_guard lock(mutex_);
    for (const auto& m : messages) lines_.push_back(MCPCodec::serialize(MCPCodec::outboundObject(m)).value());
    changed_.notify_all();
  }
  // The index counts from 0 over all messages written so far. Lines are kept, so the same one can
  // be read again, and waiting for index 1 means that two messages are out.
  std::string waitForLine(std::size_t index) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return lines_.size() > index; }));
    // After a time-out the expectation has already failed. The empty text lets the test go on
    // without reading past the end.
    return lines_.size() > index ? lines_[index] : "";
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Uses up the future, as get() can be called only once. An exception of another type is not caught
// and fails the test by itself.
MCPServerError::Kind failureKind(std::future<MCPSamplingResult>& future) {
  try {
    future.get();
  } catch (const MCPServerError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "the call did not fail";
  // Reached only after a failure has been recorded. The value merely satisfies the return type and
  // differs from the connectionLost that the callers expect.
  return MCPServerError::Kind::alreadyRunning;
}

class Sampling : public ::testing::Test {
 protected:
  MCPSamplingDispatcher dispatcher;
  MCPConnectionID connection{Uuid::random()};
  std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();
  const MCPSamplingCall call{{{MCPSamplingMessage::Role::user, "hi"}}};

  void SetUp() override { dispatcher.registerWriter(connection, writer); }

  std::future<MCPSamplingResult> start(const CancelToken& cancel = {}) {
    // The async policy is required: a deferred call would not run before get(), so the request
    // would never be written and waitForLine would wait in vain.
    return std::async(std::launch::async, [this, cancel] { return dispatcher.createMessage(call, connection, cancel); });
  }
  // The json text is the tail of the message, either its result or its error member. The fixture's
  // connection is the sender unless another is given.
  void answer(std::int64_t id, const char* json, const MCPConnectionID* from = nullptr) {
    auto decoded = MCPCodec::decode(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + "," + json + "}");
    // Each std::get throws if the text did not decode to a single response, so a mistyped reply
    // fails the test at once.
    dispatcher.deliverResponse(std::get<MCPResponse>(std::get<MCPCodec::Single>(decoded).message),
                               from ? *from : connection);
  }
};

TEST_F(Sampling, RequestsAreNumberedAcrossConnectionsAndAnswered) {
  MCPConnectionID stranger{Uuid::random()};
  // No writer is registered for this connection, so the call fails at once. It also uses up no
  // number, as the next request still has id 1.
  EXPECT_THROW((void)dispatcher.createMessage(call, stranger, {}), MCPServerError);
  auto first = start();
  EXPECT_EQ(writer->waitForLine(0),
            R"({"id":1,"jsonrpc":"2.0","method":"sampling/createMessage","params":{"messages":[{"content":{"text":"hi","type":"text"},"role":"user"}]}})");
  answer(1, R"("result":{"role":"assistant","content":{"type":"text","text":"ok"},"stopReason":"endTurn","model":"m"})");
  // The reply's model is not part of the result; only role, text and stop reason are kept.
  EXPECT_EQ(first.get(), (MCPSamplingResult{MCPSamplingMessage::Role::assistant, "ok", "endTurn"}));
  auto second = start();
  // The numbering goes on after a finished request, so a late reply to id 1 could not be taken for
  // the answer to this one.
  EXPECT_NE(writer->waitForLine(1).find(R"("id":2,)"), std::string::npos);
  answer(2, R"("error":{"code":-1,"message":"declined","data":{}})");
  try {
    second.get();
    ADD_FAILURE();
  } catch (const MCPServerError& error) {
    EXPECT_EQ(error, MCPServerError::samplingRemote(-1, "declined"));
  }
  EXPECT_EQ(dispatcher.pendingCount(), 0U);
}

TEST_F(Sampling, RepliesThatMatchNoCallChangeNothing) {
  // This local name hides the fixture's call, but start() still sends the fixture's message.
  auto call = start();
  writer->waitForLine(0);
  MCPConnectionID other{Uuid::random()};
  // Three near misses follow: the right id from another connection, an id that was never sent, and
  // the id 1 as a string instead of a number. None of them may end the wait.
  answer(1, R"("result":{"role":"user","content":"x"})", &other);
  answer(2, R"("result":{"role":"user","content":"x"})");
  dispatcher.deliverResponse(MCPResponse::success(MCPRequestID::string("1"), V::object()), connection);
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(dispatcher.pendingCount(), 1U);
  answer(1, R"("result":{"role":"user","content":"x"})");
  EXPECT_EQ(call.get().text, "x");
}

TEST_F(Sampling, CancellingTheCallerEndsTheWaitAndForgetsTheRequest) {
  CancelSource source;
  auto call = start(source.token());
  // Waits until the request is out, so that the cancellation meets a call that is already waiting.
  writer->waitForLine(0);
  source.cancel();
  EXPECT_THROW(call.get(), CancellationError);
  EXPECT_EQ(dispatcher.pendingCount(), 0U);
  // The request is already forgotten, so this late reply must pass without an exception.
  answer(1, R"("result":{"role":"user","content":"late"})");
}

TEST_F(Sampling, UnregisteringFailsEveryWaitingCallOfTheConnection) {
  auto a = start();
  auto b = start();
  // Index 1 is the second request, so both calls are pending before the connection goes.
  writer->waitForLine(1);
  // An id that was never registered must be accepted without an error.
  dispatcher.unregister(MCPConnectionID{Uuid::random()});
  dispatcher.unregister(connection);
  EXPECT_EQ(failureKind(a), MCPServerError::Kind::connectionLost);
  EXPECT_EQ(failureKind(b), MCPServerError::Kind::connectionLost);
  EXPECT_EQ(dispatcher.writer(connection), nullptr);
}

struct ResultCase {
  const char* name;
  const char* json;
  // An empty value means that the reply must be rejected as unreadable.
  std::optional<MCPSamplingResult> expected;
};

class SamplingResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(SamplingResults, ReadsTheReply) {
  EXPECT_EQ(MCPSamplingDispatcher::readResult(V::fromJson(parseJson(GetParam().json))), GetParam().expected);
}

using Role = MCPSamplingMessage::Role;
// A reply needs a known role and a content that is a string or an object. Lesser gaps are
// tolerated: an object without text gives an empty text, and a stop reason that is a number, such
// as 3, is dropped.
INSTANTIATE_TEST_SUITE_P(
    Replies, SamplingResults,
    ::testing::Values(ResultCase{"ContentObject", R"({"role":"assistant","content":{"type":"text","text":"t"}})",
                                 MCPSamplingResult{Role::assistant, "t", {}}},
                      ResultCase{"ContentString", R"({"role":"user","content":"s","stopReason":"maxTokens"})",
                                 MCPSamplingResult{Role::user, "s", "maxTokens"}},
                      ResultCase{"ContentWithoutText", R"({"role":"user","content":{"type":"image"},"stopReason":3})",
                                 MCPSamplingResult{Role::user, "", {}}},
                      ResultCase{"UnknownRole", R"({"role":"system","content":"s"})", std::nullopt},
                      ResultCase{"NoContent", R"({"role":"user"})", std::nullopt},
                      ResultCase{"ContentNumber", R"({"role":"user","content":1})", std::nullopt},
                      ResultCase{"EmptyObject", "{}", std::nullopt},
                      ResultCase{"NotAnObject", "[]", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SamplingTimeOut, AnUnansweredRequestEndsWithAMessageAndIsForgotten) {
  // A short time-out of the test's own: the client below never answers, so the wait always ends by it.
  MCPSamplingDispatcher dispatcher(std::chrono::seconds(1));
  const MCPConnectionID connection{Uuid::random()};
  auto writer = std::make_shared<RecordingWriter>();
  dispatcher.registerWriter(connection, writer);
  try {
    (void)dispatcher.createMessage({{{MCPSamplingMessage::Role::user, "hi"}}}, connection, {});
    ADD_FAILURE() << "the call did not time out";
  } catch (const MCPServerError& error) {
    EXPECT_EQ(error.kind(), MCPServerError::Kind::samplingTimedOut);
    // The text is compared in full because it names the configured wait, here with the singular "1
    // second".
    EXPECT_STREQ(error.what(),
                 "The MCP client did not answer the sampling request within 1 second. Check that the client supports "
                 "sampling and approves its requests, then start the review again.");
  }
  EXPECT_EQ(dispatcher.pendingCount(), 0U);
  // The request was written before the wait began, so this returns at once and shows that the
  // time-out was not a failure to send.
  EXPECT_FALSE(writer->waitForLine(0).empty());
}

TEST(SamplingTimeOut, NamesTheWaitInMinutesOrSeconds) {
  // Whole minutes are named in minutes and anything else in seconds: 5 minutes stays as it is,
  // while 90 seconds is not turned into a minute and a half. One minute takes the singular.
  EXPECT_NE(std::string(MCPServerError::samplingTimedOut(std::chrono::minutes(5)).what()).find("within 5 minutes."),
            std::string::npos);
  EXPECT_NE(std::string(MCPServerError::samplingTimedOut(std::chrono::seconds(90)).what()).find("within 90 seconds."),
            std::string::npos);
  EXPECT_NE(std::string(MCPServerError::samplingTimedOut(std::chrono::minutes(1)).what()).find("within 1 minute."),
            std::string::npos);
}

// Runs with the dispatcher's default time-out, where the reply has to end the wait first and its
// text must reach the caller.
TEST_F(Sampling, AnAnswerBeforeTheTimeOutIsKept) {
  auto waiting = start();
  EXPECT_NE(writer->waitForLine(0).find(R"("id":1,)"), std::string::npos);
  answer(1, R"("result":{"role":"assistant","content":"fine"})");
  EXPECT_EQ(waiting.get().text, "fine");
}

}  // namespace
}  // namespace quorvex
