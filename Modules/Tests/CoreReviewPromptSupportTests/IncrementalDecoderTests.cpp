/*
 * Holds a streaming envelope decoder to one rule: after each chunk its envelope equals what
 * repairing and decoding the text so far from scratch gives. AnswerGenerator builds a reply from a
 * seed and cuts it into random chunks, which the tests feed to a decoder and compare with
 * repairedAndDecoded, or with finalEnvelope of the complete reply. Fixed replies add cut-off and
 * malformed endings, and a last check makes sure that reset leaves nothing of the earlier text
 * behind.
 */
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeIncrementalDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvex {
namespace incremental_decoder_tests {

/// What the streaming decoder would get by repairing and decoding the whole text.
std::optional<ReviewJSONEnvelope> repairedAndDecoded(std::string_view text) {
  // A failed repair and a repaired text that does not decode both give nullopt, so a comparison
  // with the decoder cannot tell the two apart.
  const auto repaired = ReviewJSONEnvelopeRepair::repair(text);
  if (!repaired) return std::nullopt;
  return ReviewJSONEnvelope::decodeIfValid(*repaired);
}

/// Random answers in the shapes models write, with the irregularities the decoder must survive.
class AnswerGenerator {
 public:
  // The defaults switch every irregularity on. Turning one off also changes which random draws are
  // made, so the same seed then gives a different answer, not the same one minus the irregularity.
  struct Shape {
    bool nestedValuesInFindings = true;  // containers inside finding objects
    bool malformed = true;               // wrong types, syntax slips, scalar elements
    bool bracesInProse = true;           // "{" before the envelope
    bool gluedMarks = true;              // a combining mark right after a quote
    bool fenceMarksInStrings = true;     // "```" inside a finding body
  };

  // A seed reported by a failing test reproduces its answer on the same build. The standard leaves
  // the distribution's algorithm and the order of operands in a string sum open, so another
  // library or compiler may produce a different answer.
  AnswerGenerator(std::uint32_t seed, Shape shape) : random_(seed), shape_(shape) {}

  std::string answer() {
    std::string out;
    const int fence = pick(4);  // 0: none, 1: fence then line feed, 2: envelope on the fence's line, 3: bare fence
    if (chance(3)) out += shape_.bracesInProse && chance(3) ? "Example {not json} first.\n" : "Here is my review.\n\n";
    if (fence == 0 && chance(4)) out += "  \n";
    // The fence cases assign rather than append, so a fence replaces the opening prose, and prose
    // comes first only in unfenced answers.
    if (fence == 1) out = "```json\n";
    if (fence == 2) out = chance(2) ? "```json " : "```JSON\t";
    if (fence == 3) out = "```\n";
    out += envelope();
    if (fence != 0 && chance(4) != 0) out += "\n```";
    if (chance(3)) out += "\n\nThat is all.";
    return out;
  }

  /// Random chunk sizes from 1 to 24 bytes, cutting anywhere (inside characters too).
  std::vector<std::string> chunks(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
      // At least one byte is taken, so the loop always advances, and the minimum stops the last
      // chunk at the end of the text. Joined together, the chunks give back the text exactly.
      const std::size_t n = std::min<std::size_t>(1 + pick(24), text.size() - i);
      out.push_back(text.substr(i, n));
      i += n;
    }
    return out;
  }

 private:
  // The result runs from 0 to n - 1, so n must be at least 1; pick(6) indexes a table of six
  // entries.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int oneIn) { return pick(oneIn) == 0; }

  std::string ws() {
    // The empty string is listed twice, so two draws in six add no whitespace. The count passed to
    // pick must follow the size of this table.
    static const char* options[] = {"", "", " ", "\n  ", "\t", "\r\n"};
    return options[pick(6)];
  }

  std::string stringValue() {
    // The pieces are already escaped for JSON, so they can be joined between quotes as they are.
    // The one with brackets and braces checks that structure inside a string is ignored.
    static const std::vector<std::string> pieces{
        "plain",  "with space", R"(quote \" inside)", R"(back\\slash)", R"(line\nbreak)", "brace } ] { [",
        "caf\u00E9", "e\u0301t\u00E9", "\U0001F600 emoji", "\u2192 arrow", R"(\u00e9scaped)", "`tick`", ","};
    std::string s = "\"";
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
      if (i > 0) s += ' ';
      s += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
    }
    if (shape_.fenceMarksInStrings && chance(25)) s += " ```swift x";
    s += "\"";
    // The accent lands after the closing quote, outside the JSON string, but it forms one
    // character with that quote for code that reads by characters instead of bytes.
    if (shape_.gluedMarks && chance(40)) s += "\u0301";
    return s;
  }

  std::string member(const std::string& key, const std::string& value) { return "\"" + key + "\"" + ws() + ":" + ws() + value; }

  std::string nested(int depth) {
    // Containers can open at depths 0, 1 and 2, and depth 3 always yields a string or a number, so
    // the recursion ends after at most three nested levels.
    if (depth > 2 || chance(2)) return chance(2) ? stringValue() : std::to_string(pick(1000));
    if (chance(2)) return "[" + nested(depth + 1) + "," + ws() + nested(depth + 1) + "]";
    return "{" + member("n", nested(depth + 1)) + "}";
  }

  std::string finding() {
    std::vector<std::string> members;
    members.push_back(member("kind", chance(8) && shape_.malformed ? "7" : stringValue()));
    if (chance(2)) members.push_back(member("path", "\"src/a.c\""));
    if (chance(2)) members.push_back(member("line", shape_.malformed && chance(10) ? "\"3\"" : std::to_string(1 + pick(50))));
    if (chance(2)) members.push_back(member("severity", "\"warning\""));
    if (chance(2)) members.push_back(member("title", stringValue()));
    if (shape_.nestedValuesInFindings && chance(3)) members.push_back(member("extra", nested(0)));
    if (!(shape_.malformed && chance(12))) members.push_back(member("body", stringValue()));
    if (chance(2)) members.push_back(member(chance(2) ? "targetCode" : "target_code", stringValue()));
    if (chance(4)) members.push_back(member("respondsTo", "\"F1\""));
    // kind stays first because the shuffle starts at the second member; body can land before or
    // after the optional members.
    std::shuffle(members.begin() + 1, members.end(), random_);
    std::string out = "{" + ws();
    for (std::size_t i = 0; i < members.size(); ++i) {
      // A malformed answer sometimes has a space where the comma belongs, which breaks the finding
      // object between two members.
      if (i > 0) out += shape_.malformed && chance(60) ? " " : "," + ws();
      out += members[i];
    }
    return out + ws() + "}";
  }

  std::string envelope() {
    std::vector<std::string> members;
    if (chance(4) != 0) members.push_back(member("title", shape_.malformed && chance(20) ? "5" : stringValue()));
    if (chance(3) != 0) members.push_back(member("summary", stringValue()));
    if (chance(4) == 0) members.push_back(member("meta", nested(0)));
    std::string findings = "[" + ws();
    const int count = pick(6);
    for (int i = 0; i < count; ++i) {
      if (i > 0) findings += "," + ws();
      findings += shape_.malformed && chance(30) ? "42" : finding();
    }
    // The malformed variant closes the array with the wrong bracket, while the envelope's own
    // closing brace still follows.
    findings += ws() + (shape_.malformed && chance(40) ? "}" : "]");
    members.push_back(member("findings", findings));
    if (chance(2)) members.push_back(member("readiness", "\"needsChanges\""));
    if (chance(5) == 0) members.push_back(member("after", nested(0)));
    if (shape_.malformed) {
      // Duplicate keys: the last one wins, in the whole text and in its repairs.
      if (chance(8)) members.push_back(member("title", chance(3) ? "null" : stringValue()));
      if (chance(12)) members.push_back(member(chance(2) ? "findings" : "findi\\u006egs", "[" + finding() + "]"));
      // This title has the wrong type and comes before the others, so a later valid title has to
      // override it.
      if (chance(12)) members.insert(members.begin(), member("title", "5"));
    }
    std::string out = "{" + ws();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += "," + ws();
      out += members[i];
    }
    return out + ws() + "}";
  }

  std::mt19937 random_;
  Shape shape_;
};

