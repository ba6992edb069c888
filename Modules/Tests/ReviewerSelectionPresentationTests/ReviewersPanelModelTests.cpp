// The panel and picker models: which edits reach the owner, the rows shown (vendor resolved afresh, the
// dragged row dimmed), the drag state's whole life and the picker's query over the panel's selection.
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace reviewers_panel_model_tests {

Reviewer r(std::string provider, std::string model, std::string vendor = "unknown") {
  return Reviewer(std::move(provider), std::move(model), VendorID(std::move(vendor)));
}

// All three carry the unknown vendor, so a vendor or maker name that shows up in a row must have
// been worked out by the panel.
const Reviewer A = r("openai", "gpt-5");
const Reviewer B = r("anthropic", "claude-opus-4");
const Reviewer C = r("acp", "gemini");

// With A and B selected, o3 is the only model left for the picker to offer; Anthropic has none
// left and so gets no group.
std::vector<ProviderDescriptor> catalogue() {
  return {ProviderDescriptor{ProviderID("openai"), "OpenAI", {}, {{"gpt-5", "GPT-5"}, {"o3", "o3"}}},
          ProviderDescriptor{ProviderID("anthropic"), "Anthropic", {}, {{"claude-opus-4", "Claude Opus 4"}}}};
}

class ReviewersPanelModelTest : public ::testing::Test {
 protected:
  ReviewersPanelModelTest() : panel(catalogue(), {ExternalAgentDescriptor{ReviewerID("acp/gemini"), "Gemini CLI"}},
                                    ReviewerSelection{{A, B, C}, ReviewMode::sequential, ReasoningEffort::high}) {
    // Connected after the panel is built, so the initial selection is not recorded. The two
    // signals are kept apart because a selection set by the owner must raise changed without being
    // reported back as an edit.
    QObject::connect(&panel, &ReviewersPanelModel::selectionEdited,
                     [this](const ReviewerSelection& s) { edits.push_back(s); });
    QObject::connect(&panel, &ReviewersPanelModel::changed, [this] { ++changes; });
  }

  std::vector<Reviewer> list() const { return panel.selection().reviewers; }

  ReviewersPanelModel panel;
  std::vector<ReviewerSelection> edits;
  int changes = 0;
};

TEST_F(ReviewersPanelModelTest, RowsShowTheResolvedVendorAndTheStoredModel) {
  auto rows = panel.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].vendor, VendorID("openai"));
  EXPECT_EQ(rows[0].makerName, "OpenAI");
  EXPECT_EQ(rows[0].avatar, VendorAvatarStyles::avatar(VendorID("openai")));
  EXPECT_EQ(rows[0].model, "gpt-5");
  EXPECT_EQ(rows[1].makerName, "Anthropic");
  // Resolving is for display only: the reviewer inside the row keeps its stored vendor.
  EXPECT_EQ(rows[0].reviewer.vendor, VendorID::unknown());
  EXPECT_TRUE(panel.showsDragHandles());
}

TEST_F(ReviewersPanelModelTest, ModeSwitchEditsOnlyTheMode) {
  panel.setMode(ReviewMode::parallel);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], (ReviewerSelection{{A, B, C}, ReviewMode::parallel, ReasoningEffort::high}));
  EXPECT_FALSE(panel.showsDragHandles());
  // Setting the mode it already has must not reach the owner as a second edit.
  panel.setMode(ReviewMode::parallel);
  EXPECT_EQ(edits.size(), 1u);
}

TEST_F(ReviewersPanelModelTest, RemoveTakesEveryEqualEntry) {
  panel.setSelection(ReviewerSelection{{A, B, A}, ReviewMode::sequential, ReasoningEffort::high});
  EXPECT_TRUE(edits.empty());
  EXPECT_EQ(changes, 1);
  // Removal goes by value and not by position, so A, B, A becomes B in one edit.
  panel.remove(A);
  EXPECT_EQ(list(), (std::vector{B}));
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].reasoningEffort, ReasoningEffort::high);
}

