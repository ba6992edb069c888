/*
 * Checks how a reply becomes a review envelope: JSON text is found in it, closed where the reply
 * broke off, and decoded into findings, a title, a summary and a readiness. Decoding is strict
 * about types and keeps values as written; the normalized accessors trim them afterwards. The
 * search for balanced braces is compared with a slower walk kept here as the reference. Repair
 * hands its result to the decoder, so it gives either a closed object or nothing.
 */
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"

#include "PlatformFoundation/TextUnits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvex {
namespace review_json_envelope_tests {

// --- Decoding ----------------------------------------------------------------------------------

TEST(RawFinding, DecodesAsWrittenWithTheTargetCodeFallback) {
  // Unknown keys are skipped, null reads as absent, and values keep their spaces and case.
  // targetCode wins over target_code, which is read when the first is null, as in the second
  // finding.
  const auto e = ReviewJSONEnvelope::decode(R"J({
    "title": " T ", "unknown": [1, {"x": 2}],
    "findings": [
      {"kind": "BUG", "path": "a.c", "line": 3, "severity": "warning", "title": null, "body": " b ",
       "impact": "i", "targetCode": "x()", "target_code": "ignored", "respondsTo": "F1", "extra": true},
      {"kind": "note", "body": "n", "targetCode": null, "target_code": "y()"},
      {"kind": "note", "body": "n", "line": 2.0}
    ]})J");
  ASSERT_TRUE(e.findings);
  ASSERT_EQ(e.findings->size(), 3U);
  const RawFinding& f = (*e.findings)[0];
  EXPECT_EQ(f.kind, "BUG");
  EXPECT_EQ(f.path, "a.c");
  EXPECT_EQ(f.line, 3);
  EXPECT_EQ(f.severity, "warning");
  EXPECT_EQ(f.title, std::nullopt);
  EXPECT_EQ(f.body, " b ");
  EXPECT_EQ(f.targetCode, "x()");
  EXPECT_EQ(f.respondsTo, "F1");
  EXPECT_TRUE(f.hasPathLineAndSeverity());
  EXPECT_EQ((*e.findings)[1].targetCode, "y()");
  EXPECT_EQ((*e.findings)[2].line, 2) << "a whole number written with a fraction reads as that integer";
  EXPECT_EQ(e.title, " T ");
  EXPECT_EQ(e.normalizedTitle(), "T");
}

struct FailureCase {
  const char* name;
  const char* json;
};

class EnvelopeDecodeFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(EnvelopeDecodeFailure, FailsTheWholeEnvelope) {
  EXPECT_THROW((void)ReviewJSONEnvelope::decode(GetParam().json), JsonError);
  EXPECT_FALSE(ReviewJSONEnvelope::decodeIfValid(GetParam().json));
}