TEST(ReviewJSONEnvelopeIncrementalDecoder, AgreesWithRepairingTheWholeTextAfterEveryChunk) {
  int decodedSomewhere = 0;
  for (std::uint32_t seed = 1; seed <= 250; ++seed) {
    AnswerGenerator generator(seed, {});
    const std::string answer = generator.answer();
    ReviewJSONEnvelopeIncrementalDecoder decoder;
    std::string sofar;
    for (const std::string& chunk : generator.chunks(answer)) {
      decoder.consume(chunk);
      sofar += chunk;
      // The expected value is rebuilt from the whole prefix after each chunk and shares no state
      // with the decoder, so an error carried over from an earlier chunk shows up here.
      const std::optional<ReviewJSONEnvelope> expected = repairedAndDecoded(sofar);
      ASSERT_EQ(decoder.envelope(), expected) << "seed " << seed << " after " << sofar.size() << " bytes of\n" << answer;
      if (expected) ++decodedSomewhere;
    }
    EXPECT_EQ(decoder.text(), answer);
  }
  // Two empty optionals compare equal, so without this floor the test would pass even if nothing
  // ever decoded.
  EXPECT_GT(decodedSomewhere, 1000) << "the generator should mostly produce decodable prefixes";
}

TEST(ReviewJSONEnvelopeIncrementalDecoder, AgreesOnCutOffReplies) {
  const std::vector<std::string> replies{
      "```json {\"title\":\"t\",\"findings\":[\n{\"kind\":\"a\",\"body\":\"b\"},\n{\"kind\":\"c\"",
      "{\"findings\":[{\"kind\":\"a\",\"body\":\"b\",\"extra\":{\"x\":[1]}",
      "{\"title\":\"t\",\"meta\":{\"a\":1},\"findings\":[",
      "```json\n{\"findings\":[{\"kind\":\"a\",\"body\":\"see ```x\"},{\"kind\":\"b\",\"body\":\"c\"}]}",
      "{\"findings\":[{\"kind\":\"a\",\"body\":\"b\"}, 5, {\"kind\":\"c\",\"body\":\"d\"}]}",
      "{\"findings\":[{\"kind\":\"a\",\"body\":\"b\"}\"x\"{\"kind\":\"c\",\"body\":\"d\"}]}",
      "{\"findings\":[{\"kind\":\"a\",\"body\":\"b\"\u0301}, {\"kind\":\"c\",\"body\":\"d\"}]}",
  };
  for (const std::string& reply : replies) {
    // Size 1 compares after every byte; the larger sizes make the decoder take several structural
    // bytes in one call.
    for (std::size_t size = 1; size <= 7; ++size) {
      ReviewJSONEnvelopeIncrementalDecoder decoder;
      for (std::size_t i = 0; i < reply.size(); i += size) {
        decoder.consume(std::string_view(reply).substr(i, size));
        // The last chunk may be shorter than size, so the prefix length is capped: for a reply of
        // 10 bytes in chunks of 4, the third step has i at 8 and compares 10 bytes, not 12.
        ASSERT_EQ(decoder.envelope(), repairedAndDecoded(reply.substr(0, std::min(reply.size(), i + size))))
            << reply << " in chunks of " << size << " up to " << i + size;
      }
    }
  }
}

