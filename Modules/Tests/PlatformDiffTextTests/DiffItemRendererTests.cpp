// Item rendering: unified and split rows of one file with context around the hunk, comment rows after
// their lines (old side first), gutter markers, line indexes, bodies with highlight colours, clamped
// intra-line ranges and scroll targets.
#include "PlatformDiffText/DiffItemRenderer.h"

#include "DiffTextFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_item_renderer_tests {

using fixtures::describe;
using fixtures::fileOf;
using fixtures::finding;
using fixtures::hunkAt;
using fixtures::note;
using AnchorKey = DiffCommentInputs::AnchorKey;

// Renders one small file with DiffItemRenderer and compares the items as text, in unified and
// split mode, with and without comments. Scenario holds the diff, the head, the intra-line ranges
// and the comment inputs, and its render method passes them on, with null in place of the inputs
// when comments are off. Many tests rely on its exact line numbers and item positions, so a change
// to its hunk or comments shifts the expected rows, indexes and scroll targets together. The
// remaining tests cover highlighting, clamped ranges and odd diffs with inputs of their own.
struct Scenario {
  DiffFile file = fileOf({hunkAt(3, 3, {" c3", "-int x = 1;", "+int x = 2;", "+log(x);", " c5"})});
  std::vector<std::string> head{"h1", "h2", "c3", "int x = 2;", "log(x);", "c5", "h7"};
  IntraLineLookup lookup;
  DiffCommentInputs inputs;

  Scenario() {
    // Marks the "1" at character 8 of "int x = 1;". The rendered body starts with a two-character
    // prefix, so the expected rows show it as {10-11}.
    lookup.perHunk[0][1] = {{8, 9}};
    lookup.perHunk[0][2] = {{8, 9}};
    inputs.runtimeKey = DiffCommentsRuntimeKey{Uuid::random()};
    inputs.filePath = "src/main.cpp";
    // AI comments are keyed by new line number alone and therefore show on the new side.
    inputs.aiCommentsByNewLine[4] = {finding(4, CommentSeverity::warning)};
    inputs.userCommentsByAnchor[AnchorKey{4, DiffSide::old}] = {note(4, DiffSide::old)};
    inputs.userCommentsByAnchor[AnchorKey{3, DiffSide::old}] = {note(3, DiffSide::old)};
    inputs.userCommentsByAnchor[AnchorKey{6, DiffSide::new_}] = {note(6, DiffSide::new_)};
    // Markers are a set of their own, not derived from the comments: old 4 and new 6 have notes
    // but no marker, and their rows carry no "*".
    inputs.markerAnchors = {AnchorKey{4, DiffSide::new_}, AnchorKey{3, DiffSide::old}};
  }

  DiffRenderedItems render(DiffRenderMode mode, bool withComments) const {
    return DiffItemRenderer::render(file, head, &lookup, {}, withComments ? &inputs : nullptr, mode);
  }
};

struct RenderCase {
  const char* name;
  DiffRenderMode mode;
  std::vector<std::string> rows;
};

class DiffItemRendererTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(DiffItemRendererTest, RowsWithComments) {
  const auto& c = GetParam();
  const Scenario scenario;
  const auto rendered = scenario.render(c.mode, true);
  EXPECT_EQ(describe(rendered.items), c.rows);
  EXPECT_EQ(rendered.markerAnchors, scenario.inputs.markerAnchors);
}

// Without comment inputs the same rows appear, minus the comment rows and every gutter marker; the
// rows stay anchorable.
TEST_P(DiffItemRendererTest, RowsWithoutComments) {
  const auto& c = GetParam();
  std::vector<std::string> expected;
  for (std::string row : c.rows) {
    // In the described rows "#" starts a comment row and "*" is the gutter marker. Neither occurs
    // in the code text, so removing them leaves exactly the rows expected without comments.
    if (row.starts_with('#')) continue;
    row.erase(std::remove(row.begin(), row.end(), '*'), row.end());
    expected.push_back(row);
  }
  const auto rendered = Scenario().render(c.mode, false);
  EXPECT_EQ(describe(rendered.items), expected);
  EXPECT_TRUE(rendered.markerAnchors.empty());
}

// A pair in split mode takes the index of its added line, (0,2), and the empty side facing an
// unpaired line is a context side without numbers or text. After the hunk the line index starts
// again, so "h7" is (-1,0) just like "h1".
INSTANTIATE_TEST_SUITE_P(
    Modes, DiffItemRendererTest,
    ::testing::Values(
        // Unified: the user note on the old side of context line 3 has no row (context rows only have a
        // right side), and neither does its marker.
        RenderCase{"Unified",
                   DiffRenderMode::unified,
                   {"(-1,0) L- R[c 1/1 \"  h1\"^]", "(-1,1) L- R[c 2/2 \"  h2\"^]", "(0,0) L- R[c 3/3 \"  c3\"^]",
                    "(0,1) L[r 4/- \"- int x = 1;\"{10-11}^] R-", "#4 old ai=0 user=1",
                    "(0,2) L- R[a -/4 \"+ int x = 2;\"{10-11}^*]", "#4 new ai=1 user=0",
                    "(0,3) L- R[a -/5 \"+ log(x);\"^]", "(0,4) L- R[c 5/6 \"  c5\"^]", "#6 new ai=0 user=1",
                    "(-1,0) L- R[c 6/7 \"  h7\"^]"}},
        // Split: a line with threads on both sides is followed by two comment rows, old first; the added
        // line without a partner faces an empty side.
        RenderCase{"Split",
                   DiffRenderMode::split,
                   {"(-1,0) L[c 1/1 \"  h1\"^] R[c 1/1 \"  h1\"^]", "(-1,1) L[c 2/2 \"  h2\"^] R[c 2/2 \"  h2\"^]",
                    "(0,0) L[c 3/3 \"  c3\"^*] R[c 3/3 \"  c3\"^]", "#3 old ai=0 user=1",
                    "(0,2) L[r 4/- \"- int x = 1;\"{10-11}^] R[a -/4 \"+ int x = 2;\"{10-11}^*]",
                    "#4 old ai=0 user=1", "#4 new ai=1 user=0", "(0,3) L[c -/- \"\"] R[a -/5 \"+ log(x);\"^]",
                    "(0,4) L[c 5/6 \"  c5\"^] R[c 5/6 \"  c5\"^]", "#6 new ai=0 user=1",
                    "(-1,0) L[c 6/7 \"  h7\"^] R[c 6/7 \"  h7\"^]"}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(DiffItemRendererTest, IndexesPointAtAlignmentRows) {
  const Scenario scenario;
  const auto unified = scenario.render(DiffRenderMode::unified, true);
  EXPECT_EQ(unified.itemIndexByNewLine, (std::unordered_map<std::int64_t, std::int64_t>{
                                            {1, 0}, {2, 1}, {3, 2}, {4, 5}, {5, 7}, {6, 8}, {7, 10}}));
  EXPECT_EQ(unified.itemIndexByOldLine,
            (std::unordered_map<std::int64_t, std::int64_t>{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 8}, {6, 10}}));
  const auto split = scenario.render(DiffRenderMode::split, true);
  EXPECT_EQ(split.itemIndexByNewLine, (std::unordered_map<std::int64_t, std::int64_t>{
                                          {1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 7}, {6, 8}, {7, 10}}));
  EXPECT_EQ(split.itemIndexByOldLine,
            (std::unordered_map<std::int64_t, std::int64_t>{{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 8}, {6, 10}}));
}

TEST(DiffItemRendererTest, ALineNumberMapsToItsFirstRow) {
  // Two hunks that both claim new line 2 (as a malformed diff may): the index keeps the first.
  const auto file = fileOf({hunkAt(1, 1, {" a", " b"}), hunkAt(2, 2, {" b"})});
  // With an empty head there are no filler rows, so the items are exactly the three hunk lines and
  // the second "b" would be item 2.
  const auto rendered = DiffItemRenderer::render(file, {}, nullptr, {}, nullptr, DiffRenderMode::unified);
  EXPECT_EQ(rendered.itemIndexByNewLine.at(2), 1);
}

struct TargetCase {
  const char* name;
  DiffRenderMode mode;
  std::int64_t line;
  DiffSide side;
  // No value when the line is not shown at all.
  std::optional<DiffItemScrollTarget> target;
};

class DiffScrollTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DiffScrollTargetTest, Target) {
  const auto& c = GetParam();
  const auto rendered = Scenario().render(c.mode, true);
  EXPECT_EQ(rendered.scrollTarget(c.line, c.side), c.target);
  EXPECT_EQ(rendered.itemIndex(c.line, c.side),
            c.target ? std::optional<std::int64_t>(c.target->itemIndex) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DiffScrollTargetTest,
    ::testing::Values(
        TargetCase{"CommentRowAtTop", DiffRenderMode::unified, 4, DiffSide::new_, DiffItemScrollTarget{6, DiffScrollAnchor::top}},
        TargetCase{"OldSideCommentRow", DiffRenderMode::unified, 4, DiffSide::old, DiffItemScrollTarget{4, DiffScrollAnchor::top}},
        TargetCase{"LineWithoutCommentCentred", DiffRenderMode::unified, 5, DiffSide::new_,
                   DiffItemScrollTarget{7, DiffScrollAnchor::center}},
        // The new-side comment of line 3 does not exist; the old-side one is not matched.
        TargetCase{"OtherSideNotMatched", DiffRenderMode::split, 3, DiffSide::new_,
                   DiffItemScrollTarget{2, DiffScrollAnchor::center}},
        TargetCase{"SplitOldSideComment", DiffRenderMode::split, 3, DiffSide::old, DiffItemScrollTarget{3, DiffScrollAnchor::top}},
        TargetCase{"LineNotShown", DiffRenderMode::unified, 99, DiffSide::new_, std::nullopt}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST(DiffItemRendererTest, EmptyIsSharedAndEmpty) {
  // Comparing addresses shows that every call returns the same object and not an equal copy.
  EXPECT_EQ(&DiffRenderedItems::empty(), &DiffRenderedItems::empty());
  EXPECT_TRUE(DiffRenderedItems::empty().items.empty());
  EXPECT_FALSE(DiffRenderedItems::empty().scrollTarget(1, DiffSide::new_));
}

TEST(DiffItemRendererTest, DeletedFileHasNoContextRows) {
  const auto file = fileOf({hunkAt(1, 0, {"-a", "-b"})});
  // A new start of 0 means that no new side exists, so the head line "x" must not appear as
  // context.
  const auto rendered = DiffItemRenderer::render(file, {"x"}, nullptr, {}, nullptr, DiffRenderMode::unified);
  EXPECT_EQ(describe(rendered.items),
            (std::vector<std::string>{"(0,0) L[r 1/- \"- a\"^] R-", "(0,1) L[r 2/- \"- b\"^] R-"}));
}

TEST(DiffItemRendererTest, HighlightedLinesColourContextAndAddedBodiesOnly) {
  const HighlightColor red{1, 0, 0, 1};
  AttributedText coloured("int x = 2;");
  coloured.setHighlightForegroundColor(0, 3, red);
  AttributedText context("c3");
  context.setHighlightForegroundColor(1, 1, red);
  // Keyed by new line number. Entry 4 belongs to the added line, but the removed line is number 4
  // on the old side, so a lookup that ignored the side would colour it as well.
  const HighlightedLineMap syntax{{3, context}, {4, coloured}};
  const Scenario scenario;
  const auto rendered =
      DiffItemRenderer::render(scenario.file, scenario.head, nullptr, syntax, nullptr, DiffRenderMode::unified);
  AttributedText expectedAdded("+ int x = 2;");
  // The arguments are start and length: the colour on characters 0-2 of the line moves by the
  // two-character prefix and keeps its length of 3.
  expectedAdded.setHighlightForegroundColor(2, 3, red);
  // Rendered without comment inputs, so no comment rows shift the items: 2 is "c3", 3 the removed
  // line and 4 the added one.
  EXPECT_EQ(alignmentRow(rendered.items[4])->right->body, expectedAdded);
  AttributedText expectedContext("  c3");
  expectedContext.setHighlightForegroundColor(3, 1, red);
  EXPECT_EQ(alignmentRow(rendered.items[2])->right->body, expectedContext);
  // Removed lines are never highlighted, whatever their numbers.
  EXPECT_EQ(alignmentRow(rendered.items[3])->left->body, AttributedText("- int x = 1;"));
  // The prefix carries no attributes.
  EXPECT_FALSE(expectedAdded.runs().front().highlightForegroundColor);
}

TEST(DiffItemRendererTest, ALineWhoseNumberHoldsAnotherTextKeepsItsOwnText) {
  // A last line without a line feed is followed by the end-of-file marker, a context line with its number.
  const std::string marker = "\n\\ No newline at end of file";
  // Both lines carry new line number 1 and no old number, so a highlight looked up by number alone
  // would replace the marker's text with "let a = 1;".
  std::vector<DiffLine> lines{DiffLine(DiffLine::Kind::added, "let a = 1;", std::nullopt, 1),
                              DiffLine(DiffLine::Kind::context, marker, std::nullopt, 1)};
  const DiffFile file(std::string("src/main.cpp"), std::nullopt, std::vector<Hunk>{Hunk(0, 1, std::move(lines))},
                      DiffFile::Status::added, false);
  AttributedText highlighted("let a = 1;");
  highlighted.setHighlightForegroundColor(0, 3, HighlightColor{1, 0, 0, 1});
  const HighlightedLineMap syntax{{1, highlighted}};
  AttributedText expectedAdded("+ let a = 1;");
  expectedAdded.setHighlightForegroundColor(2, 3, HighlightColor{1, 0, 0, 1});
  for (const DiffRenderMode mode : {DiffRenderMode::unified, DiffRenderMode::split}) {
    SCOPED_TRACE(mode == DiffRenderMode::split ? "split" : "unified");
    const auto rendered = DiffItemRenderer::render(file, {"let a = 1;"}, nullptr, syntax, nullptr, mode);
    ASSERT_EQ(rendered.items.size(), 2U);
    EXPECT_EQ(alignmentRow(rendered.items[0])->right->body, expectedAdded);
    EXPECT_EQ(alignmentRow(rendered.items[1])->right->body, AttributedText("  " + marker));
  }
}

struct RangeCase {
  const char* name;
  std::string text;
  std::vector<CharacterRange> ranges;
  // Ranges as they apply to the body, moved by 2 for the prefix.
  std::vector<CharacterRange> body;
};

class DiffBodyRangesTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DiffBodyRangesTest, ClampedAndShifted) {
  const auto& c = GetParam();
  EXPECT_EQ(DiffItemRenderer::bodyRanges(c.text, c.ranges), c.body);
}

// Ranges are cut to the text first and then moved: {4, 100} on six characters becomes {4, 6}, then
// {6, 8}. A range whose end is not above its start is dropped, and the rest keep their order
// without sorting. In the last case the text is two characters long but three code points and four
// bytes; counting either of those would end the range at 5 or 6 instead of 4.
INSTANTIATE_TEST_SUITE_P(
    Ranges, DiffBodyRangesTest,
    ::testing::Values(RangeCase{"Inside", "abcdef", {{1, 3}}, {{3, 5}}},
                      RangeCase{"PastTheEndIsCut", "abcdef", {{4, 100}}, {{6, 8}}},
                      RangeCase{"WhollyOutsideIsDropped", "abc", {{5, 9}}, {}},
                      RangeCase{"NegativeStartsAtTheFirstCharacter", "abc", {{-4, 2}}, {{2, 4}}},
                      RangeCase{"EmptyIsDropped", "abc", {{2, 2}, {3, 1}}, {}},
                      RangeCase{"OrderKept", "abcdef", {{4, 5}, {0, 1}}, {{6, 7}, {2, 3}}},
                      // Characters are grapheme clusters: "e" + combining acute is one.
                      RangeCase{"CountsCharacters", "e\xCC\x81x", {{0, 5}}, {{2, 4}}}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(DiffItemRendererTest, EqualInputsGiveEqualResults) {
  const Scenario scenario;
  // Both renders use one Scenario, because its runtime key is random and a second Scenario would
  // bring different inputs.
  EXPECT_EQ(scenario.render(DiffRenderMode::split, true), scenario.render(DiffRenderMode::split, true));
  EXPECT_NE(scenario.render(DiffRenderMode::split, true), scenario.render(DiffRenderMode::unified, true));
}

}  // namespace
}  // namespace quorvex