// One bad finding is enough to fail the whole: missingBody throws although its first finding is
// sound. Types aren't converted, so "3" isn't a line and 5 isn't a title. A line must be a whole
// number, kind and body must be present, and a targetCode of the wrong type is an error rather
// than an absent value.
INSTANTIATE_TEST_SUITE_P(
    Codable, EnvelopeDecodeFailure,
    ::testing::Values(FailureCase{"quotedLine", R"({"findings":[{"kind":"a","body":"b","line":"3"}]})"},
                      FailureCase{"fractionalLine", R"({"findings":[{"kind":"a","body":"b","line":2.5}]})"},
                      FailureCase{"missingBody", R"({"findings":[{"kind":"a","body":"ok"},{"kind":"a"}]})"},
                      FailureCase{"missingKind", R"({"findings":[{"body":"b"}]})"},
                      FailureCase{"nullBody", R"({"findings":[{"kind":"a","body":null}]})"},
                      FailureCase{"numericTitle", R"({"title":5})"},
                      FailureCase{"findingsObject", R"({"findings":{"kind":"a","body":"b"}})"},
                      FailureCase{"wrongTargetCodeType", R"({"findings":[{"kind":"a","body":"b","targetCode":1}]})"},
                      FailureCase{"topLevelArray", R"([{"kind":"a","body":"b"}])"},
                      FailureCase{"notJson", "{title: 1}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawFinding, EncodesPresentFieldsUnderTheirKeys) {
  RawFinding f{.kind = "bug", .line = 4, .body = "b", .targetCode = "x"};
  // Absent fields are left out rather than written as null, and the target code goes out as
  // targetCode, the spelling that decoding prefers.
  EXPECT_EQ(writeJson(encodeJson(f)), R"({"kind":"bug","line":4,"body":"b","targetCode":"x"})");
  const RawFinding moved = RawFinding{.kind = "k", .body = "b"}.withAnchor("src/a.c", 9);
  EXPECT_EQ(moved.path, "src/a.c");
  EXPECT_EQ(moved.line, 9);
  EXPECT_EQ(moved.kind, "k");
  // Texts compare by canonical equivalence.
  EXPECT_EQ((RawFinding{.kind = "caf\u00E9", .body = "b"}), (RawFinding{.kind = "cafe\u0301", .body = "b"}));
  // Findings that compare equal must hash alike, so the hash has to treat the composed and the
  // decomposed é as the same text.
  EXPECT_EQ(std::hash<RawFinding>{}(RawFinding{.kind = "caf\u00E9", .body = "b"}),
            std::hash<RawFinding>{}(RawFinding{.kind = "cafe\u0301", .body = "b"}));
  EXPECT_NE((RawFinding{.kind = "k", .body = "b"}), (RawFinding{.kind = "k", .title = "", .body = "b"}));
}

TEST(ReviewJSONEnvelope, ContentNeedsFindingsATitleOrASummary) {
  // Readiness alone isn't content, nor is a blank title or an empty findings list; one finding or
  // a non-blank summary is enough.
  EXPECT_FALSE(ReviewJSONEnvelope::decode(R"({"readiness":"readyToMerge"})").hasContent());
  EXPECT_FALSE(ReviewJSONEnvelope::decode(R"({"title":" \n\t "})").hasContent());
  EXPECT_TRUE(ReviewJSONEnvelope::decode(R"({"findings":[],"summary":"s"})").hasContent());
  EXPECT_FALSE(ReviewJSONEnvelope::decode(R"({"findings":[]})").hasContent());
  EXPECT_TRUE(ReviewJSONEnvelope::decode(R"({"findings":[{"kind":"k","body":"b"}]})").hasContent());
  EXPECT_EQ(ReviewJSONEnvelope::decode(R"({"readiness":"  needsChanges\n"})").normalizedReadiness(), "needsChanges");
  // U+2003, the em space, is trimmed like ordinary white space, and a text left empty by trimming
  // reads as none.
  EXPECT_EQ(ReviewJSONEnvelope::decode(R"({"summary":"\u2003"})").normalizedSummary(), std::nullopt);
}

// --- Candidates ----------------------------------------------------------------------------------

struct CandidateCase {
  const char* name;
  std::string reply;
  std::vector<std::string> expected;
};

class CandidateTexts : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateTexts, AreTheLastFencedBlockThenTheLastBalancedObject) {
  EXPECT_EQ(ReviewJSONEnvelope::candidateJSONTexts(GetParam().reply), GetParam().expected);
}

// Up to two texts come back: the inside of the last closed fence, then the last balanced object
// anywhere in the reply. Equal texts aren't merged, which is why some cases list the same one
// twice. An unclosed fence is passed over for an earlier closed one, and the json tag matches in
// any case while a swift fence is ignored. emptyFence still yields its empty text. In
// nestedInUnclosed the outer brace never closes, so the object inside it is the one found.
INSTANTIATE_TEST_SUITE_P(
    Replies, CandidateTexts,
    ::testing::Values(
        CandidateCase{"proseThenFence", "Here you go.\n```json\n{\"title\":\"t\"}\n```\nThanks.",
                      {R"({"title":"t"})", R"({"title":"t"})"}},
        CandidateCase{"twoFences", "```json\n{\"a\":1}\n```\ntext\n```JSON\n{\"b\":2}\n```",
                      {R"({"b":2})", R"({"b":2})"}},
        CandidateCase{"capitalisedOpening", "```Json {\"c\":3} ```", {R"({"c":3})", R"({"c":3})"}},
        CandidateCase{"unclosedLastFence", "```json\n{\"a\":1}\n```\n```json\n{\"b\":",
                      {R"({"a":1})", R"({"a":1})"}},
        CandidateCase{"exampleAfterEnvelope", "{\"title\":\"t\",\"findings\":[]} and e.g. {\"kind\":\"x\"}",
                      {R"({"kind":"x"})"}},
        CandidateCase{"braceInString", R"(x {"body":"a } and \" { b"} y)", {R"({"body":"a } and \" { b"})"}},
        CandidateCase{"nestedInUnclosed", R"({"a": {"b": 1} )", {R"({"b": 1})"}},
        CandidateCase{"emptyFence", "```json\n```", {""}},
        CandidateCase{"otherLanguageFence", "```swift\nlet x = 1\n```", {}},
        CandidateCase{"nothing", "no json here", {}},
        CandidateCase{"braceGluedToAccent", "{\u0301\"a\":1}", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewJSONEnvelope, LastBalancedObjectOfEmptyTextIsNone) {
  EXPECT_EQ(ReviewJSONEnvelope::lastBalancedObject(""), std::nullopt);
  EXPECT_EQ(ReviewJSONEnvelope::lastBalancedObject("{{{"), std::nullopt);
  EXPECT_EQ(ReviewJSONEnvelope::lastBalancedObject("a{b}c{d}"), "{d}");
}

// The specified walk as first written: a scan from every "{" reached, restarted one character past
// its "{" when it runs off the end (quadratic for many unclosed "{"). The one-pass search must give
// the same object on every text.
std::vector<std::string> objectsByRescanning(std::string_view text) {
  // A mark counts only as a character of its own: a brace followed by a combining accent is a
  // different character and opens nothing.
  auto isMark = [&](std::size_t i, char mark) { return text[i] == mark && textunits::isStandaloneCharacter(text, i); };
  std::vector<std::string> found;
  std::size_t position = 0;
  while (position < text.size()) {
    if (!isMark(position, '{')) {
      position = textunits::nextScalarOffset(text, position);
      continue;
    }
    const std::size_t start = position;
    // The inner loop starts on the opening brace itself, which raises depth to 1, so a closing
    // brace never meets depth 0 here.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool closed = false;
    for (std::size_t i = start; i < text.size();) {
      const std::size_t next = textunits::nextScalarOffset(text, i);
      if (inString) {
        // A backslash shields just the one scalar after it, so an escaped quote stays inside the
        // string, while a quote after two backslashes ends it.
        if (escaped) {
          escaped = false;
        } else if (isMark(i, '\\')) {
          escaped = true;
        } else if (isMark(i, '"')) {
          inString = false;
        }
      } else if (isMark(i, '"')) {
        inString = true;
      } else if (isMark(i, '{')) {
        ++depth;
      } else if (isMark(i, '}')) {
        // At depth 1 this brace closes the object. The walk goes on after it, so objects nested
        // inside a closed one aren't listed: {a{b}c} gives one entry.
        if (depth == 1) {
          found.emplace_back(text.substr(start, next - start));
          position = next;
          closed = true;
          break;
        }
        --depth;
      }
      i = next;
    }
    // The opening brace is one byte, so this restarts just after it and drops the string state
    // too. In {"{b} the first scan stays in an open string to the end; the restart passes the
    // quote and finds {b}.
    if (!closed) position = start + 1;
  }
  return found;
}

std::optional<std::string> lastBalancedObjectByRescanning(std::string_view text) {
  auto found = objectsByRescanning(text);
  if (found.empty()) return std::nullopt;
  return found.back();
}

std::vector<std::string> balancedObjectTexts(std::string_view text) {
  std::vector<std::string> texts;
  for (const auto& [first, second] : ReviewJSONEnvelope::balancedObjects(text)) texts.emplace_back(text.substr(first, second - first));
  return texts;
}

TEST(ReviewJSONEnvelope, LastBalancedObjectMatchesTheRescanningWalkOnRandomTexts) {
  // Marks, marks glued to a combining accent, multi-byte text and invalid bytes.
  const std::vector<std::string> pieces = {"{", "{", "{", "}", "}", "}", "\"", "\"", "\\", "\\", "a", " ", ":",
                                           "[", "]", "{\u0301", "\u0301", "}\u200D", "\u00e9", "\xFF", "\xE2\x80", "\r\n"};
  // The fixed seed repeats the same texts on each run with the same library; another library may
  // produce others, since the standard leaves the distributions' algorithm open.
  std::mt19937 random(20'000);
  for (int round = 0; round < 30'000; ++round) {
    std::string text;
    const auto length = std::uniform_int_distribution<int>(0, 48)(random);
    for (int k = 0; k < length; ++k) text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    ASSERT_EQ(ReviewJSONEnvelope::lastBalancedObject(text), lastBalancedObjectByRescanning(text)) << ::testing::PrintToString(text);
    ASSERT_EQ(balancedObjectTexts(text), objectsByRescanning(text)) << ::testing::PrintToString(text);
  }
}

TEST(ReviewJSONEnvelope, BalancedObjectsAreEveryObjectOfTheWalkInOrder) {
  EXPECT_EQ(balancedObjectTexts(R"(like {"title": "..."} then {"a": {"b": 1}} and ```json {"c": "}"} ```)"),
            (std::vector<std::string>{R"({"title": "..."})", R"({"a": {"b": 1}})", R"({"c": "}"})"}));
  EXPECT_EQ(balancedObjectTexts(R"({ {"x": 1} {"y": 2} )"), (std::vector<std::string>{R"({"x": 1})", R"({"y": 2})"}))
      << "an unclosed brace is passed over";
  EXPECT_EQ(balancedObjectTexts("{a{b}c}"), (std::vector<std::string>{"{a{b}c}"})) << "an object closed around one";
}

TEST(ReviewJSONEnvelope, LastBalancedObjectAfterManyUnclosedBraces) {
  // The rescanning walk would take about 200 million steps here, 20,000 starts averaging 10,000
  // characters each, which is why the search has to manage in one pass.
  const std::string unclosed(20'000, '{');
  EXPECT_EQ(ReviewJSONEnvelope::lastBalancedObject(unclosed), std::nullopt);
  EXPECT_EQ(ReviewJSONEnvelope::lastBalancedObject(unclosed + R"({"a":"}"})" + unclosed), R"({"a":"}"})");
  // The only closing brace pairs with the nearest opening one, the last of the 20,000.
  EXPECT_EQ(ReviewJSONEnvelope::lastBalancedObject(unclosed + "}"), "{}");
  EXPECT_EQ(ReviewJSONEnvelope::lastBalancedObject(unclosed + "\"}"), std::nullopt) << "the \"}\" is in a string";
}

// --- Repair --------------------------------------------------------------------------------------

struct RepairCase {
  const char* name;
  std::string reply;
  std::optional<std::string> expected;
};

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, CutsBackToTheLastCompleteValueAndCloses) {
  EXPECT_EQ(ReviewJSONEnvelopeRepair::repair(GetParam().reply), GetParam().expected);
}

// Text before the first brace is dropped, and a complete object is returned unchanged. Otherwise
// the text is cut after the last closed object or array, and the brackets still open there are
// closed: cutInsideSecondFinding ends after the first finding's brace and gains ]}. Finished
// strings aren't such a place, so titleAndSummaryOnly gives nothing although both texts are
// complete. In fenceMarkInsideBodyShortens the backticks within the second body are taken for the
// closing fence, which loses that finding but leaves a valid envelope.
INSTANTIATE_TEST_SUITE_P(
    Answers, Repair,
    ::testing::Values(
        RepairCase{"complete", R"({"title":"t","findings":[]})", R"({"title":"t","findings":[]})"},
        RepairCase{"completeThenProse", "Sure: {\"a\":{\"b\":1}} done {", R"({"a":{"b":1}})"},
        RepairCase{"noBrace", "nothing yet", std::nullopt},
        RepairCase{"titleAndSummaryOnly", R"({"title":"t","summary":"s","findings":[{"kind":"a")", std::nullopt},
        RepairCase{"cutInsideSecondFinding",
                   R"({"title":"t","findings":[{"kind":"a","body":"b"},{"kind":"c","bo)",
                   R"({"title":"t","findings":[{"kind":"a","body":"b"}]})"},
        RepairCase{"cutInsideString", R"({"findings":[{"kind":"a","body":"x"}],"summary":"half wri)",
                   R"({"findings":[{"kind":"a","body":"x"}]})"},
        RepairCase{"cutAfterBackslash", R"({"findings":[{"kind":"a","body":"x"},{"body":"q\)",
                   R"({"findings":[{"kind":"a","body":"x"}]})"},
        RepairCase{"cutInsideFindingsArray", R"({"findings":[{"kind":"a","body":"x"}, )",
                   R"({"findings":[{"kind":"a","body":"x"}]})"},
        RepairCase{"bracesInStrings", R"({"findings":[{"kind":"}]","body":"\"{["}, {"k)",
                   R"({"findings":[{"kind":"}]","body":"\"{["}]})"},
        RepairCase{"fencedComplete", "```json\n{\"findings\":[]}\n```", R"({"findings":[]})"},
        RepairCase{"fencedCutAfterFinding", "```json\n{\"findings\":[{\"kind\":\"a\",\"body\":\"b\"},",
                   R"({"findings":[{"kind":"a","body":"b"}]})"},
        RepairCase{"fenceMarkInsideBodyShortens",
                   "```json\n{\"findings\":[{\"kind\":\"a\",\"body\":\"b\"},{\"kind\":\"c\",\"body\":\"see ```x\"},",
                   R"({"findings":[{"kind":"a","body":"b"}]})"},
        // The envelope that opens on the fence's own line keeps its first line: only the fence mark
        // and its info string go.
        RepairCase{"envelopeOnFenceLine",
                   "```json {\"title\":\"Envelope\",\"findings\":[\n{\"kind\":\"a\",\"title\":\"First\",\"body\":\"b\"},\n{\"kind\":\"c\"",
                   "{\"title\":\"Envelope\",\"findings\":[\n{\"kind\":\"a\",\"title\":\"First\",\"body\":\"b\"}]}"},
        RepairCase{"oneLineFenceWithoutClose", "```json {\"findings\":[{\"kind\":\"a\",\"body\":\"b\"},{",
                   R"({"findings":[{"kind":"a","body":"b"}]})"},
        RepairCase{"infoStringGluedToBrace", "```json{\"findings\":[{\"kind\":\"a\",\"body\":\"b\"}]}",
                   R"({"findings":[{"kind":"a","body":"b"}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewJSONEnvelopeRepair, EnvelopeOnTheFenceLineDecodesAsTheEnvelope) {
  // Dropping the whole first line would make the first finding the envelope (its title the review's).
  const std::string reply = "```json {\"title\":\"Review\",\"findings\":[\n  {\"kind\":\"bug\",\"title\":\"Leak\",\"body\":\"b\"},\n  {\"kind\":";
  const auto repaired = ReviewJSONEnvelopeRepair::repair(reply);
  ASSERT_TRUE(repaired);
  const auto envelope = ReviewJSONEnvelope::decode(*repaired);
  EXPECT_EQ(envelope.title, "Review");
  ASSERT_TRUE(envelope.findings);
  // The unfinished second finding is dropped whole; a partial one would lack its body and make the
  // decoding fail.
  ASSERT_EQ(envelope.findings->size(), 1U);
  EXPECT_EQ((*envelope.findings)[0].title, "Leak");
}

TEST(ReviewJSONEnvelopeRepair, StripsOnlyTheFenceMarkAndItsInfoString) {
  EXPECT_EQ(ReviewJSONEnvelopeRepair::stripCodeFence("  plain {x}  "), "plain {x}");
  // Text after the closing fence is dropped, a missing closing fence leaves the rest in place, and
  // two backticks don't open a fence.
  EXPECT_EQ(ReviewJSONEnvelopeRepair::stripCodeFence("```json\n{x}\n```\ntrailing"), "{x}");
  EXPECT_EQ(ReviewJSONEnvelopeRepair::stripCodeFence("```json {x}"), "{x}");
  EXPECT_EQ(ReviewJSONEnvelopeRepair::stripCodeFence("```\n{x}\n```"), "{x}");
  EXPECT_EQ(ReviewJSONEnvelopeRepair::stripCodeFence("``not a fence"), "``not a fence");
}

}  // namespace
}  // namespace quorvex
