// The run banner while a run is in progress (elapsed time, Cancel by click and by Escape) and after it
// (outcomes, badge, chips, copy and Re-run), in its single-reviewer and panel layouts, and the reviewer
// chips in every state, with pictures of each.
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/IconTag.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ReviewRunPresentation/ReviewerChip.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace banner_widget_tests {

using testing::clippedWidgets;
using testing::saveScreenshots;
using testing::ScreenshotStage;
using testing::WidgetTest;

// Returns the first n reviewers in a fixed order, so tests can name a chip by its index. n may be
// 0, which gives an empty roster, but must not exceed the seven listed, since the end iterator is
// computed without a check.
std::vector<Reviewer> panel(std::size_t n) {
  const std::vector<Reviewer> all{Reviewer("openai", "gpt-5", VendorID("openai")),
                                  Reviewer("or", "claude-sonnet-4.5", VendorID("anthropic")),
                                  Reviewer("acp", "codex", VendorID::unknown()),
                                  Reviewer("google", "gemini-2.5-pro", VendorID("google")),
                                  Reviewer("or", "grok-4", VendorID("xai")),
                                  Reviewer("mistral", "mistral-large", VendorID("mistral")),
                                  Reviewer("or", "deepseek-r1", VendorID("deepseek"))};
  return std::vector<Reviewer>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}

// Lists just the "or" provider, so the other providers in panel() have no catalog entry.
std::vector<ProviderDescriptor> catalog() { return {ProviderDescriptor{ProviderID("or"), "OpenRouter"}}; }

// Dated five minutes before the call, which is where "5 min. ago" comes from. Either token count
// may be missing; the time line then shows the one that is known.
ReviewSummary summary(std::optional<std::int64_t> prompt, std::optional<std::int64_t> completion) {
  return ReviewSummary(ReviewID::random(), "Body", "[OpenAI] GPT-5", prompt, completion, std::nullopt,
                       now() - std::chrono::minutes(5));
}

// Builds inputs for the two situations a banner can be in and counts what its buttons trigger. The
// callbacks capture the fixture, so the banners must not be used after the test ends.
class BannerTest : public WidgetTest {
 protected:
  // `index` names the reviewer at work in a sequential run. A parallel run passes nullopt and
  // describes its progress through `activity` instead.
  ReviewRunBannerInputs running(std::size_t n, ReviewMode mode, std::optional<std::int64_t> index,
                                std::vector<ReviewerActivity> activity = {}) {
    // Started 75 seconds before clockTime, so a banner that went through stopClock() reads "1:15
    // elapsed" however long the test takes.
    ReviewRunDisplayState state{"[OpenAI] GPT-5", clockTime - std::chrono::seconds(75), index, [this] { ++cancels; },
                                std::move(activity)};
    // The failed outcome is a decoy: if outcomes were used during a run, the title, the badge and
    // the chips would show it.
    return reviewRunBannerInputs(panel(n), catalog(), mode, std::nullopt, state, {ReviewerOutcome::failed("ignored")},
                                 {}, QString(), [] {});
  }
  ReviewRunBannerInputs finished(std::size_t n, std::vector<ReviewerOutcome> outcomes) {
    // 12000 + 900 gives the "12,900 tokens" of the time line. Finding counts are keyed by provider
    // and model, and "not/listed" matches no reviewer on the roster.
    return reviewRunBannerInputs(panel(n), catalog(), ReviewMode::sequential, summary(12000, 900), std::nullopt,
                                 std::move(outcomes), {{"openai/gpt-5", 3}, {"or/claude-sonnet-4.5", 1}, {"not/listed", 9}},
                                 QStringLiteral("## Review"), [this] { ++reruns; });
  }

  // The banners' clock stands still, so a busy machine cannot move the elapsed time on.
  void stopClock(ReviewRunBanner& banner) const {
    // The time is copied into the callback, so the clock does not refer back to the fixture.
    banner.setClock([time = clockTime] { return time; });
  }

  int cancels = 0;
  int reruns = 0;
  // Read once per test, so the run's start and the stopped clock are measured from the same
  // instant.
  const Timestamp clockTime = now();
};

// Chip states in the order the banner lists its chips, which the tests compare with the order of
// the roster.
std::vector<ReviewerChipState> states(const ReviewRunBanner& banner) {
  std::vector<ReviewerChipState> out;
  for (const auto* chip : banner.chips()) out.push_back(chip->state());
  return out;
}

using S = ReviewerChipState;

// In a sequential run the index alone sets the chips. With index 1 of three, the reviewer before
// it is complete, the one at it is active and the one after it is queued.
TEST_F(BannerTest, ASequentialRunShowsElapsedTimeChipsByIndexAndCancels) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  // Goes into the window's layout and is then owned by the window, so it is not deleted here.
  auto* banner = new ReviewRunBanner(running(3, ReviewMode::sequential, 1));
  stopClock(*banner);
  auto* field = new QLineEdit;
  layout->addWidget(banner);
  layout->addWidget(field);
  // The extra 40 pixels leave room for the text field below the banner.
  window.resize(860, banner->sizeHint().height() + 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(banner->isPanelLayout());
  EXPECT_EQ(banner->titleText(), "3 reviewers");  // outcomes are ignored while running
  EXPECT_EQ(banner->badgeText(), "");
  EXPECT_EQ(banner->timeText(), "Reviewing\u2026 1:15 elapsed");
  EXPECT_EQ(banner->modeText(), "Sequential");
  EXPECT_EQ(states(*banner), (std::vector{S::complete, S::active, S::queued}));
  ASSERT_NE(banner->cancelButton(), nullptr);
  // Cancel takes the place of Re-run and copy during a run, even though a re-run action was passed
  // in.
  EXPECT_EQ(banner->rerunButton(), nullptr);
  EXPECT_EQ(banner->copyButton(), nullptr);
  QTest::mouseClick(banner->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancels, 1);

  // Escape cancels, unless a text field has the keyboard.
  banner->setFocus();
  // Sent to the window and not to the button, so the count rises only if Escape works as a key of
  // the banner as a whole.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_EQ(cancels, 2);
  // The field sits beside the banner in the same window, so an unchanged count of 2 shows that its
  // focus holds the cancel back.
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(cancels, 2);
  saveScreenshots(*banner, "RunBanner", "sequential-running");
}

// Without an index, each chip follows its reviewer's activity: running gives active, finished
// gives complete, and no activity gives queued, as for the fourth reviewer here.
TEST_F(BannerTest, AParallelRunShowsReviewersWithActivityAtWork) {
  ReviewRunBanner banner(running(4, ReviewMode::parallel, std::nullopt,
                                 {{ReviewerID("openai/gpt-5"), ReviewActivityPhase::running},
                                  {ReviewerID("or/claude-sonnet-4.5"), ReviewActivityPhase::finished},
                                  {ReviewerID("acp/codex"), ReviewActivityPhase::running}}));
  banner.resize(860, banner.sizeHint().height());
  banner.show();
  EXPECT_EQ(banner.modeText(), "Parallel");
  EXPECT_EQ(states(banner), (std::vector{S::active, S::complete, S::active, S::queued}));
  // Four chips are split evenly into two rows instead of leaving one chip alone in the last.
  EXPECT_EQ(banner.chipRowCounts(), (std::vector<std::size_t>{2, 2}));
  saveScreenshots(banner, "RunBanner", "parallel-running");

  // The fourth reviewer's first activity: its chip fades up from its dimmed look.
  ASSERT_EQ(banner.chips()[3]->currentOpacity(), 0.55);
  // Activity is passed as a whole list each time, not as a change to the last one. Here it names
  // just the fourth reviewer.
  banner.setInputs(running(4, ReviewMode::parallel, std::nullopt, {{ReviewerID("google/gemini-2.5-pro"), ReviewActivityPhase::running}}));
  EXPECT_EQ(banner.chips()[3]->state(), S::active);
  // Read right after the update, when the state is already active but the opacity is still on its
  // way up.
  EXPECT_LT(banner.chips()[3]->currentOpacity(), 1.0);
  // The wait returns as soon as the opacity arrives, so the 30 seconds are just an upper limit for
  // a slow machine. The exact comparison means that the fade has to end on 1.0 itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return banner.chips()[3]->currentOpacity() == 1.0; }, 30000));
}

// A click counts only if press and release reach the same button. Were the row rebuilt for each
// activity update, a button held down at that moment would be destroyed and the cancel lost.
TEST_F(BannerTest, ActivityOfAParallelRunUpdatesTheChipsInPlaceSoACancelClickSurvivesIt) {
  ReviewRunBanner banner(running(3, ReviewMode::parallel, std::nullopt));
  stopClock(banner);
  banner.resize(860, banner.sizeHint().height());
  banner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&banner));
  // A QPointer turns null when its widget is destroyed, so a rebuild shows up as a failed check
  // and not as a dangling pointer.
  const QPointer<QAbstractButton> cancel = banner.cancelButton();
  ASSERT_FALSE(cancel.isNull());
  // Taken before the updates as a baseline: it must be unchanged after new activity and higher
  // once the run has ended.
  const int builds = banner.buildCount();
  // The third reviewer gets no activity in either update, so its chip must be the same object
  // afterwards.
  const QPointer<ReviewerChip> waiting = banner.chips()[2];

  // Two activity batches arrive between the press and the release of the button.
  QTest::mousePress(cancel, Qt::LeftButton);
  // The first update activates one reviewer, the second adds another, while the mouse button is
  // still down.
  banner.setInputs(running(3, ReviewMode::parallel, std::nullopt, {{ReviewerID("openai/gpt-5"), ReviewActivityPhase::running}}));
  banner.setInputs(running(3, ReviewMode::parallel, std::nullopt,
                           {{ReviewerID("openai/gpt-5"), ReviewActivityPhase::running},
                            {ReviewerID("or/claude-sonnet-4.5"), ReviewActivityPhase::running}}));
  ASSERT_FALSE(cancel.isNull()) << "the button the user holds stays";
  // Checks identity as well as survival: the banner must still use this very button as its Cancel.
  EXPECT_EQ(banner.cancelButton(), cancel.data());
  QTest::mouseRelease(cancel, Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(banner.buildCount(), builds);
  EXPECT_EQ(states(banner), (std::vector{S::active, S::active, S::queued}));
  EXPECT_EQ(banner.chips()[2], waiting.data()) << "a reviewer whose state is the same keeps its chip";
  EXPECT_EQ(banner.timeText(), "Reviewing\u2026 1:15 elapsed");

  // When a piece comes or goes (the run ended: Re-run and copy instead of Cancel) it is built anew.
  banner.setInputs(finished(3, {ReviewerOutcome::succeeded(), ReviewerOutcome::succeeded(), ReviewerOutcome::succeeded()}));
  // Ending the run swaps Cancel for Re-run and copy. The set of pieces has changed, so updating in
  // place is no longer enough.
  EXPECT_GT(banner.buildCount(), builds);
  EXPECT_EQ(banner.cancelButton(), nullptr);
  EXPECT_NE(banner.rerunButton(), nullptr);
  EXPECT_EQ(states(banner), (std::vector{S::succeeded, S::succeeded, S::succeeded}));
}

