// Refusals in the shapes real servers send them, against a scripted OpenAI-compatible server on
// 127.0.0.1: a refused response format is resent without it, a refusal names its real cause (credit,
// region, moderation) with the server's own sentence cut to one short line, a huge error body is not
// read to its end, and a wait is read from an HTTP date or from "retry-after-ms" alone.
#include "ProviderOpenAI/OpenAIProvider.h"

#include "ChunkText.h"
#include "PlatformFoundation/Text.h"
#include "TestSupport/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <ctime>

namespace quorvex {
namespace open_ai_server_refusals_tests {

using namespace std::chrono_literals;
using testing::drain;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;

// GoogleTest builds a new fixture for each test, so queued answers and recorded requests never
// carry over from one case to the next.
class OpenAIServerRefusalsTest : public ::testing::Test {
 protected:
  OpenAIServerRefusalsTest() {
    HttpSession::Configuration configuration;
    configuration.maximumIdleTimeout = 120s;
    session = std::make_shared<const HttpSession>(configuration);
  }

  // The provider is a temporary that is gone when this returns, and so is the request. The stream
  // therefore has to hold whatever it needs by itself, as the tests read it only afterwards.
  ChatStream stream(std::optional<ResponseFormat> format = std::nullopt) const {
    ChatRequest request;
    request.model = "qwen2.5-coder-7b-instruct";
    request.messages = {ChatMessage{.role = ChatRole::user, .content = "the diff"}};
    request.responseFormat = format;
    return OpenAIProvider("sk-test", server.url("/v1"), session).stream(request);
  }

  // at() throws when fewer requests arrived than expected, which fails the test instead of reading
  // past the end.
  Json sentBody(std::size_t index) const { return parseJson(server.requests().at(index).body); }

