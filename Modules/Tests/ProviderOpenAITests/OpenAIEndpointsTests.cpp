/*
 * Checks the static functions of OpenAIProvider that turn a base URL into request addresses,
 * recognise the OpenRouter host and read a model list. Nothing here opens a connection: text goes
 * in and the result is compared with literals. One table drives the three endpoint derivations
 * from the same base, so a change to the path rules shows up next to the endpoints it should have
 * left alone. The model tests pass raw JSON together with a vendor name, because a row that lists
 * no parameters is judged by that vendor's rules.
 */
#include "ProviderOpenAI/OpenAIProvider.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace open_ai_endpoints_tests {

// One base URL and the exact address expected for each of the three endpoints derived from it.
struct EndpointCase {
  std::string name;
  std::string base;
  std::string chat;
  std::string responses;
  std::string models;

  // GoogleTest finds PrintTo through argument-dependent lookup and prints the case name instead of
  // the raw bytes of the struct.
  friend void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }
};

class EndpointURLTest : public ::testing::TestWithParam<EndpointCase> {};

// The expectations are non-fatal, so one wrong endpoint does not hide the result for the other
// two.
TEST_P(EndpointURLTest, DerivesEveryEndpointFromTheBaseURL) {
  const auto& c = GetParam();
  EXPECT_EQ(OpenAIProvider::chatCompletionsURL(c.base), c.chat);
  EXPECT_EQ(OpenAIProvider::responsesURL(c.base), c.responses);
  EXPECT_EQ(OpenAIProvider::modelsURL(c.base), c.models);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointURLTest,
    ::testing::Values(
        EndpointCase{"V1", "https://api.x.com/v1", "https://api.x.com/v1/chat/completions",
                     "https://api.x.com/v1/responses", "https://api.x.com/v1/models"},
        EndpointCase{"V1TrailingSlash", "https://api.x.com/v1/", "https://api.x.com/v1/chat/completions",
                     "https://api.x.com/v1/responses", "https://api.x.com/v1/models"},
        EndpointCase{"Api", "https://h.example/api", "https://h.example/api/v1/chat/completions",
                     "https://h.example/api/v1/responses", "https://h.example/api/v1/models"},
        EndpointCase{"OpenAISegment", "https://api.groq.com/openai", "https://api.groq.com/openai/chat/completions",
                     "https://api.groq.com/openai/v1/responses", "https://api.groq.com/openai/models"},
        EndpointCase{"OtherSegment", "https://h/proxy", "https://h/proxy/v1/chat/completions",
                     "https://h/proxy/v1/responses", "https://h/proxy/v1/models"},
        EndpointCase{"OpenRouterRoot", "https://openrouter.ai", "https://openrouter.ai/api/v1/chat/completions",
                     "https://openrouter.ai/api/v1/responses", "https://openrouter.ai/api/v1/models"},
        EndpointCase{"OpenRouterWwwRootSlash", "https://WWW.OpenRouter.ai/",
                     "https://WWW.OpenRouter.ai/api/v1/chat/completions", "https://WWW.OpenRouter.ai/api/v1/responses",
                     "https://WWW.OpenRouter.ai/api/v1/models"},
        EndpointCase{"OtherRoot", "http://127.0.0.1:11434", "http://127.0.0.1:11434/v1/chat/completions",
                     "http://127.0.0.1:11434/v1/responses", "http://127.0.0.1:11434/v1/models"},
        EndpointCase{"AlreadyChat", "https://h/v1/chat/completions", "https://h/v1/chat/completions",
                     "https://h/v1/chat/completions/v1/responses", "https://h/v1/chat/completions/v1/models"},
        EndpointCase{"AlreadyModels", "https://h/v1/models", "https://h/v1/models/v1/chat/completions",
                     "https://h/v1/models/v1/responses", "https://h/v1/models"},
        EndpointCase{"CapitalV1IsNotV1", "https://h/V1", "https://h/V1/v1/chat/completions", "https://h/V1/v1/responses",
                     "https://h/V1/v1/models"},
        EndpointCase{"QueryStays", "https://h/v1?key=a", "https://h/v1/chat/completions?key=a",
                     "https://h/v1/responses?key=a", "https://h/v1/models?key=a"},
        EndpointCase{"GeminiPreset", "https://generativelanguage.googleapis.com/v1beta/openai/",
                     "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
                     "https://generativelanguage.googleapis.com/v1beta/openai/v1/responses",
                     "https://generativelanguage.googleapis.com/v1beta/openai/models"}),
    [](const auto& info) { return info.param.name; });

// Scheme, user info and port survive, while the whole path is replaced: "/other" becomes
// "/api/v1/key" and is not extended.
TEST(OpenAIEndpointsTest, KeyInfoURLKeepsTheOriginAndDropsPathQueryAndFragment) {
  EXPECT_EQ(OpenAIProvider::keyInfoURL("https://openrouter.ai/api/v1?x=1#f"), "https://openrouter.ai/api/v1/key");
  EXPECT_EQ(OpenAIProvider::keyInfoURL("http://u@openrouter.ai:8080/other"), "http://u@openrouter.ai:8080/api/v1/key");
  // Text without an origin gives an empty optional, so callers must test the result before using
  // it.
  EXPECT_FALSE(OpenAIProvider::keyInfoURL("not a url").has_value());
}

// The whole host has to match: another subdomain, or a longer host that merely begins with the
// domain, is refused. Without a scheme no host is recognised, even if the text starts with the
// domain.
TEST(OpenAIEndpointsTest, OpenRouterHostIsEitherFormOfTheDomainInAnyCase) {
  EXPECT_TRUE(OpenAIProvider::isOpenRouterHost("https://openrouter.ai/api/v1"));
  EXPECT_TRUE(OpenAIProvider::isOpenRouterHost("https://WWW.OPENROUTER.AI"));
  EXPECT_FALSE(OpenAIProvider::isOpenRouterHost("https://api.openrouter.ai"));
  EXPECT_FALSE(OpenAIProvider::isOpenRouterHost("https://openrouter.ai.evil.com"));
  EXPECT_FALSE(OpenAIProvider::isOpenRouterHost("openrouter.ai/api"));
}

// The rows arrive out of order and each leaves out or distorts a different field, so the fallbacks
// for name, context size and tool support are all seen in one answer.
TEST(OpenAIModelsTest, ParsesRowsAndSortsThemById) {
  const auto models = OpenAIProvider::parseModels(R"({"data":[
      {"id":"z-model","name":"","display_name":"Zed","context_length":1000,"context_window":5},
      {"id":"gpt-4o","supported_parameters":["temperature"]},
      {"id":"a/with-tools","name":"  ","supported_parameters":["tools"],"context_window":2048},
      {"id":"gpt-4o","name":"second","extra":{"ignored":true}},
      {"id":"o3-mini","name":null}]})",
                                                  "openai");
  // This has to be fatal, since the lines below index the vector up to 4.
  ASSERT_EQ(models.size(), 5U);
  EXPECT_EQ(models[0].id, "a/with-tools");
  EXPECT_EQ(models[0].displayName, "  ");  // not trimmed: blanks count as a name
  EXPECT_EQ(models[0].contextWindow, 2048);
  EXPECT_TRUE(models[0].supportsTools);
  // Equal ids both stay, in the answer's order.
  EXPECT_EQ(models[1].id, "gpt-4o");
  EXPECT_FALSE(models[1].supportsTools);  // listed parameters win over the vendor tables
  // With neither name nor display_name in the row, the id serves as the name.
  EXPECT_EQ(models[1].displayName, "gpt-4o");
  EXPECT_EQ(models[2].displayName, "second");
  EXPECT_TRUE(models[2].supportsTools);  // no parameters listed: the vendor tables say gpt-4o takes tools
  EXPECT_EQ(models[3].id, "o3-mini");
  EXPECT_FALSE(models[3].supportsTools);  // o-series rule
  // The empty name is passed over in favour of display_name, unlike the two blanks of the first
  // row.
  EXPECT_EQ(models[4].displayName, "Zed");
  // context_length 1000 wins over the context_window of 5 in the same row.
  EXPECT_EQ(models[4].contextWindow, 1000);
}

// Bad input gives an empty list, not an exception. The last text has a usable id, yet a
// context_length of the wrong type still costs the model. The failing text is streamed out because
// the loop gives no other hint which input broke.
TEST(OpenAIModelsTest, AnswersItCannotReadGiveNoModels) {
  for (const char* text : {"{}", "[]", "<!DOCTYPE html><html></html>", R"({"data":[{"name":"no id"}]})",
                           R"({"data":[{"id":5}]})", R"({"data":{}})", R"({"data":[{"id":"x","context_length":"big"}]})"}) {
    EXPECT_TRUE(OpenAIProvider::parseModels(text, "openai").empty()) << text;
  }
}

}  // namespace
}  // namespace quorvex