// A dot separates the time from what comes before it. A panel with neither a run nor a summary has
// no time line, so a dot there would separate nothing.
TEST_F(BannerTest, TheDotStandsOnlyBeforeATimeLine) {
  struct Case {
    const char* name;
    ReviewRunBannerInputs inputs;
    bool dotShown;
  };
  // Running and finished panels both have a time line, the one from the elapsed time, the other
  // from the summary. The last two cases have neither, with a panel and with a single reviewer.
  const std::vector<Case> cases{
      {"panel running", running(3, ReviewMode::sequential, 0), true},
      {"panel finished", finished(3, {}), true},
      {"panel without summary", reviewRunBannerInputs(panel(3), catalog(), ReviewMode::sequential, std::nullopt,
                                                      std::nullopt, {}, {}, QString(), [] {}),
       false},
      {"one reviewer without summary", reviewRunBannerInputs(panel(1), catalog(), ReviewMode::sequential, std::nullopt,
                                                             std::nullopt, {}, {}, QString(), [] {}),
       false},
  };
  for (const auto& c : cases) {
    ReviewRunBanner banner(c.inputs);
    banner.resize(860, banner.heightForWidth(860));
    banner.show();
    // No dot is left on its own: one is shown exactly when a time line follows it.
    std::vector<QWidget*> dots;
    for (auto* widget : banner.findChildren<QWidget*>()) {
      // A dot may exist but be hidden, so counting the objects would not do. isVisibleTo() asks
      // whether it would be seen once the banner is, whatever the state of the window.
      if (dynamic_cast<SeparatorDot*>(widget) && widget->isVisibleTo(&banner)) dots.push_back(widget);
    }
    EXPECT_EQ(dots.size(), c.dotShown ? 1U : 0U) << c.name;
    // The reverse check: the time text must be empty exactly in the cases where no dot is
    // expected.
    EXPECT_EQ(banner.timeText().isEmpty(), !c.dotShown) << c.name;
    // The mode tag stays beside the count line, not pushed to the far end.
    for (auto* tag : banner.findChildren<QWidget*>()) {
      if (auto* mode = dynamic_cast<IconTag*>(tag)) {
        // The banner is 860 wide, so a tag starting before 400 is still in the left half, near the
        // count line.
        EXPECT_LT(mode->mapTo(&banner, QPoint()).x(), 400) << c.name;
      }
    }
    if (std::string(c.name) == "panel without summary") saveScreenshots(banner, "RunBanner", "panel-without-summary");
  }
}

