// A model reviewer's answer streamed by a real OpenAI-compatible server on 127.0.0.1 (the scripted
// model server) is bounded in size and in time: an answer past 8 MB is given up (its stream closed)
// with a sentence, a failure note quotes only the start of a long answer, and a server that only
// keeps the stream alive, or trickles bytes that never make an answer, ends the review with a sentence.
#include "ReviewRunnerFixture.h"

#include "CoreReviewEngine/AnswerWatch.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PlatformHTTP/HttpSession.h"
#include "ProviderOpenAI/OpenAIProvider.h"
#include "TestSupport/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvex {
namespace provider_answer_limits_tests {

using namespace enginetest;
using namespace std::chrono_literals;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;

std::string contentEvent(const std::string& text) {
  Json chunk = Json::object();
  chunk["choices"] = Json::array({Json{{"index", 0}, {"delta", Json{{"content", text}}}}});
  return "data: " + writeJson(chunk) + "\n\n";
}

const std::string kFinish = "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";

class ProviderAnswerLimitsTest : public ::testing::Test {
 protected:
  ProviderAnswerLimitsTest() {
    HttpSession::Configuration configuration;
    // A server that stalls ends the turn soon; nothing here waits for the limit otherwise.
    configuration.maximumIdleTimeout = 20s;
    session = std::make_shared<const HttpSession>(configuration);
  }

  /// Runs one review by "gpt-4o" of the scripted server; the sentence it failed with, if it failed.
  std::optional<std::string> review(ReviewAnswerLimits limits = {}) {
    auto provider = std::make_shared<OpenAIProvider>("sk-test", server.url("/v1"), session);
    std::optional<std::string> failure;
    try {
      f.runner({}, {}, true, limits)
          .runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, "gpt-4o", false,
                         ReasoningEffort::medium,
                         [&](const std::exception_ptr& error) -> std::optional<std::string> {
                           try {
                             std::rethrow_exception(error);
                           } catch (const std::exception& e) {
                             failure = e.what();
                           }
                           return failure;
                         },
                         {});
    } catch (const std::exception&) {
    }
    return failure;
  }

  RunFixture f;
  ScriptedHttpServer server;
  std::shared_ptr<const HttpSession> session;
};

// Reproduction: 2 GB of ordinary content deltas drove the application past 11 GB; every byte was kept.
TEST_F(ProviderAnswerLimitsTest, AnOpenAIStreamPastEightMegabytesIsClosedWithASentence) {
  std::vector<std::string> pieces;
  const std::string block(64 * 1024, 'x');
  for (int i = 0; i < 9 * 16; ++i) pieces.push_back(contentEvent(block));
  ScriptedResponse response = ScriptedResponse::sse(std::move(pieces));
  response.ending = ScriptedResponse::Ending::stall;  // still "writing" when the client gives up
  server.enqueue(std::move(response));

  EXPECT_EQ(review(),
            "The model\u2019s reply grew past 8 MB, so Quorvex stopped it. Try again with a smaller change, or ask "
            "for fewer findings.");
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
  EXPECT_TRUE(server.waitUntil([](const ScriptedHttpServer& s) { return s.clientDisconnects() == 1; }))
      << "the stream is closed once the bound is passed";
  EXPECT_TRUE(f.storedOverview().annotations.empty()) << "no note keeps the megabytes";
}

// Reproduction: a 200 MiB prose answer stored a note of 183,360,000 characters.
TEST_F(ProviderAnswerLimitsTest, AnOllamaModelsLongProseIsQuotedByItsStartInTheFailureNote) {
  const std::string prose = "I looked at the change and it seems fine. ";
  std::string answer;
  while (answer.size() < 300'000) answer += prose;
  server.enqueue(ScriptedResponse::sse({contentEvent(answer), kFinish, "data: [DONE]\n\n"}));

  const auto failure = review();
  ASSERT_TRUE(failure.has_value());
  const auto overview = f.storedOverview();
  ASSERT_EQ(overview.annotations.size(), 1U);
  const std::string& body = overview.annotations[0].body;
  EXPECT_TRUE(isUnreadableAnswer(overview.annotations[0]));
  EXPECT_LT(body.size(), 4200U);
  EXPECT_EQ(body.substr(0, prose.size()), prose);
  EXPECT_NE(body.find("\u2026 The answer went on for " + std::to_string(answer.size() - 1 - 4000) +
                      " more bytes; only its start is kept here."),
            std::string::npos)
      << body.substr(3900);
}

// Reproduction: a server sending only keep-alive comments, or a byte now and then that never makes an
// event, kept a review running for ever: the idle limit restarts on any byte.
struct SilentServerCase {
  const char* name;
  std::vector<std::string> pieces;
};

class SilentServerTest : public ProviderAnswerLimitsTest, public ::testing::WithParamInterface<SilentServerCase> {};

TEST_P(SilentServerTest, EndsTheReviewWithASentenceOnceNoAnswerCameForTheLimit) {
  std::vector<std::string> pieces;
  for (int i = 0; i < 3000; ++i) pieces.push_back(GetParam().pieces[static_cast<std::size_t>(i) % GetParam().pieces.size()]);
  server.enqueue(ScriptedResponse::sse(std::move(pieces), 20ms));
  ReviewAnswerLimits limits;
  limits.withoutContent = 1s;
  EXPECT_EQ(review(limits),
            "The model sent nothing of its answer for 1 second, so Quorvex stopped waiting for it. Try the review "
            "again, or choose another model.");
  EXPECT_EQ(f.storedReview().status, ReviewStatus::failed);
  EXPECT_TRUE(server.waitUntil([](const ScriptedHttpServer& s) { return s.clientDisconnects() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SilentServerTest,
    ::testing::Values(SilentServerCase{"OpenRouterKeepAliveComments", {": OPENROUTER PROCESSING\n\n"}},
                      SilentServerCase{"LlamaCppKeepAliveComments", {": keep-alive\n\n"}},
                      SilentServerCase{"AByteAtATime", {"d", "a", "t", "a", ":", " "}},
                      SilentServerCase{"VLLMReasoningOnly",
                                       {"data: {\"choices\":[{\"index\":0,\"delta\":{\"reasoning_content\":\"hmm\"}}]}\n\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that does answer, a little at a time, is bounded by the turn's whole time.
TEST_F(ProviderAnswerLimitsTest, AGroqStreamTricklingContentEndsAtTheTurnsWholeTime) {
  std::vector<std::string> pieces;
  for (int i = 0; i < 3000; ++i) pieces.push_back(contentEvent("x"));
  server.enqueue(ScriptedResponse::sse(std::move(pieces), 20ms));
  ReviewAnswerLimits limits;
  limits.wholeTurn = 1s;
  EXPECT_EQ(review(limits),
            "The model\u2019s answer took longer than 1 second, so Quorvex stopped it. Try again with a smaller "
            "change, or choose another model.");
  EXPECT_TRUE(server.waitUntil([](const ScriptedHttpServer& s) { return s.clientDisconnects() == 1; }));
}

}  // namespace provider_answer_limits_tests
}  // namespace quorvex