TEST(ReviewJSONEnvelopeIncrementalDecoder, ResetStartsOver) {
  ReviewJSONEnvelopeIncrementalDecoder decoder;
  EXPECT_FALSE(decoder.consume(R"({"findings":[{"kind":"a","body":"unfinished)"));
  decoder.reset();
  EXPECT_TRUE(decoder.text().empty());
  // The finding is complete although its array and the envelope are still open, so consume reports
  // it. Bytes left over from before the reset would put this text inside the unfinished body
  // string.
  EXPECT_TRUE(decoder.consume(R"({"findings":[{"kind":"k","body":"b"})"));
  ASSERT_TRUE(decoder.envelope());
  ASSERT_EQ(decoder.envelope()->findings->size(), 1U);
  EXPECT_EQ((*decoder.envelope()->findings)[0].kind, "k");
}

/// The final decode of a complete reply: the first candidate that decodes with content.
std::optional<ReviewJSONEnvelope> finalEnvelope(std::string_view reply) {
  for (const std::string& candidate : ReviewJSONEnvelope::candidateJSONTexts(reply)) {
    auto envelope = ReviewJSONEnvelope::decodeIfValid(candidate);
    if (envelope && envelope->hasContent()) return envelope;
  }
  return std::nullopt;
}

TEST(StreamedHarvest, NeverReportsAFindingTheCompleteAnswerDoesNotHold) {
  // Answers in the shape the prompt asks for: one envelope, findings with text and number fields only,
  // optionally fenced and wrapped in prose without braces.
  const AnswerGenerator::Shape contract{.nestedValuesInFindings = false,
                                        .malformed = false,
                                        .bracesInProse = false,
                                        .gluedMarks = false,
                                        .fenceMarksInStrings = true};
  int harvested = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    AnswerGenerator generator(seed, contract);
    const std::string answer = generator.answer();
    const std::optional<ReviewJSONEnvelope> complete = finalEnvelope(answer);
    // If the complete reply does not decode, the list is empty and the size check below fails on
    // the first streamed finding.
    const std::vector<RawFinding> all =
        complete && complete->findings ? *complete->findings : std::vector<RawFinding>{};
    ReviewJSONEnvelopeIncrementalDecoder decoder;
    for (const std::string& chunk : generator.chunks(answer)) {
      if (!decoder.consume(chunk)) continue;
      const auto& envelope = decoder.envelope();
      if (!envelope || !envelope->findings) continue;
      // The streamed findings must be a prefix of the final list, equal and in the same order.
      // This check also keeps the index into all within range.
      ASSERT_LE(envelope->findings->size(), all.size()) << answer;
      for (std::size_t i = 0; i < envelope->findings->size(); ++i) {
        ASSERT_EQ((*envelope->findings)[i], all[i]) << "finding " << i << " of\n" << answer;
        // Earlier findings are counted again at each report: three findings arriving in three
        // separate chunks add 1 + 2 + 3 = 6.
        ++harvested;
      }
    }
  }
  EXPECT_GT(harvested, 300);
}

}  // namespace
}  // namespace quorvex