TEST_F(BannerTest, AFinishedPanelShowsOutcomesBadgeCopyAndRerun) {
  // One outcome of each kind, in roster order, so the three chips differ and each can be checked
  // by its index.
  ReviewRunBanner banner(finished(3, {ReviewerOutcome::succeeded(), ReviewerOutcome::failed("The provider refused the key (401)."),
                                      ReviewerOutcome::cancelled()}));
  banner.resize(860, banner.heightForWidth(860));
  banner.show();
  // Only the success counts as finished, hence "1 of 3". The cancelled reviewer is not a failure
  // either, so the badge says "1 failed" and not 2.
  EXPECT_EQ(banner.titleText(), "1 of 3 reviewers");
  EXPECT_EQ(banner.badgeText(), "1 failed");
  EXPECT_EQ(banner.timeText(), "12,900 tokens \u00B7 5 min. ago");
  EXPECT_EQ(states(banner), (std::vector{S::succeeded, S::failed, S::cancelled}));
  // The count comes from the "openai/gpt-5" entry that finished() passes in.
  EXPECT_EQ(banner.chips()[0]->statusText(), "3 findings");
  // A failed chip shows the reason as its status, and the tooltip repeats it in full for when the
  // chip has to cut it.
  EXPECT_EQ(banner.chips()[1]->statusText(), "The provider refused the key (401).");
  EXPECT_EQ(testing::shownToolTip(*banner.chips()[1]), "The provider refused the key (401).");
  EXPECT_EQ(banner.chips()[2]->statusText(), "Didn\u2019t run");
  // A reviewer that did not run is dimmed to 0.55, the same opacity as a queued chip.
  EXPECT_EQ(banner.chips()[2]->targetOpacity(), 0.55);
  EXPECT_EQ(banner.cancelButton(), nullptr);
  ASSERT_NE(banner.copyButton(), nullptr);
  ASSERT_NE(banner.rerunButton(), nullptr);
  QTest::mouseClick(banner.rerunButton(), Qt::LeftButton);
  EXPECT_EQ(reruns, 1);
  saveScreenshots(banner, "RunBanner", "finished-outcomes");
}

TEST_F(BannerTest, SevenReviewersInBalancedRowsAtTheNarrowestWidth) {
  // Without outcomes, a reviewer of a finished review counts as complete, which the last state
  // check confirms for all seven.
  ReviewRunBanner banner(finished(7, {}));
  // Three to a row where three fit whole; at 640 the widest chips (with their finding counts) do not.
  banner.resize(860, banner.heightForWidth(860));
  banner.show();
  // Seven chips go 3, 2, 2 and not 3, 3, 1, so the rows stay close in length.
  EXPECT_EQ(banner.chipRowCounts(), (std::vector<std::size_t>{3, 2, 2}));
  banner.resize(640, banner.heightForWidth(640));
  // If the minimum width were above 640, the banner could not take the narrow width and the row
  // check below would measure something else.
  EXPECT_LE(banner.minimumSizeHint().width(), 640);
  // Lets pending layout work finish, so the row counts belong to the new width.
  QApplication::processEvents();
  EXPECT_EQ(banner.titleText(), "7 reviewers");
  // At two to a row, seven chips need four rows and the last one holds a single chip.
  EXPECT_EQ(banner.chipRowCounts(), (std::vector<std::size_t>{2, 2, 2, 1}));
  EXPECT_EQ(states(banner), std::vector<S>(7, S::complete));
  saveScreenshots(banner, "RunBanner", "seven-reviewers-narrow");
}

TEST_F(BannerTest, SingleReviewerAndModelCapsuleLayouts) {
  // The stage takes both banners.
  auto* onePtr = new ReviewRunBanner(reviewRunBannerInputs(panel(1), catalog(), ReviewMode::sequential,
                                                           summary(std::nullopt, 900), std::nullopt,
                                                           {ReviewerOutcome::succeeded()}, {}, QString(), [] {}));
  auto& one = *onePtr;
  one.setFixedWidth(640);
  // A lone reviewer gets the single-line layout, in which the count title and the chips stay
  // empty.
  EXPECT_FALSE(one.isPanelLayout());
  EXPECT_EQ(one.titleText(), "");
  EXPECT_TRUE(one.chips().empty());
  // The prompt count is unknown, so the 900 completion tokens stand alone.
  EXPECT_EQ(one.timeText(), "900 tokens \u00B7 5 min. ago");
  EXPECT_NE(one.rerunButton(), nullptr);
  EXPECT_EQ(one.copyButton(), nullptr);  // no review text

  // Starts 30 seconds in the future, which must read "0:00", and has no cancel action, so no
  // Cancel button may appear.
  ReviewRunDisplayState agent{"External agent", now() + std::chrono::seconds(30), std::nullopt, nullptr};
  auto* nonePtr = new ReviewRunBanner(reviewRunBannerInputs({}, catalog(), ReviewMode::sequential, summary(1, 2), agent,
                                                            {}, {}, QStringLiteral("text"), [] {}));
  auto& none = *nonePtr;
  none.setFixedWidth(640);
  // With no roster, the name from the running state serves as the banner's identity.
  EXPECT_EQ(none.modelText(), "External agent");
  EXPECT_EQ(none.timeText(), "Reviewing\u2026 0:00 elapsed");
  EXPECT_EQ(none.cancelButton(), nullptr);  // no cancel action
  // A summary, a re-run action and review text are all given, so it is the run in progress that
  // keeps Re-run and copy away.
  EXPECT_EQ(none.rerunButton(), nullptr);
  EXPECT_EQ(none.copyButton(), nullptr);

  // Nothing identifies this review: no roster, no summary, no run. Its text can still be copied,
  // but Re-run is not offered although an action was passed.
  ReviewRunBanner idle(reviewRunBannerInputs({}, catalog(), ReviewMode::sequential, std::nullopt, std::nullopt, {}, {},
                                             QStringLiteral("text"), [] {}));
  EXPECT_EQ(idle.rerunButton(), nullptr);
  EXPECT_NE(idle.copyButton(), nullptr);
  EXPECT_EQ(idle.modelText(), "");

  ScreenshotStage stage({onePtr, nonePtr});
  saveScreenshots(stage, "RunBanner", "single-and-capsule");
}

// The single-line layout needs both sides for a dot: an identity, which is a reviewer or the
// model's name, and a time, which comes from a run or a summary. One side alone gets none.
TEST_F(BannerTest, TheSingleLineDotStandsOnlyBetweenAnIdentityAndATime) {
  ReviewRunDisplayState agent{"External agent", now(), std::nullopt, nullptr};
  struct Case {
    const char* name;
    // Passed to panel(); 0 gives an empty roster, which leaves the model capsule as the possible
    // identity.
    std::size_t reviewers;
    std::optional<ReviewSummary> summary;
    std::optional<ReviewRunDisplayState> running;
    qsizetype dots;
  };
  const std::vector<Case> cases = {
      {"reviewer and time", 1, summary(1, 2), std::nullopt, 1},
      {"model capsule and elapsed time", 0, std::nullopt, agent, 1},
      {"reviewer without a summary", 1, std::nullopt, std::nullopt, 0},
      {"unreadable review: neither", 0, std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    ReviewRunBanner banner(reviewRunBannerInputs(panel(c.reviewers), catalog(), ReviewMode::sequential, c.summary,
                                                 c.running, {}, {}, QStringLiteral("text"), [] {}));
    // These banners are not shown, so isVisible() would be false for each child. isVisibleTo()
    // looks at the hidden flags up to the banner and works without a window.
    qsizetype dots = 0;
    for (QWidget* child : banner.findChildren<QWidget*>())
      dots += dynamic_cast<SeparatorDot*>(child) && child->isVisibleTo(&banner) ? 1 : 0;
    EXPECT_EQ(dots, c.dots) << c.name;
  }

  // The same inputs as the last case above, now shown and laid out to check that what remains is
  // not cut.
  ReviewRunBanner unreadable(reviewRunBannerInputs({}, catalog(), ReviewMode::sequential, std::nullopt, std::nullopt, {},
                                                   {}, QStringLiteral("text"), [] {}));
  unreadable.resize(640, unreadable.sizeHint().height());
  unreadable.show();
  QApplication::processEvents();
  // The helper returns the clipped widgets as strings, so a failure prints which ones were cut.
  EXPECT_EQ(clippedWidgets(unreadable), std::vector<std::string>{});
  saveScreenshots(unreadable, "RunBanner", "unreadable-review");
}

// One banner at one width, with the line breaks expected there.
struct WidthCase {
  // Names the screenshot as it is, and the test once its hyphens are removed.
  std::string name;
  // 0 gives the layout with the model capsule, 1 the single reviewer, and more than one the panel
  // with chips.
  std::size_t reviewers;
  // Decides which actions compete for the width: Cancel during a run, otherwise copy and Re-run.
  bool running;
  int width;
  // Expected result of actionsWrapped(): the buttons stand on a line of their own below the rest.
  bool wraps;
  /// The time line ("12,900 tokens · 5 min. ago") is shown whole: it has a line to itself when the
  /// actions leave it too little room, and with one reviewer also when the names do.
  bool timeWhole = true;
  /// The time stands under the names (or the model), with no dot before it.
  bool timeBelow = false;
};

class BannerWidthTest : public BannerTest, public ::testing::WithParamInterface<WidthCase> {};

// The report side of the AI review overview is about 440 points wide in the smallest window: the
// actions then take a line of their own instead of being cut. (Two chips side by side need about 580.)
TEST_P(BannerWidthTest, NothingIsCutAndTheActionsMoveBelowWhenNarrow) {
  const WidthCase& c = GetParam();
  // The single reviewer gets a long model name, so its names and the time really do compete for
  // room at the narrow widths.
  std::vector<Reviewer> roster = c.reviewers == 1
                                     ? std::vector<Reviewer>{Reviewer("scripted", "scripted/a-long-model-name-v2",
                                                                      VendorID::unknown())}
                                     : panel(c.reviewers);
  if (c.reviewers == 0) roster.clear();
  std::vector<ProviderDescriptor> providers{ProviderDescriptor{ProviderID("scripted"), "Scripted"},
                                            ProviderDescriptor{ProviderID("or"), "OpenRouter"}};
  // Uses the real clock, which is harmless here because the checks compare against
  // banner.timeText() and not against a fixed time.
  ReviewRunDisplayState state{"[OpenAI] GPT-5", now() - std::chrono::seconds(75), 0, [this] { ++cancels; }};
  ReviewRunBanner banner(reviewRunBannerInputs(
      roster, providers, ReviewMode::parallel, summary(12000, 900),
      c.running ? std::optional<ReviewRunDisplayState>(state) : std::nullopt,
      {ReviewerOutcome::succeeded(), ReviewerOutcome::failed("quota")}, {}, QStringLiteral("## Review"), [] {}));
  // Checked before resizing, because a widget cannot be made narrower than its minimum and the
  // test would then run at another width than the one it names.
  EXPECT_LE(banner.minimumSizeHint().width(), c.width);
  // Rows and wrapped lines depend on the width, so the height is asked for at exactly that width.
  banner.resize(c.width, banner.heightForWidth(c.width));
  banner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&banner));
  EXPECT_EQ(banner.actionsWrapped(), c.wraps);
  EXPECT_EQ(banner.timeWrapped(), c.timeBelow);
  EXPECT_EQ(clippedWidgets(banner), std::vector<std::string>{});
  // With one reviewer (or none), a dot stands only between the identity and the time on one line.
  if (c.reviewers <= 1) {
    const auto widgets = banner.findChildren<QWidget*>();
    // The banner is on screen by now, so plain isVisible() is enough. A time on its own line has
    // no dot, since nothing stands before it there.
    EXPECT_EQ(std::count_if(widgets.begin(), widgets.end(),
                            [](const QWidget* w) { return dynamic_cast<const SeparatorDot*>(w) && w->isVisible(); }),
              c.timeBelow ? 0 : 1);
  }
  // A false value skips this block; it does not demand that the time is cut.
  if (c.timeWhole) {
    QApplication::processEvents();
    const ElidedText* time = nullptr;
    for (const QWidget* widget : banner.findChildren<QWidget*>()) {
      const auto* text = dynamic_cast<const ElidedText*>(widget);
      // The time line has no accessor for its widget, so it is found by its text among the visible
      // elided labels.
      if (text != nullptr && text->isVisible() && text->text() == banner.timeText()) time = text;
    }
    ASSERT_NE(time, nullptr);
    // shownText() is what is drawn after cutting, so equality means that no ellipsis was needed.
    EXPECT_EQ(time->shownText(), time->text()) << time->width() << " wide";
    // The identity above a time of its own line starts where the line starts, not centred over it:
    // the avatar (the names and the time stand beside it), or the model's capsule.
    if (c.timeBelow) {
      const QWidget* leading = nullptr;
      for (const QWidget* widget : banner.findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        // With one reviewer the avatar is the leftmost part of the identity.
        if (c.reviewers == 1 && dynamic_cast<const BrandAvatar*>(widget) != nullptr) leading = widget;
        const auto* label = dynamic_cast<const QLabel*>(widget);
        // Without reviewers the label with the model's name is found first, and its parent is the
        // capsule whose left edge counts.
        if (c.reviewers == 0 && label != nullptr && label->text() == banner.modelText()) leading = widget->parentWidget();
      }
      ASSERT_NE(leading, nullptr);
      // Both edges are mapped into the banner's coordinates, since the widgets may have different
      // parents and their own x values could not be compared.
      const int timeLeft = time->mapTo(&banner, QPoint(0, 0)).x();
      const int leadingLeft = leading->mapTo(&banner, QPoint(0, 0)).x();
      // The names and the time both stand to the right of the avatar, so it has to start further
      // left. A capsule has nothing beside it and must share the time's left edge exactly.
      if (c.reviewers == 1) {
        EXPECT_LT(leadingLeft, timeLeft);
      } else {
        EXPECT_EQ(leadingLeft, timeLeft);
      }
    }
  }
  // Which buttons exist depends on the case, so the missing ones come back null and are skipped.
  for (QAbstractButton* button : {banner.copyButton(), banner.rerunButton(), banner.cancelButton()}) {
    if (button == nullptr) continue;
    // A button narrower than its size hint would squeeze its label. The next check makes sure that
    // it also lies wholly inside the banner.
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->accessibleName().toStdString();
    EXPECT_TRUE(banner.rect().contains(QRect(button->mapTo(&banner, QPoint(0, 0)), button->size())));
  }
  saveScreenshots(banner, "RunBanner", c.name);
}

