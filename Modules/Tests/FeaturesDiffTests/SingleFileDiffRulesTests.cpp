#include "FeaturesDiff/SingleFileDiffRules.h"

#include "FeaturesDiffTests/DiffViewFixtures.h"
#include "PlatformDiffText/DiffItemRenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvex {
namespace single_file_diff_rules_tests {

using namespace fixtures;
using Selection = DiffCommentsController::LineSelection;

TEST(DiffViewModeNames, StoredNamesReadBackAndOtherTextsReadAsNone) {
  EXPECT_EQ(diffViewModeName(DiffViewMode::unified), "unified");
  EXPECT_EQ(diffViewModeName(DiffViewMode::sideBySide), "sideBySide");
  EXPECT_EQ(diffViewModeNamed("unified"), DiffViewMode::unified);
  EXPECT_EQ(diffViewModeNamed("sideBySide"), DiffViewMode::sideBySide);
  for (const char* other : {"split", "Unified", "", "side by side"}) EXPECT_EQ(diffViewModeNamed(other), std::nullopt) << other;
  EXPECT_EQ(renderMode(DiffViewMode::sideBySide), DiffRenderMode::split);
  EXPECT_EQ(renderMode(DiffViewMode::unified), DiffRenderMode::unified);
}

struct SignatureCase {
  std::string name;
  std::function<void(Comment&)> change;
  bool changesSignature;
};

class AICommentsSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(AICommentsSignature, FollowsWhatTheRowsShow) {
  const std::vector<Comment> before{finding("a.c", 3), finding("a.c", 9, CommentSeverity::info)};
  std::vector<Comment> after = before;
  GetParam().change(after[1]);
  EXPECT_EQ(aiCommentsSignature(before) != aiCommentsSignature(after), GetParam().changesSignature);
  EXPECT_EQ(aiCommentsSignature(before), aiCommentsSignature(std::vector<Comment>(before)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AICommentsSignature,
    ::testing::Values(SignatureCase{"Body", [](Comment& c) { c.body = "other"; }, true},
                      SignatureCase{"Title", [](Comment& c) { c.title = "t"; }, true},
                      SignatureCase{"EmptyTitleIsNotNoTitle", [](Comment& c) { c.title = ""; }, true},
                      SignatureCase{"Line", [](Comment& c) { c.line = 10; }, true},
                      SignatureCase{"Severity", [](Comment& c) { c.severity = CommentSeverity::error; }, true},
                      SignatureCase{"AgentId", [](Comment& c) { c.agentId = "codex"; }, true},
                      SignatureCase{"Id", [](Comment& c) { c.id = CommentID::random(); }, true},
                      SignatureCase{"KindOnly", [](Comment& c) { c.kind = CommentKind::nit; }, false},
                      SignatureCase{"CreationTimeOnly", [](Comment& c) { c.createdAt = Timestamp{} + std::chrono::hours(1); }, false},
                      SignatureCase{"ReviewOnly", [](Comment& c) { c.reviewId = ReviewID::random(); }, false},
                      SignatureCase{"PathOnly", [](Comment& c) { c.filePath = "b.c"; }, false}),
    [](const auto& info) { return info.param.name; });

TEST(AICommentsSignature, OrderAndCountCount) {
  const auto a = finding("a.c", 1);
  const auto b = finding("a.c", 2);
  EXPECT_NE(aiCommentsSignature({a, b}), aiCommentsSignature({b, a}));
  EXPECT_NE(aiCommentsSignature({a}), aiCommentsSignature({a, a}));
}

using Anchor = DiffCommentInputs::AnchorKey;

TEST(DiffCommentInputsOfAFile, ANoteHangsUnderTheLastLineOfItsRangeAndMarksEveryLine) {
  const auto range = note("a.c", 12, 15);
  const auto reversed = note("a.c", 12, 10);
  const auto old = note("a.c", 4, std::nullopt, DiffSide::old);
  const auto sameEnd = note("a.c", 14, 15);
  const auto elsewhere = note("b.c", 1);
  const auto finding3 = finding("a.c", 3);
  const auto inputs = diffCommentInputs(DiffCommentsRuntimeKey{Uuid::random()}, "a.c", commentsByLine({finding3}),
                                        {range, reversed, old, sameEnd, elsewhere});
  EXPECT_EQ(inputs.filePath, "a.c");
  EXPECT_EQ(inputs.aiCommentsByNewLine.at(3), std::vector<Comment>{finding3});
  ASSERT_EQ(inputs.userCommentsByAnchor.size(), 3u);
  EXPECT_EQ(inputs.userCommentsByAnchor.at(Anchor{15, DiffSide::new_}), (std::vector<UserComment>{range, sameEnd}));
  EXPECT_EQ(inputs.userCommentsByAnchor.at(Anchor{12, DiffSide::new_}), std::vector<UserComment>{reversed});
  EXPECT_EQ(inputs.userCommentsByAnchor.at(Anchor{4, DiffSide::old}), std::vector<UserComment>{old});
  DiffCommentInputs::AnchorSet expected;
  for (int j = 10; j <= 15; ++j) expected.insert(Anchor{j, DiffSide::new_});
  expected.insert(Anchor{4, DiffSide::old});
  EXPECT_EQ(inputs.markerAnchors, expected);
}

struct InitialScrollCase {
  std::string name;
  std::optional<std::int64_t> firstHunkStart;
  bool headLinesEmpty;
  std::vector<std::int64_t> linesWithRows;
  bool suppressed;
  std::optional<std::int64_t> expectedLine;
};

class InitialScroll : public ::testing::TestWithParam<InitialScrollCase> {};

TEST_P(InitialScroll, EightLinesAboveTheFirstHunkAtTheTop) {
  const auto& c = GetParam();
  std::vector<Hunk> hunks;
  if (c.firstHunkStart) hunks.push_back(hunkAt(*c.firstHunkStart, *c.firstHunkStart, {"+x"}));
  const DiffFile file = fileOf(hunks);
  DiffRenderedItems items;
  // Row index = 100 + line, so the expected index names its line.
  for (auto line : c.linesWithRows) items.itemIndexByNewLine[line] = 100 + line;
  const Uuid id = Uuid::random();
  const auto request = initialScrollRequest(file, c.headLinesEmpty, items, c.suppressed, id);
  if (!c.expectedLine) {
    EXPECT_EQ(request, std::nullopt);
    return;
  }
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(*request, (DiffScrollRequest{id, 100 + *c.expectedLine, DiffScrollAnchor::top}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitialScroll,
    ::testing::Values(InitialScrollCase{"HunkAt20", 20, false, {12, 20}, false, 12},
                      InitialScrollCase{"HunkAt20WithoutHeadLines", 20, true, {20}, false, std::nullopt},
                      InitialScrollCase{"HunkAt5TargetsLine1", 5, false, {1, 5}, false, 1},
                      InitialScrollCase{"HunkAt5WithoutARowForLine1", 5, false, {5, 6}, false, 5},
                      InitialScrollCase{"HunkAt1WithoutHeadLines", 1, true, {1}, false, 1},
                      InitialScrollCase{"NeitherLineHasARow", 20, false, {30}, false, std::nullopt},
                      InitialScrollCase{"NoLineRows", 20, false, {}, false, std::nullopt},
                      InitialScrollCase{"NoHunks", std::nullopt, false, {1}, false, std::nullopt},
                      InitialScrollCase{"Suppressed", 20, false, {12}, true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Unified rows of " l1", "-l2", "+n2", " l3" with a note's comment row after new line 3:
// 0 ctx old1/new1, 1 removed old2, 2 added new2, 3 ctx old3/new3, 4 comment.
DiffRenderedItems sampleItems() {
  const DiffFile file = fileOf({hunkAt(1, 1, {" l1", "-l2", "+n2", " l3"})}, "a.c");
  const auto inputs =
      diffCommentInputs(DiffCommentsRuntimeKey{Uuid::random()}, "a.c", {}, {note("a.c", 3)});
  return DiffItemRenderer::render(file, {"l1", "n2", "l3"}, nullptr, {}, &inputs, DiffRenderMode::unified);
}

struct SelectionCase {
  std::string name;
  std::optional<Selection> selection;
  std::set<std::int64_t> rows;
};

class SelectedRows : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectedRows, LineRowsOfTheSelectedLinesOnTheSelectionsSide) {
  const auto items = sampleItems();
  ASSERT_EQ(items.items.size(), 5u);
  EXPECT_EQ(selectedRowIndices(items, GetParam().selection, "a.c"), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedRows,
    ::testing::Values(SelectionCase{"None", std::nullopt, {}},
                      SelectionCase{"AnotherFile", Selection{"b.c", DiffSide::new_, 1, 3}, {}},
                      SelectionCase{"NewSideUpwards", Selection{"a.c", DiffSide::new_, 3, 2}, {2, 3}},
                      SelectionCase{"NewSideAllButNotTheCommentRow", Selection{"a.c", DiffSide::new_, 1, 3}, {0, 2, 3}},
                      SelectionCase{"OldSideCountsLeftColumnsOnly", Selection{"a.c", DiffSide::old, 1, 3}, {1}}),
    [](const auto& info) { return info.param.name; });

struct ClickCase {
  std::string name;
  std::int64_t index;
  DiffSide side;
  bool shift;
  std::optional<Selection> current;
  std::optional<Selection> expected;
};

class RowClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(RowClick, SelectsOrExtendsOnTheClickedSide) {
  const auto& c = GetParam();
  EXPECT_EQ(selectionAfterClick(sampleItems(), c.index, c.side, c.shift, c.current, "a.c"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowClick,
    ::testing::Values(
        ClickCase{"PlainClick", 2, DiffSide::new_, false, Selection{"a.c", DiffSide::new_, 1, 1}, Selection{"a.c", DiffSide::new_, 2, 2}},
        ClickCase{"ShiftKeepsTheAnchor", 3, DiffSide::new_, true, Selection{"a.c", DiffSide::new_, 1, 1}, Selection{"a.c", DiffSide::new_, 1, 3}},
        ClickCase{"ShiftOnTheOtherSideStartsAgain", 1, DiffSide::old, true, Selection{"a.c", DiffSide::new_, 1, 3}, Selection{"a.c", DiffSide::old, 2, 2}},
        ClickCase{"ShiftOnAnotherFileStartsAgain", 0, DiffSide::new_, true, Selection{"b.c", DiffSide::new_, 1, 3}, Selection{"a.c", DiffSide::new_, 1, 1}},
        ClickCase{"ShiftWithoutSelection", 0, DiffSide::new_, true, std::nullopt, Selection{"a.c", DiffSide::new_, 1, 1}},
        ClickCase{"CommentRow", 4, DiffSide::new_, false, std::nullopt, std::nullopt},
        ClickCase{"OutsideTheItems", 9, DiffSide::new_, false, std::nullopt, std::nullopt},
        ClickCase{"SideWithoutALine", 1, DiffSide::new_, false, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex
