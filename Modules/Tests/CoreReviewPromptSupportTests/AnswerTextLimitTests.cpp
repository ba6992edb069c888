// A model's texts are kept to their limits wherever its answer is decoded: the complete answer,
// the answer while it streams (findings harvested as they close, the members before and after the
// findings list) and each text of a finding, an annotation or the review.
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeIncrementalDecoder.h"

#include "PlatformFoundation/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvex {
namespace answer_text_limit_tests {

// The order matters: caseName() uses these values as indexes into its table of suffixes.
enum class Where { finding, envelopeBeforeFindings, envelopeAfterFindings };

// One text member of the answer: where answerWith() writes it, the limit it is held to, and how to
// read it back from a decoded envelope.
struct LongText {
  const char* key;        // as written in the answer
  const char* shownKey;   // as the note names it
  std::size_t limit;
  Where where;
  std::function<std::optional<std::string>(const ReviewJSONEnvelope&)> read;
};

// Reads the first finding, the one that carries the long text; answerWith() adds a short second
// one after it. value() and at() throw if there are no findings, so the test fails with an
// exception instead of reading past the list.
const RawFinding& onlyFinding(const ReviewJSONEnvelope& e) { return e.findings.value().at(0); }

/// `count` characters, two bytes each, so a limit counted in bytes would show.
std::string characters(std::size_t count) {
  std::string out;
  // Every tenth character is a one-byte space, so ten characters take 9 * 2 + 1 = 19 bytes.
  for (std::size_t i = 0; i < count; ++i) out += i % 10 == 9 ? " " : "\xC3\xA9";
  return out;
}

std::string answerWith(const LongText& c, const std::string& text) {
  // The value goes through the JSON writer, while the key is pasted in as it stands and must need
  // no escaping.
  const std::string member = "\"" + std::string(c.key) + "\": " + writeJson(Json(text));
  std::string finding = "{\"kind\": \"bug\", \"body\": \"b\"";
  if (c.where == Where::finding) finding += ", " + member;
  finding += "}";
  std::string out = "Here it is.\n```json\n{";
  if (c.where == Where::envelopeBeforeFindings) out += member + ", ";
  // The second finding keeps the list open after the first one closes, which gives the streaming
  // decoder a state to report between the two.
  out += "\"findings\": [" + finding + ", {\"kind\": \"nit\", \"body\": \"second\"}]";
  if (c.where == Where::envelopeAfterFindings) out += ", " + member;
  out += "}\n```\n";
  return out;
}

/// The envelope each path of decoding gives for the answer: whole, and while it streams in chunks
/// (at the report after the first finding closed, and at the end).
std::vector<std::pair<std::string, std::optional<ReviewJSONEnvelope>>> decodedEnvelopes(const std::string& answer) {
  std::vector<std::pair<std::string, std::optional<ReviewJSONEnvelope>>> out;
  const auto candidates = ReviewJSONEnvelope::candidateJSONTexts(answer);
  // The answer has one fenced object, so the first candidate is the one to decode. Without a
  // candidate the envelope stays empty and the has_value() check in the tests fails.
  out.emplace_back("complete answer", candidates.empty() ? std::nullopt : ReviewJSONEnvelope::decodeIfValid(candidates[0]));
  ReviewJSONEnvelopeIncrementalDecoder decoder;
  bool sawFirst = false;
  // Pieces of seven bytes also cut two-byte characters and escape sequences in half, so the
  // decoder has to carry the remainder over to the next call.
  for (std::size_t i = 0; i < answer.size(); i += 7) {
    // A false result means this piece gave nothing new to look at.
    if (!decoder.consume(std::string_view(answer).substr(i, 7))) continue;
    const auto& envelope = decoder.envelope();
    if (!sawFirst && envelope && envelope->findings && !envelope->findings->empty()) {
      sawFirst = true;
      // The pair holds a copy, so later pieces do not change the envelope recorded at this moment.
      out.emplace_back("streaming, first finding", envelope);
    }
  }
  out.emplace_back("streaming, at the end", decoder.envelope());
  return out;
}

std::string caseName(const LongText& c) {
  // Indexed by the numeric value of Where; a new place needs its suffix at the same position.
  static const char* const where[] = {"InAFinding", "BeforeTheFindings", "AfterTheFindings"};
  std::string name = c.key;
  // googletest asks for test names without underscores. target_code becomes targetcode, which
  // still differs from targetCode by its case, so the two names do not clash.
  std::erase(name, '_');
  return name + where[static_cast<int>(c.where)];
}

class AnswerTextLimit : public testing::TestWithParam<LongText> {};

TEST_P(AnswerTextLimit, ALongerTextIsCutToTheLimitWithANoteOnEveryPath) {
  const LongText& c = GetParam();
  // One character over the limit is the smallest text that has to be cut.
  const std::string original = characters(c.limit + 1);
  const std::string note = "(The model's " + std::string(c.shownKey) + " is longer than " + std::to_string(c.limit) +
                           " characters; the rest of it is left out.)";
  for (const auto& [path, envelope] : decodedEnvelopes(answerWith(c, original))) {
    SCOPED_TRACE(path);
    // The report after the first finding comes before members after the findings list are read.
    if (c.where == Where::envelopeAfterFindings && path == "streaming, first finding") continue;
    ASSERT_TRUE(envelope.has_value());
    const std::optional<std::string> text = c.read(*envelope);
    ASSERT_TRUE(text.has_value());
    // The ellipsis and the note count towards the limit, so more of the model's text is dropped
    // than the single character in excess.
    EXPECT_EQ(text::scalarCount(*text), c.limit);
    // The first 16 bytes are eight whole two-byte characters, so the comparison does not end
    // inside one.
    EXPECT_EQ(text->substr(0, 16), original.substr(0, 16));
    // The bytes E2 80 A6 are the ellipsis in UTF-8. Limits at or above that of a body put the note
    // in a paragraph of its own, while shorter ones keep it on the same line.
    EXPECT_TRUE(text->ends_with("\xE2\x80\xA6" + std::string(c.limit >= ReviewAnswerTextLimit::body ? "\n\n" : " ") +
                                note))
        << text->substr(text->size() - std::min<std::size_t>(text->size(), 200));
    // Holds because the cut text has exactly the limit's length; a result longer than that would
    // be cut once more and lose part of its note.
    EXPECT_EQ(capAnswerText(*text, c.shownKey, c.limit), *text) << "a cut text is not cut again";
  }
}

TEST_P(AnswerTextLimit, ATextOfTheLimitIsKeptAsWritten) {
  const LongText& c = GetParam();
  // Exactly at the limit nothing may change. With the test above, this pins the boundary to a
  // single character.
  const std::string original = characters(c.limit);
  for (const auto& [path, envelope] : decodedEnvelopes(answerWith(c, original))) {
    SCOPED_TRACE(path);
    if (c.where == Where::envelopeAfterFindings && path == "streaming, first finding") continue;
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(c.read(*envelope), original);
  }
}

// Both targetCode and target_code are read into the same field, and the note names it targetCode
// for either spelling. Title, summary and readiness appear both before and after the findings,
// since the streaming decoder reaches them at different times; the suffix from caseName() keeps
// those test names apart.
INSTANTIATE_TEST_SUITE_P(
    Texts, AnswerTextLimit,
    ::testing::Values(
        LongText{"kind", "kind", ReviewAnswerTextLimit::label, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return std::optional(onlyFinding(e).kind); }},
        LongText{"path", "path", ReviewAnswerTextLimit::path, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return onlyFinding(e).path; }},
        LongText{"severity", "severity", ReviewAnswerTextLimit::label, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return onlyFinding(e).severity; }},
        LongText{"section", "section", ReviewAnswerTextLimit::section, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return onlyFinding(e).section; }},
        LongText{"title", "title", ReviewAnswerTextLimit::title, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return onlyFinding(e).title; }},
        LongText{"body", "body", ReviewAnswerTextLimit::body, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return std::optional(onlyFinding(e).body); }},
        LongText{"impact", "impact", ReviewAnswerTextLimit::impact, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return onlyFinding(e).impact; }},
        LongText{"targetCode", "targetCode", ReviewAnswerTextLimit::targetCode, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return onlyFinding(e).targetCode; }},
        LongText{"target_code", "targetCode", ReviewAnswerTextLimit::targetCode, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return onlyFinding(e).targetCode; }},
        LongText{"respondsTo", "respondsTo", ReviewAnswerTextLimit::label, Where::finding,
                 [](const ReviewJSONEnvelope& e) { return onlyFinding(e).respondsTo; }},
        LongText{"title", "title", ReviewAnswerTextLimit::title, Where::envelopeBeforeFindings,
                 [](const ReviewJSONEnvelope& e) { return e.title; }},
        LongText{"summary", "summary", ReviewAnswerTextLimit::summary, Where::envelopeBeforeFindings,
                 [](const ReviewJSONEnvelope& e) { return e.summary; }},
        LongText{"readiness", "readiness", ReviewAnswerTextLimit::label, Where::envelopeBeforeFindings,
                 [](const ReviewJSONEnvelope& e) { return e.readiness; }},
        LongText{"title", "title", ReviewAnswerTextLimit::title, Where::envelopeAfterFindings,
                 [](const ReviewJSONEnvelope& e) { return e.title; }},
        LongText{"summary", "summary", ReviewAnswerTextLimit::summary, Where::envelopeAfterFindings,
                 [](const ReviewJSONEnvelope& e) { return e.summary; }},
        LongText{"readiness", "readiness", ReviewAnswerTextLimit::label, Where::envelopeAfterFindings,
                 [](const ReviewJSONEnvelope& e) { return e.readiness; }}),
    [](const auto& info) { return caseName(info.param); });

}  // namespace answer_text_limit_tests
}  // namespace quorvex
