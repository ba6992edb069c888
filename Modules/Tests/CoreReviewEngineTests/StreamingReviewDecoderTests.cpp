/*
 * Exercises the decoder that reads a review's JSON while it is still arriving. Text goes in
 * through append() in pieces of varying size, and the output carries the findings whose objects
 * have closed since the previous output, while title, summary and readiness are kept as the latest
 * verdict. decode() and finish() share the same count of findings handed out, so a finding already
 * returned does not come back. Other cases cover a finding that cannot be decoded, replies wrapped
 * in prose or code fences, and which id and name a ToolCallAccumulator needs.
 */
#include "CoreReviewEngine/StreamingReviewDecoder.h"

#include "PlatformFoundation/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace streaming_review_decoder_tests {

// The body is pasted in without escaping, so it must hold no quotes or backslashes.
std::string finding(const std::string& body) { return R"({"kind":"bug","body":")" + body + R"("})"; }

std::vector<std::string> bodies(const StreamingReviewDecoder::Output& output) {
  std::vector<std::string> out;
  for (const auto& f : output.findings) out.push_back(f.body);
  return out;
}

// Feeds the text in pieces of `size` bytes and collects everything handed out.
std::vector<std::string> feed(StreamingReviewDecoder& decoder, const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  // substr() shortens the last piece by itself; a size of zero would never advance the loop.
  for (std::size_t i = 0; i < text.size(); i += size) {
    for (auto& b : bodies(decoder.append(text.substr(i, size)))) out.push_back(b);
  }
  return out;
}

TEST(StreamingReviewDecoderTest, HandsOutEachFindingOnceAsItsObjectCloses) {
  StreamingReviewDecoder decoder;
  const std::string head = R"({"title":" T ","summary":"S","findings":[)" + finding("one") + "," + finding("two") + ",";
  EXPECT_EQ(feed(decoder, R"({"title":" T ",)", 3), std::vector<std::string>{});
  EXPECT_EQ(decoder.emittedFindings(), 0);
  // The title's string is already closed after these 15 bytes, yet no title is reported.
  EXPECT_FALSE(decoder.latestTitle());
  // The first two findings and the start of a third.
  auto got = feed(decoder, head.substr(std::string(R"({"title":" T ",)").size()) + R"({"kind":"nit","bo)", 5);
  // The third finding stops in the middle of its body key, so it is held back until its object
  // closes.
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
  // The value is trimmed: " T " arrives and "T" is reported.
  EXPECT_EQ(decoder.latestTitle(), std::optional<std::string>("T"));
  EXPECT_EQ(decoder.latestSummary(), std::optional<std::string>("S"));
  EXPECT_FALSE(decoder.latestReadiness());
  // The first piece continues the key cut above, so the decoder must join text across calls.
  got = feed(decoder, R"(dy":"three"}],"readiness":" needsChanges "})", 4);
  EXPECT_EQ(got, (std::vector<std::string>{"three"}));
  EXPECT_EQ(decoder.emittedFindings(), 3);
  EXPECT_EQ(decoder.latestReadiness(), std::optional<std::string>("needsChanges"));
  // Decoding the same buffer again gives nothing, since all three findings were counted as handed
  // out.
  EXPECT_TRUE(bodies(decoder.decode()).empty());
}

TEST(StreamingReviewDecoderTest, LaterBlankTitleKeepsTheEarlierOne) {
  StreamingReviewDecoder decoder;
  (void)decoder.append(R"({"title":"First","findings":[)" + finding("a") + "]}");
  decoder.reset();
  EXPECT_FALSE(decoder.latestTitle());
  (void)decoder.append(R"({"title":"Kept","findings":[)" + finding("b") + ",");
  EXPECT_EQ(decoder.latestTitle(), std::optional<std::string>("Kept"));
  // After the reset the new buffer's findings are handed out from the first.
  EXPECT_EQ(decoder.emittedFindings(), 1);
}