// A starts at index 0. Entering B moves it to 1, and entering C moves it to 2. In between the
// pointer is over A itself, which must change nothing, so the two moves give exactly two edits.
// The endDrag that follows the drop must leave the new order alone.
TEST_F(ReviewersPanelModelTest, ADragMovesOneRowPerRowEnteredAndADropUndims) {
  panel.beginDrag(A);
  EXPECT_TRUE(panel.rows()[0].dimmed);
  EXPECT_FALSE(panel.rows()[1].dimmed);
  panel.dragEntered(B);
  EXPECT_EQ(list(), (std::vector{B, A, C}));
  panel.dragEntered(A);
  EXPECT_EQ(list(), (std::vector{B, A, C}));
  panel.dragEntered(C);
  EXPECT_EQ(list(), (std::vector{B, C, A}));
  EXPECT_TRUE(panel.rows()[2].dimmed);
  EXPECT_EQ(edits.size(), 2u);
  panel.drop();
  EXPECT_EQ(panel.draggingReviewer(), std::nullopt);
  for (const auto& row : panel.rows()) EXPECT_FALSE(row.dimmed);
  panel.endDrag();
  EXPECT_EQ(list(), (std::vector{B, C, A}));
}

// If endDrag left A as the dragged reviewer, the later dragEntered(C) would move it.
TEST_F(ReviewersPanelModelTest, ADragEndingOutsideARowLeavesNothingToReorderLater) {
  panel.beginDrag(A);
  panel.endDrag();
  EXPECT_EQ(panel.draggingReviewer(), std::nullopt);
  for (const auto& row : panel.rows()) EXPECT_FALSE(row.dimmed);
  panel.dragEntered(C);
  EXPECT_EQ(list(), (std::vector{A, B, C}));
  EXPECT_TRUE(edits.empty());
}

TEST_F(ReviewersPanelModelTest, TheAddFlagOpensAndCloses) {
  panel.setShowAdd(true);
  EXPECT_TRUE(panel.showsAdd());
  panel.setShowAdd(false);
  EXPECT_FALSE(panel.showsAdd());
  EXPECT_EQ(changes, 2);
}

TEST_F(ReviewersPanelModelTest, ThePickerAddsAndLosesTheCandidate) {
  panel.remove(C);
  AddReviewerModel picker(panel);
  int pickerChanges = 0;
  QObject::connect(&picker, &AddReviewerModel::changed, [&] { ++pickerChanges; });
  EXPECT_EQ(picker.query(), "");
  auto groups = picker.groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].reviewers, (std::vector{r("openai", "o3")}));
  EXPECT_EQ(groups[1].id, "external-agents");
  EXPECT_EQ(picker.label(groups[1].reviewers[0]), "Gemini CLI");

  // Matching ignores case and the outer spaces, while the query and the message built from it keep
  // the text as typed.
  picker.setQuery("  GEMINI ");
  ASSERT_EQ(picker.groups().size(), 1u);
  // The groups are built anew for this call, and the temporary lives until the end of the full
  // expression, so the reference passed to add stays valid during it.
  picker.add(picker.groups()[0].reviewers[0]);
  EXPECT_EQ(list(), (std::vector{A, B, r("acp", "gemini")}));
  EXPECT_TRUE(picker.groups().empty());
  EXPECT_EQ(picker.emptyMessage(), "No models or agents match \u201C  GEMINI \u201D.");
  EXPECT_EQ(picker.query(), "  GEMINI ");
  picker.add(r("acp", "gemini"));
  EXPECT_EQ(list().size(), 3u);
  // One change for the query and one for the first add; adding gemini again is ignored and raises
  // none.
  EXPECT_EQ(pickerChanges, 2);

  picker.setQuery("");
  picker.add(r("openai", "o3"));
  EXPECT_TRUE(picker.groups().empty());
  EXPECT_EQ(picker.emptyMessage(), "Every reviewer is selected.");
}

// The stored o3 names a vendor, unlike the other reviewers used here, and must still be recognised
// as the catalogue's o3, so the first group offers gpt-5 alone.
TEST_F(ReviewersPanelModelTest, AStoredVendorHidesTheSameModelFromThePicker) {
  panel.setSelection(ReviewerSelection{{r("openai", "o3", "openai")}, ReviewMode::sequential, ReasoningEffort::high});
  AddReviewerModel picker(panel);
  auto groups = picker.groups();
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0].reviewers, (std::vector{r("openai", "gpt-5")}));
}

}  // namespace
}  // namespace quorvex
