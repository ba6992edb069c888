/*
 * Checks that secret values in free text and in argument lists are replaced by a marker while the
 * text around them stays. The text cases run as one parameterized test over a table, and the
 * argument lists have a test of their own.
 */
#include "ProviderACP/SecretRedaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace secret_redaction_tests {

struct RedactCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* text;
  const char* expected;
};

class SecretRedactionTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(SecretRedactionTest, MasksSecretValues) { EXPECT_EQ(acp::redactSecrets(GetParam().text), GetParam().expected); }

// A JSON value loses its quotes with its content, and "Bearer" goes along with its token.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecretRedactionTest,
    ::testing::Values(RedactCase{"assignment", "API_KEY=abc rest", "API_KEY=<redacted> rest"},
                    RedactCase{"colon", "password: hunter2", "password: <redacted>"},
                    RedactCase{"jsonMember", R"({"access_token": "xyz", "n": 1})", R"({"access_token": <redacted>, "n": 1})"},
                    RedactCase{"bearer", "Authorization: Bearer abc.def next", "Authorization: <redacted> next"},
                    RedactCase{"flagWithSpace", "--github-token ghp_1 --x", "--github-token <redacted> --x"},
                    RedactCase{"flagBeforeFlag", "--token --verbose", "--token --verbose"},
                    RedactCase{"plainWords", "the token expired", "the token expired"},
                    RedactCase{"otherKeys", "MODE=fast", "MODE=fast"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecretRedactionArgumentsTest, MasksFlagValuesInBothForms) {
  // The second "--secret" is followed by another flag, so nothing is taken as its value and
  // "--model" survives.
  EXPECT_EQ(acp::redactArguments({"--api-key=abc", "--secret", "s", "--secret", "--model", "m", "SECRET=x"}),
            (std::vector<std::string>{"--api-key=<redacted>", "--secret", "<redacted>", "--secret", "--model", "m",
                                      "SECRET=<redacted>"}));
}

}  // namespace
}  // namespace quorvex
