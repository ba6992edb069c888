// A review's title, summary and readiness are cut to their limits on every way an answer is read: the
// exact stream decode, the decode that skips a bad finding, the recovery at the end of a pass, and an
// agent's reply.
#include "CoreReviewEngine/AgentFindingsExtractor.h"
#include "CoreReviewEngine/StreamingReviewDecoder.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvex {
namespace answer_text_caps_tests {

struct Read {
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> readiness;
};

struct CapCase {
  const char* name;
  std::function<Read(const std::string& envelopeJSON)> read;

  friend void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }
};

// Each field repeats its own letter, so a value read into the wrong field fails the comparison.
const std::string kTitle(300, 't');
const std::string kSummary(25000, 's');
const std::string kReadiness(150, 'r');

// Joins the texts without escaping, which works because they are plain letters. The findings are
// inserted as raw JSON.
std::string envelope(const std::string& findings) {
  return "{\"title\": \"" + kTitle + "\", \"summary\": \"" + kSummary + "\", \"readiness\": \"" + kReadiness +
         "\", \"findings\": " + findings + "}";
}

// The results of append, decode and finish are discarded; the texts are read from the decoder's
// latest values afterwards. The flag picks the end-of-pass path instead of a decode in mid-stream.
Read streamed(const std::string& json, bool finish) {
  StreamingReviewDecoder decoder;
  (void)decoder.append(json);
  (void)(finish ? decoder.finish() : decoder.decode());
  return {decoder.latestTitle(), decoder.latestSummary(), decoder.latestReadiness()};
}

class AnswerTextCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(AnswerTextCapTest, CutsTitleSummaryAndReadinessToTheirLimits) {
  // The second list holds a finding whose kind is a number. A bad finding must not cost the answer
  // its title, summary or readiness, nor let them past the limits.
  for (const std::string& findings : {std::string("[]"), std::string(R"([{"kind": 5, "body": "bad"}])")}) {
    SCOPED_TRACE(findings);
    const Read read = GetParam().read(envelope(findings));
    // The expected text comes from capAnswerText, so the reading paths have to cut exactly as it
    // does; readiness uses the label limit.
    EXPECT_EQ(read.title, capAnswerText(kTitle, "title", ReviewAnswerTextLimit::title));
    EXPECT_EQ(read.summary, capAnswerText(kSummary, "summary", ReviewAnswerTextLimit::summary));
    EXPECT_EQ(read.readiness, capAnswerText(kReadiness, "readiness", ReviewAnswerTextLimit::label));
  }
}

// The last two paths put prose around the JSON: a line before it for the decoder, and a sentence
// plus a fenced block for the agent's reply.
INSTANTIATE_TEST_SUITE_P(
    Paths, AnswerTextCapTest,
    ::testing::Values(CapCase{"Stream", [](const std::string& json) { return streamed(json, false); }},
                      CapCase{"RecoveryAfterProse",
                              [](const std::string& json) { return streamed("Here is my review:\n" + json, true); }},
                      CapCase{"AgentReply",
                              [](const std::string& json) {
                                const auto decoded =
                                    AgentFindingsExtractor::decodeEnvelope("Done.\n```json\n" + json + "\n```");
                                return Read{decoded.title, decoded.summary, decoded.readiness};
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace answer_text_caps_tests
}  // namespace quorvex
