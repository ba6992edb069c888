// The prompt editor's draft: it follows the prompt until the user edits it, keeps the user's text
// through later prompts, and follows again once emptied or made equal to the last synced prompt.
#include "FeaturesSelfReview/PromptDraft.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace prompt_draft_tests {

// One action on the draft and the state it must leave behind. The text is the new prompt for a
// sync and the editor's whole content for an edit.
struct Step {
  enum class Kind { sync, edit } kind;
  std::string text;
  /// The draft and last synced prompt after the step.
  std::string draft;
  // Falls behind the current prompt while the user's text is kept: after an edit to "mine",
  // syncing P2 leaves it at P1.
  std::string lastSynced;
};

// Builds a table row and calls nothing on PromptDraft; the arguments read as action, resulting
// draft, resulting last synced prompt.
Step sync(std::string prompt, std::string draft, std::string lastSynced) {
  return Step{Step::Kind::sync, std::move(prompt), std::move(draft), std::move(lastSynced)};
}
Step edit(std::string text, std::string draft, std::string lastSynced) {
  return Step{Step::Kind::edit, std::move(text), std::move(draft), std::move(lastSynced)};
}

struct Case {
  std::string name;
  std::vector<Step> steps;
};

class PromptDraftTest : public ::testing::TestWithParam<Case> {};

// One PromptDraft lives through the whole list, so a step's result depends on those before it and
// their order matters. It starts with both texts empty, which is why a first sync fills it.
TEST_P(PromptDraftTest, AppliesTheSyncRule) {
  PromptDraft draft;
  EXPECT_EQ(draft.draft(), "");
  EXPECT_EQ(draft.lastSynced(), "");
  int index = 0;
  for (const auto& step : GetParam().steps) {
    // Adds the step's zero-based number and action to a failure message, since the checks below
    // are shared by the whole list.
    SCOPED_TRACE("step " + std::to_string(index++) + ": " + (step.kind == Step::Kind::sync ? "sync " : "edit ") +
                 step.text);
    if (step.kind == Step::Kind::sync) {
      draft.sync(step.text);
    } else {
      draft.edit(step.text);
    }
    EXPECT_EQ(draft.draft(), step.draft);
    EXPECT_EQ(draft.lastSynced(), step.lastSynced);
  }
}

// In TextEqualToTheLastSyncedPromptFollowsAgain, P2 is ignored because the draft is "P1!", so the
// last synced prompt is still P1. Typing P1 makes the two equal, and P3 is taken. A trailing space
// is enough to break that equality. In the last case "mine" is neither empty nor equal to the
// empty last prompt, so P1 is ignored.
INSTANTIATE_TEST_SUITE_P(
    Rules, PromptDraftTest,
    ::testing::Values(
        Case{"FirstAppearanceFillsTheEditor", {sync("P1", "P1", "P1")}},
        Case{"FollowsThePromptWhileUntouched", {sync("P1", "P1", "P1"), sync("P2", "P2", "P2"), sync("P3", "P3", "P3")}},
        Case{"TypedTextSurvivesLaterPrompts",
             {sync("P1", "P1", "P1"), edit("P1 and mine", "P1 and mine", "P1"), sync("P2", "P1 and mine", "P1"),
              sync("P3", "P1 and mine", "P1")}},
        Case{"AnEmptiedEditorIsFilledAtTheNextSync",
             {sync("P1", "P1", "P1"), edit("mine", "mine", "P1"), sync("P2", "mine", "P1"), edit("", "", "P1"),
              sync("P3", "P3", "P3")}},
        Case{"TextEqualToTheLastSyncedPromptFollowsAgain",
             {sync("P1", "P1", "P1"), edit("P1!", "P1!", "P1"), sync("P2", "P1!", "P1"), edit("P1", "P1", "P1"),
              sync("P3", "P3", "P3")}},
        Case{"EqualityIsExact", {sync("P1", "P1", "P1"), edit("P1 ", "P1 ", "P1"), sync("P2", "P1 ", "P1")}},
        Case{"AnEmptyPromptEmptiesAFollowingEditor",
             {sync("P1", "P1", "P1"), sync("", "", ""), sync("P2", "P2", "P2")}},
        Case{"TypingIntoTheEmptyEditorBeforeAnySyncIsKept",
             {edit("mine", "mine", ""), sync("P1", "mine", "")}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex
