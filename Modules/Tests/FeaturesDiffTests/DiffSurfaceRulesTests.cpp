/*
 * Checks the decisions behind the diff tab without creating a widget: what the tab shows, which
 * findings belong to a file and on which line, and when a jump turns into a scroll request. A jump
 * target is resolved against the selected file, its lines and its findings, giving a request tied
 * to one file and one view mode, which is then handed out only to that pair. Most tests share one
 * small diff whose blank added line forces a finding to move. The parameterised test renders the
 * rows again to prove that the resolved index points at the intended one.
 */
#include "FeaturesDiff/DiffSurfaceRules.h"

#include "FeaturesDiff/DiffFileIdentity.h"
#include "FeaturesDiffTests/DiffViewFixtures.h"
#include "PlatformDiffText/DiffItemRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace diff_surface_rules_tests {

using namespace fixtures;

TEST(DiffSurfaceContentChoice, ADiffOnScreenStaysWhileTheNextLoads) {
  const Diff empty;
  const Diff one({fileOf({hunkAt(1, 1, {"+x"})})});
  EXPECT_EQ(surfaceContent(nullptr, false), DiffSurfaceContent::noDiff);
  EXPECT_EQ(surfaceContent(nullptr, true), DiffSurfaceContent::loading);
  // A diff that is present, even an empty one, outweighs the loading flag; the flag matters only
  // while the pointer is null.
  EXPECT_EQ(surfaceContent(&empty, false), DiffSurfaceContent::noChanges);
  EXPECT_EQ(surfaceContent(&empty, true), DiffSurfaceContent::noChanges);
  EXPECT_EQ(surfaceContent(&one, true), DiffSurfaceContent::fileSplit);
}

TEST(DiffSurfaceScrollRequest, OfferedOnlyToTheFileAndModeItWasWorkedOutFor) {
  const ResolvedScrollRequest resolved{"a.c", DiffViewMode::unified, DiffScrollRequest{Uuid::random(), 4, DiffScrollAnchor::center}};
  EXPECT_EQ(scrollRequestFor(resolved, "a.c", DiffViewMode::unified), resolved.request);
  EXPECT_EQ(scrollRequestFor(resolved, "a.c", DiffViewMode::sideBySide), std::nullopt);
  EXPECT_EQ(scrollRequestFor(resolved, "b.c", DiffViewMode::unified), std::nullopt);
  EXPECT_EQ(scrollRequestFor(std::nullopt, "a.c", DiffViewMode::unified), std::nullopt);
}

// a.c: lines 1–3 context, 4 blank (added), 5–6 added, 7 context; b.png binary; "link" a type change.
Diff sampleDiff() {
  return withDistinctFileIds(Diff({fileOf({hunkAt(1, 1, {" one", " two", " three", "+", "+five", "+six", " seven"})}, "a.c"),
                                   fileOf({}, "b.png", DiffFile::Status::modified, true),
                                   fileOf({hunkAt(1, 0, {"-plain"})}, "link", DiffFile::Status::removed),
                                   fileOf({hunkAt(0, 1, {"+../README.md"})}, "link", DiffFile::Status::added)}));
}

TEST(DiffSurfaceFindings, OnlyTheFilesOwnFindingsMovedOntoShownLines) {
  const Diff diff = sampleDiff();
  const auto blank = finding("a.c", 4);
  const auto other = finding("b.png", 1);
  const auto onLink = finding("link", 1);
  const auto onA = findingsOnFile(diff, diff.files[0], {blank, other, onLink});
  ASSERT_EQ(onA.size(), 1u);
  EXPECT_EQ(onA[0].id, blank.id);
  EXPECT_EQ(onA[0].line, 3);
  // Both halves of the type change have the path "link", so the path alone can't decide: the
  // finding goes to the added half and not to the removed one.
  EXPECT_TRUE(findingsOnFile(diff, diff.files[2], {onLink}).empty());
  EXPECT_EQ(findingsOnFile(diff, diff.files[3], {onLink}).size(), 1u);
}

// One row of the jump table. An empty rowLine means that no request is expected, which holds for
// jumps that wait and also for jumps that finish without a row to go to. The defaults describe the
// common result, a new-side line row scrolled to the centre.
struct JumpCase {
  std::string name;
  std::optional<std::string> selectedId;
  bool linesLoaded;
  std::optional<DiffScrollTarget> target;
  bool withNotes;
  DiffViewMode mode;
  DiffJumpOutcome outcome;
  /// The line and side of the row the request scrolls to, and its anchor.
  std::optional<std::int64_t> rowLine;
  DiffSide rowSide = DiffSide::new_;
  DiffScrollAnchor anchor = DiffScrollAnchor::center;
  bool toCommentRow = false;
};

class DiffJumpResolutionTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(DiffJumpResolutionTest, BecomesOneRequestOnceItsFileIsSelectedAndItsLinesSettled) {
  const auto& c = GetParam();
  const Diff diff = sampleDiff();
  const std::vector<Comment> findings{finding("a.c", 4), finding("a.c", 6)};
  const std::vector<std::string> head{"one", "two", "three", "", "five", "six", "seven"};
  // The inputs hold plain pointers to the locals above, so those must outlive the call that
  // resolves the jump.
  DiffJumpInputs inputs;
  inputs.diff = &diff;
  inputs.selectedFileId = c.selectedId;
  inputs.selectedFile = c.selectedId ? fileWithId(diff, *c.selectedId) : nullptr;
  inputs.linesLoaded = c.linesLoaded;
  inputs.headLines = &head;
  inputs.reviewComments = &findings;
  inputs.hasCommentsController = c.withNotes;
  inputs.viewMode = c.mode;
  const auto resolution = resolveDiffJump(c.target, inputs);
  EXPECT_EQ(resolution.outcome, c.outcome);
  // The cases past this point all name a selected file, which makes the dereferences of selectedId
  // and selectedFile below valid.
  if (!c.rowLine) {
    EXPECT_EQ(resolution.resolved, std::nullopt);
    return;
  }
  ASSERT_TRUE(resolution.resolved.has_value());
  EXPECT_EQ(resolution.resolved->fileId, *c.selectedId);
  EXPECT_EQ(resolution.resolved->viewMode, c.mode);
  EXPECT_EQ(resolution.resolved->request.anchor, c.anchor);
  // The same rows the single-file view renders.
  const DiffFile& file = *inputs.selectedFile;
  const auto snapped = findingsOnFile(diff, file, findings);
  const auto commentInputs = fileCommentInputs(c.withNotes, DiffCommentsRuntimeKey{Uuid::random()}, file, snapped, {});
  const auto items = DiffItemRenderer::render(file, head, nullptr, {}, commentInputs ? &*commentInputs : nullptr,
                                              renderMode(c.mode));
  const auto index = static_cast<std::size_t>(resolution.resolved->request.itemIndex);
  // Stops before the lookup below could run past the end. A negative index turns into a huge
  // unsigned value and fails here too.
  ASSERT_LT(index, items.items.size());
  if (c.toCommentRow) {
    const auto* row = commentRow(items.items[index]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->payload.line, *c.rowLine);
  } else {
    EXPECT_EQ(lineOfRow(items, static_cast<std::int64_t>(index), c.rowSide), c.rowLine);
  }
}

const DiffScrollTarget onA5("a.c", 5, DiffSide::new_);
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffJumpResolutionTest,
    ::testing::Values(
        JumpCase{"NoTarget", "a.c", true, std::nullopt, true, DiffViewMode::unified, DiffJumpOutcome::none, std::nullopt},
        JumpCase{"AnotherFileIsSelected", "b.png", true, onA5, true, DiffViewMode::unified, DiffJumpOutcome::waits, std::nullopt},
        JumpCase{"NothingSelected", std::nullopt, true, onA5, true, DiffViewMode::unified, DiffJumpOutcome::waits, std::nullopt},
        JumpCase{"LinesNotThereYet", "a.c", false, onA5, true, DiffViewMode::unified, DiffJumpOutcome::waits, std::nullopt},
        JumpCase{"ALineRowCentred", "a.c", true, onA5, true, DiffViewMode::unified, DiffJumpOutcome::finished, 5},
        JumpCase{"ALineRowInSplit", "a.c", true, onA5, true, DiffViewMode::sideBySide, DiffJumpOutcome::finished, 5},
        JumpCase{"ALineWithoutARowIsClearedWithoutRequest", "a.c", true, DiffScrollTarget("a.c", 99, DiffSide::new_),
                 true, DiffViewMode::unified, DiffJumpOutcome::finished, std::nullopt},
        JumpCase{"AFindingMovedUpLandsOnItsRowAtTheTop", "a.c", true, DiffScrollTarget("a.c", 4, DiffSide::new_), true,
                 DiffViewMode::unified, DiffJumpOutcome::finished, 3, DiffSide::new_, DiffScrollAnchor::top, true},
        JumpCase{"WithoutNotesThereAreNoCommentRows", "a.c", true, DiffScrollTarget("a.c", 6, DiffSide::new_), false,
                 DiffViewMode::unified, DiffJumpOutcome::finished, 6},
        JumpCase{"ABinaryFileEndsAtOnce", "b.png", false, DiffScrollTarget("b.png", 1, DiffSide::new_), true,
                 DiffViewMode::unified, DiffJumpOutcome::finished, std::nullopt},
        JumpCase{"TheOldSideOfATypeChangeIsTheRemovedHalf", "link", true, DiffScrollTarget("link", 1, DiffSide::old),
                 true, DiffViewMode::unified, DiffJumpOutcome::finished, 1, DiffSide::old},
        JumpCase{"NotTheOtherHalf", "link#2", true, DiffScrollTarget("link", 1, DiffSide::old), true,
                 DiffViewMode::unified, DiffJumpOutcome::waits, std::nullopt},
        JumpCase{"TheNewSideIsTheAddedHalf", "link#2", true, DiffScrollTarget("link", 1, DiffSide::new_), true,
                 DiffViewMode::unified, DiffJumpOutcome::finished, 1}),
    [](const auto& info) { return info.param.name; });

TEST(DiffSurfaceScrollLine, ANewSideJumpToAFindingsLineFollowsTheFinding) {
  const Diff diff = sampleDiff();
  const auto blank = finding("a.c", 4);
  const std::vector<Comment> snapped = findingsOnFile(diff, diff.files[0], {blank});
  EXPECT_EQ(scrollLine(DiffScrollTarget("a.c", 4, DiffSide::new_), diff, diff.files[0], {blank}, snapped), 3);
  EXPECT_EQ(scrollLine(DiffScrollTarget("a.c", 4, DiffSide::old), diff, diff.files[0], {blank}, snapped), 4);
  EXPECT_EQ(scrollLine(DiffScrollTarget("a.c", 5, DiffSide::new_), diff, diff.files[0], {blank}, snapped), 5);
  // A finding that is not in the moved list leaves the line alone.
  EXPECT_EQ(scrollLine(DiffScrollTarget("a.c", 4, DiffSide::new_), diff, diff.files[0], {blank}, {}), 4);
}

}  // namespace
}  // namespace quorvex