// The same width can give different results: at 620 a single reviewer's finished banner moves its
// actions down, while the running one keeps them on the line, because each shows other buttons and
// another time text.
INSTANTIATE_TEST_SUITE_P(Widths, BannerWidthTest,
                         ::testing::Values(WidthCase{"single-wide", 1, false, 860, false},
                                           WidthCase{"single-narrow", 1, false, 440, true, true, true},
                                           WidthCase{"single-running-narrow", 1, true, 440, true, true, true},
                                           WidthCase{"single-middle", 1, false, 620, true},
                                           WidthCase{"single-running-middle", 1, true, 620, false},
                                           WidthCase{"single-narrowest", 1, false, 340, true, true, true},
                                           WidthCase{"model-narrow", 0, false, 440, true},
                                           WidthCase{"model-narrowest", 0, true, 340, true, true, true},
                                           WidthCase{"panel-wide", 2, false, 860, false},
                                           WidthCase{"panel-narrow", 2, false, 600, true},
                                           // In the least window the panel's chips stack and its time gives up room.
                                           WidthCase{"panel-two-least", 2, false, 440, true, false},
                                           WidthCase{"panel-three-least", 3, false, 440, true, false},
                                           WidthCase{"panel-running-least", 3, true, 440, true, false},
                                           // The outline at its widest in the least window.
                                           WidthCase{"panel-narrowest", 3, false, 340, true, false},
                                           WidthCase{"panel-running-narrowest", 3, true, 340, true},
                                           WidthCase{"panel-running", 3, true, 860, false}),
                         [](const auto& info) {
                           // GoogleTest allows no hyphens in parameter names, so "single-wide"
                           // becomes "singlewide". Names must stay distinct without their hyphens.
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

class ChipTest : public WidgetTest {};

// A chip works out its state from what it is given. With no running index and no outcome it is
// complete; with an outcome it takes that state; with an index it is active or queued, depending
// on its own position.
TEST_F(ChipTest, EveryState) {
  const auto made = reviewerSlots(panel(3), catalog());
  // The second value is the index of the reviewer at work. With 0, the chips for slots 1 and 2 are
  // still waiting, so both are queued.
  std::vector<ReviewerChip*> chips{
      new ReviewerChip({made[0], std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
      new ReviewerChip({made[1], 0, std::nullopt, std::nullopt, std::nullopt}),
      new ReviewerChip({made[2], 0, std::nullopt, std::nullopt, std::nullopt}),
      new ReviewerChip({made[0], std::nullopt, ReviewerOutcome::succeeded(), 1000, std::nullopt}),
      new ReviewerChip({made[1], std::nullopt,
                        ReviewerOutcome::failed("The model's answer could not be read as a review after two attempts."),
                        std::nullopt, std::nullopt}),
      new ReviewerChip({made[2], std::nullopt, ReviewerOutcome::cancelled(), std::nullopt, std::nullopt})};
  for (auto* chip : chips) chip->setFixedWidth(300);
  EXPECT_EQ(chips[0]->state(), S::complete);
  EXPECT_EQ(chips[1]->state(), S::queued);
  EXPECT_EQ(chips[2]->state(), S::queued);
  // Finding counts are written without a thousands separator, unlike the token counts in the
  // banner's time line.
  EXPECT_EQ(chips[3]->statusText(), "1000 findings");
  EXPECT_EQ(chips[4]->state(), S::failed);
  // A failure needs to be noticed, so its chip keeps full opacity, while a cancelled one is
  // dimmed.
  EXPECT_EQ(chips[4]->targetOpacity(), 1.0);
  EXPECT_EQ(chips[5]->state(), S::cancelled);
  // The same index 0, now with slot 0 itself, so this reviewer is the one at work.
  auto* active = new ReviewerChip({made[0], 0, std::nullopt, std::nullopt, std::nullopt});
  active->setFixedWidth(300);
  EXPECT_EQ(active->state(), S::active);
  ScreenshotStage stage({{chips[0], active, chips[1]}, {chips[3], chips[4], chips[5]}});
  stage.show();
  saveScreenshots(stage, "ReviewerChip", "every-state");
}

// An agent's name, a model id and a provider's error body are shown as text in the chip's tooltips.
TEST_F(ChipTest, MarkupInOutsideTextIsShownAsTextInItsTooltips) {
  // Takes a real slot and replaces its two names, so the rest of the chip is built as usual.
  ReviewerSlot slot = reviewerSlots(panel(3), catalog())[2];
  slot.makerName = "<h1>Agent</h1> with a name far too long for the chip";
  slot.modelSlug = "<img src=x>/a-model-id-that-is-far-too-long-for-the-chip";
  // Holds tags, an image reference and a bare ampersand. If the tooltip treated it as rich text,
  // the tags would vanish from what is shown and the comparison below would fail.
  const std::string reason = "<h1>502</h1><img src=\"http://tracker.example/p.png\"> Bad gateway & more";
  ReviewerChip chip({slot, std::nullopt, ReviewerOutcome::failed(reason), std::nullopt, std::nullopt});
  chip.setFixedWidth(300);
  chip.show();
  QApplication::processEvents();
  EXPECT_EQ(testing::shownToolTip(chip).toStdString(), reason);
  int elided = 0;
  for (const auto* widget : chip.findChildren<QWidget*>()) {
    const auto* text = dynamic_cast<const ElidedText*>(widget);
    // Labels that fit are passed over; the tooltip check is for text that the chip had to cut.
    if (text == nullptr || text->shownText() == text->text()) continue;
    ++elided;
    EXPECT_EQ(testing::shownToolTip(*text), text->text());
  }
  // Without this count the loop would also pass if nothing had been cut and no tooltip compared.
  EXPECT_EQ(elided, 3) << "the name, the model id and the reason are cut";
}

}  // namespace
}  // namespace quorvex