  // Declared before the session and so destroyed after it: the server is still there while the
  // session shuts down.
  ScriptedHttpServer server;
  std::shared_ptr<const HttpSession> session;
};

// One complete server-sent event; the blank line at its end is what closes it. The delta and the
// finish reason arrive together, yet the stream reports them as two chunks.
const std::string kAnswer = "data: {\"choices\":[{\"delta\":{\"content\":\"{}\"},\"finish_reason\":\"stop\"}]}\n\n";

struct FormatRefusalCase {
  const char* name;
  int status;
  std::string body;
};

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class FormatRefusalTest : public OpenAIServerRefusalsTest, public ::testing::WithParamInterface<FormatRefusalCase> {};

// Reproduction: every review through LM Studio failed, as the JSON response format was refused.
TEST_P(FormatRefusalTest, IsResentWithoutTheResponseFormat) {
  // The answers are queued in the order they are served: the refusal meets the first request and
  // the stream meets the resend.
  server.enqueue(ScriptedResponse::json(GetParam().status, GetParam().body));
  server.enqueue(ScriptedResponse::sse({kAnswer, "data: [DONE]\n\n"}));
  ChatStream answer = stream(ResponseFormat::jsonObject);
  const auto outcome = drain(answer);
  // A normal end shows that the first refusal stays hidden from the caller once the resend
  // succeeds.
  EXPECT_EQ(outcome.ending(), "");
  EXPECT_EQ(outcome.text(), R"(text("{}"); finish(stop))");
  // Exactly two requests: one would mean no resend, three a needless repeat. It is fatal because
  // both bodies are read next.
  ASSERT_EQ(server.requestCount(), 2U);
  EXPECT_EQ(sentBody(0)["response_format"], Json::parse(R"({"type":"json_object"})"));
  EXPECT_FALSE(sentBody(1).contains("response_format"));
}

// The servers name the field in different places. LM Studio mentions it only inside an error
// sentence, OpenAI puts it in a nested param, and vLLM sends a top-level param with the path
// "response_format.type", whose last segment alone would be just "type". All three must lead to
// the same resend.
INSTANTIATE_TEST_SUITE_P(
    Servers, FormatRefusalTest,
    ::testing::Values(
        FormatRefusalCase{"LMStudio", 400, R"({"error":"'response_format.type' must be 'json_schema' or 'text'"})"},
        FormatRefusalCase{"OpenAI", 400,
                          R"({"error":{"message":"Invalid value: 'json_object'.","type":"invalid_request_error",)"
                          R"("param":"response_format","code":"invalid_value"}})"},
        FormatRefusalCase{"VLLM", 400,
                          R"({"object":"error","message":"response_format.type json_object is not supported",)"
                          R"("type":"BadRequestError","param":"response_format.type","code":400})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected error includes the server's sentence, so a right kind with the wrong text fails
// too.
struct CauseCase {
  const char* name;
  int status;
  std::string body;
  ProviderError expected;
};

class RefusalCauseTest : public OpenAIServerRefusalsTest, public ::testing::WithParamInterface<CauseCase> {};

// Reproduction: a region or moderation refusal read "Unauthorized — check your API key.", and a user out
// of credit was told "Rate limited." and waited for a limit that never lifts.
TEST_P(RefusalCauseTest, NamesTheCauseWithTheServersSentence) {
  server.enqueue(ScriptedResponse::json(GetParam().status, GetParam().body));
  ChatStream answer = stream();
  // providerError() also fails the test by itself if the stream ended normally or with another
  // exception.
  EXPECT_EQ(drain(answer).providerError(), GetParam().expected);
}

// The status alone does not settle the cause. Two 403 answers part into region and moderation, and
// two 429 answers into a used-up quota and a real rate limit. A 402 means missing credit even when
// the body's code says "invalid_request_error", as in the DeepSeek case. The wrong key stays plain
// unauthorized, without the server's sentence.
INSTANTIATE_TEST_SUITE_P(
    Servers, RefusalCauseTest,
    ::testing::Values(
        CauseCase{"OpenAIRegion", 403,
                  R"({"error":{"code":"unsupported_country_region_territory","message":"Country, region, or )"
                  R"(territory not supported","param":null,"type":"request_forbidden"}})",
                  ProviderError::regionUnsupported("Country, region, or territory not supported")},
        CauseCase{"OpenRouterModeration", 403,
                  R"({"error":{"code":403,"message":"Your chosen model requires moderation and your input was )"
                  R"(flagged","metadata":{"reasons":["violence"],"flagged_input":"…","provider_name":"OpenAI",)"
                  R"("model_slug":"openai/gpt-4o"}}})",
                  ProviderError::moderationRefused("Your chosen model requires moderation and your input was flagged")},
        CauseCase{"OpenAIInsufficientQuota", 429,
                  R"({"error":{"message":"You exceeded your current quota, please check your plan and billing )"
                  R"(details.","type":"insufficient_quota","param":null,"code":"insufficient_quota"}})",
                  ProviderError::quotaExceeded(
                      "You exceeded your current quota, please check your plan and billing details.")},
        CauseCase{"OpenRouterInsufficientCredits", 402,
                  R"({"error":{"code":402,"message":"Insufficient credits. Add more using )"
                  R"(https://openrouter.ai/settings/credits"}})",
                  ProviderError::quotaExceeded("Insufficient credits. Add more using https://openrouter.ai/settings/credits")},
        CauseCase{"DeepSeekInsufficientBalance", 402,
                  R"({"error":{"message":"Insufficient Balance","type":"unknown_error","param":null,"code":"invalid_request_error"}})",
                  ProviderError::quotaExceeded("Insufficient Balance")},
        CauseCase{"OpenAIWrongKeyStaysUnauthorized", 401,
                  R"({"error":{"message":"Incorrect API key provided: sk-test.","type":"invalid_request_error",)"
                  R"("param":null,"code":"invalid_api_key"}})",
                  ProviderError::unauthorized()},
        CauseCase{"GroqRateLimitStaysRateLimited", 429,
                  R"({"error":{"message":"Rate limit reached for model","type":"tokens","code":"rate_limit_exceeded"}})",
                  ProviderError::rateLimited()}),
    [](const auto& info) { return std::string(info.param.name); });

