/*
 * Checks how an HTTP refusal is turned into something the provider can act on or show. A status
 * and body become a ProviderError, a Retry-After header becomes seconds, and the parameter a
 * server names in its refusal becomes a second request without it. Each step is called directly
 * with made-up answers, so no server is needed. The tables fix the order in which the rules apply,
 * which matters where a body and its status point to different errors.
 */
#include "ProviderOpenAI/OpenAIProvider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvex {
namespace open_ai_errors_tests {

// Shared by both HTML 404 rows. It has to equal the provider's text to the letter, as the rows
// compare the complete what().
constexpr const char* kHTML404Message =
    "HTTP 404 from provider endpoint. Check the provider Base URL; received HTML instead of an API response.";

// Comparing what() checks the kind of error and the values it carries in a single string.
struct MappingCase {
  std::string name;
  int status;
  std::string body;
  std::string expected;  // what() of the mapped error

  friend void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }
};

class MapHTTPErrorTest : public ::testing::TestWithParam<MappingCase> {};

// Headers and rate-limit details are left empty here; the separate 429 test covers what they add.
TEST_P(MapHTTPErrorTest, MapsStatusAndBody) {
  const auto& c = GetParam();
  EXPECT_EQ(std::string(OpenAIProvider::mapHTTPError(c.status, c.body, {}, std::nullopt).what()), c.expected);
}

// The body can outrank the status: type "invalid_model" gives modelNotFound even with a 500. A
// message that starts with "invalid model", in any case, does the same and keeps what follows the
// colon, "x-1"; with nothing after it the whole message is kept, and the phrase later in a
// sentence does not count. A 404 splits on whether the body is HTML. Server errors take
// error.message, a string error or a top-level message, trimmed, and fall back to the raw body
// when none is there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapHTTPErrorTest,
    ::testing::Values(
        MappingCase{"Html404", 404, "\n\n  <!DOCTYPE HTML><html><body>Not Found</body></html>",
                    std::string("invalidResponse(message: \"") + kHTML404Message + "\")"},
        MappingCase{"Html404WithoutDoctype", 404, "<HTML><head>", std::string("invalidResponse(message: \"") + kHTML404Message + "\")"},
        MappingCase{"Json404", 404, R"({"error":{"message":"no route"}})", R"(modelNotFound("no route"))"},
        MappingCase{"InvalidModelMessage", 400, R"({"error":{"message":"Invalid model: x-1"}})",
                    R"(modelNotFound("x-1"))"},
        MappingCase{"InvalidModelTypeWins", 500, R"({"type":"invalid_model"})", R"(modelNotFound(""))"},
        MappingCase{"InvalidModelLaterInSentence", 400, R"({"message":"This is an invalid model"})",
                    R"(invalidResponse(message: "HTTP 400: This is an invalid model"))"},
        MappingCase{"InvalidModelNothingAfter", 400, R"({"message":"INVALID MODEL"})",
                    R"(modelNotFound("INVALID MODEL"))"},
        MappingCase{"Unauthorized", 401, "nope", "unauthorized"},
        MappingCase{"Forbidden", 403, "", "unauthorized"},
        MappingCase{"ServerErrorEmptyBody", 503, "", "serverError(statusCode: 503, message: nil)"},
        MappingCase{"ServerErrorHtml", 502, "<html>bad gateway</html>",
                    R"(serverError(statusCode: 502, message: "The provider answered with a web page instead of an API response."))"},
        // The user reads the provider's message, never the JSON it came in.
        MappingCase{"ServerErrorNestedMessage", 500, R"({"error": {"message": "Upstream model crashed", "code": 500}})",
                    R"(serverError(statusCode: 500, message: "Upstream model crashed"))"},
        MappingCase{"ServerErrorStringError", 503, R"({"error": "Service overloaded"})",
                    R"(serverError(statusCode: 503, message: "Service overloaded"))"},
        MappingCase{"ServerErrorFlatMessage", 500, R"({"message": "  Try again later  "})",
                    R"(serverError(statusCode: 500, message: "Try again later"))"},
        MappingCase{"ServerErrorJsonWithoutMessage", 500, R"({"error": {"code": 500}})",
                    R"(serverError(statusCode: 500, message: "{"error": {"code": 500}}"))"},
        MappingCase{"BadRequestNestedMessage", 400, R"({"error":{"message":"max_tokens is too large"}})",
                    R"(invalidResponse(message: "HTTP 400: max_tokens is too large"))"},
        MappingCase{"Teapot", 418, "teapot", R"(invalidResponse(message: "HTTP 418: teapot"))"}),
    [](const auto& info) { return info.param.name; });