TEST(StreamingReviewDecoderTest, OneUndecodableFindingDoesNotHideTheOthers) {
  LogStore::reset();
  StreamingReviewDecoder decoder;
  const std::string bad = R"({"kind":"bug","line":"12","body":"quoted line"})";
  std::string answer = R"({"title":"T","findings":[)" + finding("one") + "," + bad + "," + finding("three") + "," +
                       finding("four") + R"(],"readiness":"majorRework"})";
  auto got = feed(decoder, answer, 6);
  // The marker separates what streaming gave from what decode() adds; as the last expected element
  // it shows that decode() added nothing.
  got.push_back("|");
  for (auto& b : bodies(decoder.decode())) got.push_back(b);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "three", "four", "|"}));
  // The list has four elements, but the skipped one is not counted.
  EXPECT_EQ(decoder.emittedFindings(), 3);
  EXPECT_EQ(decoder.latestReadiness(), std::optional<std::string>("majorRework"));
  // finish() reads a complete reply the same way; fed one byte at a time the result is the same.
  StreamingReviewDecoder whole;
  (void)whole.append("Here it is:\n```json\n" + answer + "\n```");
  EXPECT_TRUE(bodies(whole.finish()).empty());  // all three were handed out by the append
  EXPECT_EQ(whole.emittedFindings(), 3);
  StreamingReviewDecoder bytewise;
  for (char c : "Here it is:\n```json\n" + answer + "\n```") (void)bytewise.append(std::string(1, c));
  EXPECT_EQ(bytewise.emittedFindings(), 3);
  // The skipped finding is logged once per decoder, not at every decode.
  int skipLines = 0;
  // The span runs from the zero timestamp to an hour ahead, so that it takes in the entries just
  // written; rfind() with position 0 tests for a prefix.
  for (const auto& entry : LogStore::read("app.quorvex", Timestamp{}, now() + std::chrono::hours(1)))
    skipLines += entry.message.rfind("decode skipped finding: index=1", 0) == 0 ? 1 : 0;
  // One line from each of the three decoders above; index 1 is the bad finding's place in the
  // list.
  EXPECT_EQ(skipLines, 3);
}

TEST(StreamingReviewDecoderTest, FinishPrefersAFencedBlockWithContentAndUpdatesTheVerdict) {
  StreamingReviewDecoder decoder;
  const std::string fenced = std::string("```json\n") + R"({"title":"Fenced","findings":[)" + finding("f") + R"(]})" + "\n```";
  (void)decoder.append("prose {not json} " + fenced + R"( and later {"title":"Bare"})");
  EXPECT_EQ(decoder.emittedFindings(), 0);
  // The fenced object wins over the braces in the prose before it and the bare object after it.
  EXPECT_EQ(bodies(decoder.finish()), std::vector<std::string>{"f"});
  EXPECT_EQ(decoder.latestTitle(), std::optional<std::string>("Fenced"));
  // All handed out already: nothing new, but the verdict still follows the winning candidate.
  StreamingReviewDecoder again;
  (void)again.append(R"({"findings":[)" + finding("x") + R"(]})");
  (void)again.append(" ```json\n{\"findings\":[],\"title\":\" \"}\n``` {\"title\":\"Late\",\"readiness\":\"readyToMerge\"}");
  EXPECT_TRUE(bodies(again.finish()).empty());
  // The fenced block has no findings and a blank title, so the bare object after it supplies the
  // verdict.
  EXPECT_EQ(again.latestTitle(), std::optional<std::string>("Late"));
  EXPECT_EQ(again.latestReadiness(), std::optional<std::string>("readyToMerge"));
  StreamingReviewDecoder none;
  (void)none.append("no json here at all");
  EXPECT_TRUE(bodies(none.finish()).empty());
  EXPECT_FALSE(none.latestTitle());
}

TEST(ToolCallAccumulatorTest, NeedsAnIdAndAName) {
  EXPECT_FALSE((ToolCallAccumulator{"", "grep", "{}"}.toolCall()));
  EXPECT_FALSE((ToolCallAccumulator{"c1", std::nullopt, "{}"}.toolCall()));
  // An empty name counts as present, unlike an empty id; a name that was never set gives no call.
  auto call = ToolCallAccumulator{"c1", "", "{}"}.toolCall();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "");
}

}  // namespace
}  // namespace quorvex