// Reproduction: an HTTP 400 with a 300 MiB body became a failure message of 1,048,604 characters.
TEST_F(OpenAIServerRefusalsTest, AHugeErrorBodyIsQuotedByOneShortLineAndNotReadToItsEnd) {
  ScriptedResponse response;
  response.status = 400;
  // The announced length covers the whole body, so the client knows that more is coming and can
  // only stop early by hanging up.
  response.framing = ScriptedResponse::Framing::contentLength;
  // Line breaks, repeated blanks and a tab are mixed in to show that each run of them becomes a
  // single blank in the quoted line.
  std::string first = "Request rejected:\n\n   the input\tholds ";
  first += std::string(64 * 1024, 'z');
  response.writes.push_back({first, 0ms});
  // 64 pieces of 256 KiB make 16 MiB on top of the first 64 KiB, far more than the excerpt needs.
  for (int i = 0; i < 64; ++i) response.writes.push_back({std::string(256 * 1024, 'z'), 0ms});
  server.enqueue(std::move(response));

  ChatStream answer = stream();
  const ProviderError error = drain(answer).providerError();
  ASSERT_EQ(error.kind(), ProviderError::Case::invalidResponse);
  const std::string message = error.message().value_or("");
  // 10 characters of "HTTP 400: ", 34 of the cleaned opening and 4 of the filler make 48.
  EXPECT_EQ(message.substr(0, 48), "HTTP 400: Request rejected: the input holds zzzz");
  EXPECT_EQ(message.find('\n'), std::string::npos);
  // The ellipsis counts towards the limit, so one character less of the server's text is quoted.
  // Graphemes are counted because the ellipsis takes three bytes in UTF-8.
  EXPECT_EQ(text::graphemeCount(message), std::string_view("HTTP 400: ").size() + OpenAIProvider::excerptCharacters);
  EXPECT_TRUE(message.ends_with("\u2026"));
  // The server may notice the hang-up a little after the stream has ended, so this waits for it
  // instead of checking once.
  EXPECT_TRUE(server.waitUntil([](const ScriptedHttpServer& s) { return s.clientDisconnects() == 1; }))
      << "the body's 16 MiB are not read to their end";
}

// Bounds in seconds, both inclusive. They are a range because a wait taken from a date shrinks as
// the clock runs; two empty bounds mean that no wait may be reported.
struct WaitCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<double> lowest;
  std::optional<double> highest;
};

class RateLimitWaitTest : public OpenAIServerRefusalsTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(RateLimitWaitTest, ReadsTheWaitTheServerGave) {
  server.enqueue(ScriptedResponse::json(429, R"({"error":{"message":"Too many requests"}})", GetParam().headers));
  ChatStream answer = stream();
  const ProviderError error = drain(answer).providerError();
  ASSERT_EQ(error.kind(), ProviderError::Case::rateLimited);
  // Returns here because the bounds below are empty in this case and must not be dereferenced.
  if (!GetParam().lowest) {
    EXPECT_EQ(error.retryAfter(), std::nullopt);
    return;
  }
  ASSERT_TRUE(error.retryAfter());
  EXPECT_GE(*error.retryAfter(), *GetParam().lowest);
  EXPECT_LE(*error.retryAfter(), *GetParam().highest);
}

// Writes a moment from now in the HTTP date form, such as "Wed, 21 Oct 2015 07:28:00 GMT".
// gmtime_r is needed because the text claims GMT, and local time would shift the wait by the
// zone's offset. The result has 29 characters and fits the buffer easily.
std::string httpDateIn(std::chrono::seconds later) {
  const std::time_t at = std::time(nullptr) + later.count();
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// 2500 milliseconds become 2.5 seconds, but a Retry-After of 3 beside them wins. The hour-long
// date is computed once when the cases are set up, before the tests run, so the lower bound of
// 3000 leaves ten minutes for everything that runs earlier. A past date is an answer of 0, whereas
// the unreadable "soon" gives no wait at all.
INSTANTIATE_TEST_SUITE_P(
    Servers, RateLimitWaitTest,
    ::testing::Values(WaitCase{"AzureRetryAfterMillisecondsAlone", {{"retry-after-ms", "2500"}}, 2.5, 2.5},
                      WaitCase{"OpenAIRetryAfterBeforeMilliseconds", {{"Retry-After", "3"}, {"retry-after-ms", "2500"}}, 3.0, 3.0},
                      // The date is an hour away; the test's own seconds between writing and reading it
                      // leave it a little less.
                      WaitCase{"CloudflareHTTPDate", {{"Retry-After", httpDateIn(std::chrono::hours(1))}}, 3000.0, 3600.0},
                      WaitCase{"AnHTTPDatePastIsNoWait", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 0.0, 0.0},
                      WaitCase{"NoWaitGiven", {{"Retry-After", "soon"}}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace open_ai_server_refusals_tests
}  // namespace quorvex