// A plain TEST may reuse this name, because the table above runs as "Cases/MapHTTPErrorTest" and
// so is a different suite with its own fixture class. The header is spelled in lower case here and
// as "Retry-After" in the next table, so the lookup must accept both.
TEST(MapHTTPErrorTest, RateLimitCarriesRetryAfterAndTheDetailsUnchanged) {
  ProviderRateLimitDetails details;
  details.limit = 10;
  details.isFreeTier = true;
  const auto error = OpenAIProvider::mapHTTPError(429, "slow down", HttpHeaders{{"retry-after", "20"}}, details);
  EXPECT_EQ(error, ProviderError::rateLimited(20.0, details));
}

// An empty header means the field is not sent at all, which differs from the "Empty" case, where
// it is sent with no value. Empty seconds mean that no usable wait was found.
struct RetryAfterCase {
  std::string name;
  std::optional<std::string> header;
  std::optional<double> seconds;

  friend void PrintTo(const RetryAfterCase& c, std::ostream* os) { *os << c.name; }
};

class RetryAfterTest : public ::testing::TestWithParam<RetryAfterCase> {};

TEST_P(RetryAfterTest, ReadsOnlyAFiniteNonNegativeNumberOrAnHTTPDate) {
  HttpHeaders headers;
  if (GetParam().header) headers.add("Retry-After", *GetParam().header);
  const auto seconds = OpenAIProvider::retryAfterSeconds(headers);
  EXPECT_EQ(seconds, GetParam().seconds);
  // Negative zero equals zero under ==, so the comparison above would accept it for "-0". Only the
  // sign bit shows that the result is plain zero.
  if (seconds) {
    EXPECT_FALSE(std::signbit(*seconds));
  }
}

