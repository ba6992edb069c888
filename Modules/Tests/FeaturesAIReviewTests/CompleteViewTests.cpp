// The closing panel: its headline, detail, severity chips and buttons for a failure, findings, and a
// review with nothing found, with pictures of each state.
#include "FeaturesAIReview/AIReviewCompleteView.h"

#include "PlatformFoundation/Time.h"
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"
#include "ReviewerSelectionPresentation/AddReviewerView.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex {
namespace complete_view_tests {

using testing::saveScreenshots;
using testing::WidgetTest;

// Path, line and kind are the same for each finding and the ids are random, so the severity is
// what decides the chip: an error counts as a bug and a warning as an issue, although the kind
// here is always bug.
Comment finding(CommentSeverity severity) {
  return Comment(CommentID::random(), ReviewID::random(), "src/app.c", 5, severity, CommentKind::bug, "Title", "Body",
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, now());
}

// Keeps the order of the arguments, so a row can hand over severities unsorted and check the order
// of the chips.
std::vector<Comment> findings(std::initializer_list<CommentSeverity> severities) {
  std::vector<Comment> out;
  for (CommentSeverity s : severities) out.push_back(finding(s));
  return out;
}

// The provider and model ids here must match those in oneReviewer(), or the panel would get a
// selection its catalog does not know.
std::vector<ProviderDescriptor> catalog() {
  return {ProviderDescriptor{ProviderID("openai"), "OpenAI", "openai", {ModelInfo{"gpt-5", "GPT-5", 400000, true}}, std::nullopt}};
}

ReviewerSelection oneReviewer() {
  return ReviewerSelection{{Reviewer("openai", "gpt-5", VendorID("openai"))}, ReviewMode::sequential,
                           ReasoningEffort::medium};
}

// One state of the panel: the inputs `comments` and `failure`, then what it must show for them.
// `name` also names the pictures and the test.
struct CompleteCase {
  std::string name;
  std::vector<Comment> comments;
  // A value means the run failed, whatever its text; nullopt means it finished. The
  // "empty-failure" row relies on this difference.
  std::optional<std::string> failure;
  std::string headline;
  std::string detail;
  QStringList chips;
  std::string badge;
  bool settings;
  bool viewInDiff;
  bool panel;
};

// WithParamInterface adds the parameter without bringing a second ::testing::Test base beside the
// one WidgetTest supplies, which TestWithParam would do.
class CompleteViewTest : public WidgetTest, public ::testing::WithParamInterface<CompleteCase> {};

TEST_P(CompleteViewTest, ShowsTheOutcomeAndItsNextSteps) {
  const CompleteCase& c = GetParam();
  // The counters and the panel model are declared before the view because its callbacks and its
  // `reviewers` pointer refer to them; locals are destroyed in reverse order, so the view goes
  // first.
  int reruns = 0, settings = 0, views = 0;
  ReviewersPanelModel panel(catalog(), {}, oneReviewer());
  AIReviewCompleteView view({.comments = c.comments,
                             .failureMessage = c.failure,
                             .selection = oneReviewer(),
                             .onViewInDiff = [&] { ++views; },
                             .onRerun = [&] { ++reruns; },
                             .onOpenSettings = [&] { ++settings; },
                             .reviewers = &panel});
  view.resize(640, 520);
  view.show();
  // The picture and the input events below need a window that is really on screen, so the test
  // stops here if it never appears.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  EXPECT_EQ(view.headlineText().toStdString(), c.headline);
  EXPECT_EQ(view.detailText().toStdString(), c.detail);
  EXPECT_EQ(view.chipTexts(), c.chips);
  EXPECT_EQ(view.badgeSymbol(), c.badge);
  // A button that a state does not offer is a null pointer, not a hidden or disabled widget.
  EXPECT_EQ(view.settingsButton() != nullptr, c.settings);
  EXPECT_EQ(view.viewInDiffButton() != nullptr, c.viewInDiff);
  EXPECT_EQ(view.showsReviewersPanel(), c.panel);
  // Looks for the panel in the widget tree as well, so the flag above cannot disagree with what
  // was built.
  EXPECT_EQ(view.findChild<ReviewersPanelView*>() != nullptr, c.panel);
  saveScreenshots(view, "AIReviewCompleteView", c.name);

  QTest::mouseClick(view.rerunButton(), Qt::LeftButton);
  EXPECT_EQ(reruns, 1);
  // The click is guarded because the pointer is null in rows without a settings button; the count
  // must then stay 0.
  if (view.settingsButton()) QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
  EXPECT_EQ(settings, c.settings ? 1 : 0);
  // Return acts as "view in diff". In rows without findings it must do nothing, so `views` stays 0
  // there.
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(views, c.viewInDiff ? 1 : 0);
}

// A cancelled run is no failure: its own headline and symbol, and no way to the provider settings.
class CancelledCompleteViewTest : public WidgetTest {};

TEST_F(CancelledCompleteViewTest, ACancelledRunReadsCancelled) {
  ReviewersPanelModel panel(catalog(), {}, oneReviewer());
  // A message and a finding are both given: the message still becomes the detail text, while
  // `cancelled` changes the headline and the symbol.
  AIReviewCompleteView view({.comments = findings({CommentSeverity::warning}),
                             .failureMessage = "The review was cancelled before it finished. Re-run it to review the "
                                               "changes.",
                             .cancelled = true,
                             .selection = oneReviewer(),
                             .reviewers = &panel});
  view.resize(640, 520);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.headlineText(), "Review cancelled");
  EXPECT_EQ(view.detailText(), "The review was cancelled before it finished. Re-run it to review the changes.");
  EXPECT_EQ(view.badgeSymbol(), "xmark.circle");
  EXPECT_EQ(view.settingsButton(), nullptr);
  EXPECT_NE(view.rerunButton(), nullptr);
  EXPECT_NE(view.viewInDiffButton(), nullptr) << "the findings it kept stay a click away";
  saveScreenshots(view, "AIReviewCompleteView", "cancelled");
}

// An agent's failure is mended by choosing again: "Re-run" and "Choose Reviewers", no provider settings.
class AgentFailureCompleteViewTest : public WidgetTest {};

TEST_F(AgentFailureCompleteViewTest, AnAgentsFailureOffersReRunAndChooseReviewers) {
  // The provider id "acp" sets this selection apart from oneReviewer(), whose failed runs do offer
  // the settings button in the table below.
  const ReviewerSelection agent{{Reviewer("acp", "codex", VendorID::unknown())}, ReviewMode::sequential,
                                ReasoningEffort::medium};
  int reruns = 0, chosen = 0, settings = 0;
  // onOpenSettings is supplied even though no settings button is expected, so its absence comes
  // from the kind of reviewer and not from a missing callback.
  AIReviewCompleteView view({.failureMessage = "The agent stopped before it answered.",
                             .selection = agent,
                             .onRerun = [&] { ++reruns; },
                             .onOpenSettings = [&] { ++settings; },
                             .onChooseReviewers = [&] { ++chosen; }});
  view.resize(640, 520);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.headlineText(), "Review failed");
  EXPECT_EQ(view.settingsButton(), nullptr);
  // Has to be an ASSERT, since the pointer is used on the next line and clicked further down.
  ASSERT_NE(view.chooseReviewersButton(), nullptr);
  EXPECT_EQ(view.chooseReviewersButton()->text(), "Choose Reviewers");
  EXPECT_EQ(view.rerunButton()->text(), "Re-run");
  QTest::mouseClick(view.rerunButton(), Qt::LeftButton);
  QTest::mouseClick(view.chooseReviewersButton(), Qt::LeftButton);
  EXPECT_EQ(reruns, 1);
  EXPECT_EQ(chosen, 1);
  // Neither of the two clicks may end up in the settings callback.
  EXPECT_EQ(settings, 0);
  saveScreenshots(view, "AIReviewCompleteView", "agent-failed");

  // A cancelled agent run is no failure: neither way out is added.
  AIReviewCompleteView cancelled({.failureMessage = "Cancelled.", .cancelled = true, .selection = agent,
                                  .onChooseReviewers = [&] { ++chosen; }});
  EXPECT_EQ(cancelled.chooseReviewersButton(), nullptr);
}

// Shared end of the detail text; a row puts the count in front, giving "1 finding" or "4 findings"
// and so covering singular and plural.
const std::string kFindingsTail = " attached to lines in the diff. Open the Diff tab to read and resolve them.";

// Chips follow severity, not input order: "failed-with-findings" passes a suggestion before three
// errors and expects "3 bugs", then "1 suggestion". A failure keeps the button to the diff when it
// has findings. The reviewers panel appears just for a finished run with none.
INSTANTIATE_TEST_SUITE_P(
    States, CompleteViewTest,
    ::testing::Values(
        CompleteCase{"failed", {}, "Unauthorized \u2014 check your API key.", "Review failed",
                     "Unauthorized \u2014 check your API key.", {}, "exclamationmark.triangle", true, false, false},
        CompleteCase{"failed-with-findings",
                     findings({CommentSeverity::suggestion, CommentSeverity::error, CommentSeverity::error,
                               CommentSeverity::error}),
                     "Provider server error 503",
                     "Review failed",
                     "Provider server error 503",
                     {"3 bugs", "1 suggestion"},
                     "exclamationmark.triangle",
                     true,
                     true,
                     false},
        CompleteCase{"findings", findings({CommentSeverity::warning}), std::nullopt, "Review complete",
                     "1 finding" + kFindingsTail, {"1 issue"}, "checkmark", false, true, false},
        CompleteCase{"notes-only", findings({CommentSeverity::info, CommentSeverity::info, CommentSeverity::warning, CommentSeverity::warning}),
                     std::nullopt, "Review complete", "4 findings" + kFindingsTail, {"2 issues", "2 notes"}, "checkmark",
                     false, true, false},
        CompleteCase{"no-findings", {}, std::nullopt, "Review complete \u00B7 no findings",
                     "The assistant didn't surface any line-level findings on this diff.", {}, "checkmark", false, false,
                     true},
        CompleteCase{"empty-failure", {}, "", "Review failed", "", {}, "exclamationmark.triangle", true, false, false}),
    [](const auto& info) {
      std::string name = info.param.name;
      // gtest allows only letters, digits and underscores in parameter names, so "no-findings"
      // becomes "nofindings". Names must stay unique without their hyphens.
      std::erase(name, '-');
      return name;
    });

class CompleteViewButtonsTest : public WidgetTest {};

TEST_F(CompleteViewButtonsTest, ASelectionWithoutReviewersDisablesOnlyReRun) {
  // No selection is passed, and the default one has no reviewers. The failure and the finding are
  // there so that the other two buttons exist to be compared.
  AIReviewCompleteView view({.comments = findings({CommentSeverity::error}), .failureMessage = "Network: offline"});
  view.show();
  EXPECT_FALSE(view.rerunButton()->isEnabled());
  EXPECT_TRUE(view.settingsButton()->isEnabled());
  EXPECT_TRUE(view.viewInDiffButton()->isEnabled());
}

}  // namespace
}  // namespace quorvex