// Words such as "inf" and "nan", which common number parsers accept, must give no wait, and
// neither must "1e400", which is too large for a double. Blanks around the number are not trimmed.
// A date in the past means a wait of 0, not a negative one and not a missing one; the fixed 2015
// date keeps that row independent of the clock.
INSTANTIATE_TEST_SUITE_P(Cases, RetryAfterTest,
                         ::testing::Values(RetryAfterCase{"Whole", "20", 20.0}, RetryAfterCase{"Fraction", "1.5", 1.5},
                                           RetryAfterCase{"Zero", "0", 0.0}, RetryAfterCase{"NegativeZero", "-0", 0.0},
                                           RetryAfterCase{"Negative", "-5", std::nullopt},
                                           RetryAfterCase{"Infinity", "inf", std::nullopt},
                                           RetryAfterCase{"InfinityWord", "Infinity", std::nullopt},
                                           RetryAfterCase{"NaN", "nan", std::nullopt},
                                           RetryAfterCase{"Overflow", "1e400", std::nullopt},
                                           RetryAfterCase{"HttpDatePast", "Wed, 21 Oct 2015 07:28:00 GMT", 0.0},
                                           RetryAfterCase{"LeadingBlank", " 5", std::nullopt},
                                           RetryAfterCase{"TrailingBlank", "5 ", std::nullopt},
                                           RetryAfterCase{"Empty", "", std::nullopt},
                                           RetryAfterCase{"Missing", std::nullopt, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// An empty parameter means that the body names nothing that could be dropped.
struct ParameterCase {
  std::string name;
  std::string body;
  std::optional<std::string> parameter;

  friend void PrintTo(const ParameterCase& c, std::ostream* os) { *os << c.name; }
};

class RejectedParameterTest : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(RejectedParameterTest, TakesTheLastSegmentOfTheNamedParameter) {
  EXPECT_EQ(OpenAIProvider::rejectedParameter(GetParam().body), GetParam().parameter);
}

// The text is cut at dots and slashes and the last piece is taken, so
// "messages[0].content[0].cache_control" gives "cache_control". A string under error.param is
// preferred; a number there, or an error that is itself a string, leaves the top-level param to be
// used. Blank text or separators alone name no parameter.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedParameterTest,
    ::testing::Values(
        ParameterCase{"Nested", R"({"error":{"param":"temperature"}})", "temperature"},
        ParameterCase{"Flat", R"({"param":"stream_options"})", "stream_options"},
        ParameterCase{"DottedPath", R"({"error":{"param":"messages[0].content[0].cache_control"}})", "cache_control"},
        ParameterCase{"SlashPath", R"({"param":"stream_options/include_usage"})", "include_usage"},
        ParameterCase{"NestedNumberFallsBackToFlat", R"({"error":{"param":5},"param":"reasoning"})", "reasoning"},
        ParameterCase{"NestedWinsOverFlat", R"({"error":{"param":"temperature"},"param":"reasoning"})", "temperature"},
        ParameterCase{"Blank", R"({"param":"  "})", std::nullopt},
        ParameterCase{"OnlySeparators", R"({"param":"./."})", std::nullopt},
        ParameterCase{"NotJson", "<html>", std::nullopt},
        ParameterCase{"NotAnObject", R"(["temperature"])", std::nullopt},
        ParameterCase{"ErrorIsAString", R"({"error":"bad","param":"temperature"})", "temperature"}),
    [](const auto& info) { return info.param.name; });

// Both optional fields are set at the start, so each resend can show that it removes the rejected
// one and keeps the other.
TEST(ParameterResendTest, DropsOnlyWhatTheRequestHasAndTheServerRejected) {
  ChatRequest request;
  request.model = "m";
  request.temperature = 0.2;
  request.reasoningEffort = ReasoningEffort::medium;

  auto withoutTemperature = OpenAIProvider::retryWithoutParameter(400, R"({"param":"temperature"})", request);
  // Fatal, because the optional is dereferenced right after.
  ASSERT_TRUE(withoutTemperature);
  EXPECT_FALSE(withoutTemperature->temperature);
  EXPECT_EQ(withoutTemperature->reasoningEffort, ReasoningEffort::medium);

  // 422 counts as a refusal of a parameter just as 400 does, and the name "reasoning" maps to the
  // reasoningEffort field.
  auto withoutReasoning = OpenAIProvider::retryWithoutParameter(422, R"({"param":"reasoning"})", request);
  ASSERT_TRUE(withoutReasoning);
  EXPECT_FALSE(withoutReasoning->reasoningEffort);
  EXPECT_EQ(withoutReasoning->temperature, 0.2);

  // A 500 does not blame the request, so nothing is dropped even though the body names a
  // parameter.
  EXPECT_FALSE(OpenAIProvider::retryWithoutParameter(500, R"({"param":"temperature"})", request));
  // The name is matched with its exact case.
  EXPECT_FALSE(OpenAIProvider::retryWithoutParameter(400, R"({"param":"Temperature"})", request));
  // The field is already gone from this request, so there is nothing left to drop. That ends the
  // resending when a server repeats the same refusal.
  EXPECT_FALSE(OpenAIProvider::retryWithoutParameter(400, R"({"param":"temperature"})", *withoutTemperature));

  // The inner name include_usage and the outer stream_options both lead to dropping the options,
  // but plain "stream" does not, and neither does a 429.
  EXPECT_TRUE(OpenAIProvider::shouldDropStreamOptions(400, R"({"param":"include_usage"})"));
  EXPECT_TRUE(OpenAIProvider::shouldDropStreamOptions(422, R"({"error":{"param":"stream_options"}})"));
  EXPECT_FALSE(OpenAIProvider::shouldDropStreamOptions(429, R"({"param":"stream_options"})"));
  EXPECT_FALSE(OpenAIProvider::shouldDropStreamOptions(400, R"({"param":"stream"})"));
}

// Leading blanks and line breaks are skipped and case is ignored. An XML declaration before the
// html tag makes the body something else, and so does the word html inside JSON.
TEST(LooksLikeHTMLTest, OnlyTheStartOfTheTrimmedBodyCounts) {
  EXPECT_TRUE(OpenAIProvider::looksLikeHTML("\r\n <!doctype html>"));
  EXPECT_TRUE(OpenAIProvider::looksLikeHTML("<HTML lang=en>"));
  EXPECT_FALSE(OpenAIProvider::looksLikeHTML("<?xml version=\"1.0\"?><html>"));
  EXPECT_FALSE(OpenAIProvider::looksLikeHTML("{\"html\":1}"));
  EXPECT_FALSE(OpenAIProvider::looksLikeHTML(""));
}

}  // namespace
}  // namespace quorvex
