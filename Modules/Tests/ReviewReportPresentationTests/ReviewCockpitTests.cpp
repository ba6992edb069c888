// The review cockpit while a review runs and once it has finished: verdict, findings bar, reviewers,
// stats and its one action.
#include "ReviewReportPresentation/ReviewCockpit.h"

#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/FillButtons.h"
#include "ReportFixtures.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvex {
namespace review_cockpit_tests {

using testing::fixtureReview;
using testing::makeAnnotation;
using testing::makeComment;
using std::chrono::seconds;

// Fixed starting instant for the cockpit's clock, so ages and elapsed times come out as exact
// strings instead of depending on when the test runs.
const Timestamp clockNow = Timestamp(seconds(1'800'000'000));

// Provider and vendor are separate arguments because a model can be reached through a provider
// that did not make it; the reviewer detail line names makers, not providers.
Reviewer reviewer(const std::string& provider, const std::string& model, const std::string& vendor) {
  return Reviewer(provider, model, VendorID(vendor));
}

// The two token counts are optional on their own, so a test can leave the prompt count unknown and
// still give a completion count.
ReviewSummary summaryOf(std::optional<std::int64_t> prompt, std::optional<std::int64_t> completion,
                        std::optional<ReviewReadiness> readiness = std::nullopt, std::string model = "gpt-5") {
  // Dated 300 seconds before clockNow, which a cockpit whose clock stands at clockNow shows as "5
  // min. ago".
  return ReviewSummary(ReviewID::random(), "", std::move(model), prompt, completion, readiness, clockNow - seconds(300));
}

class ReviewCockpitTest : public testing::WidgetTest {
 protected:
  std::unique_ptr<ReviewCockpit> make(ReviewCockpit::Inputs inputs) {
    // The clock callback captures the fixture and reads `current` at each call, so a test moves
    // time by changing `current` and then calling tick(). The cockpit must not outlive the
    // fixture.
    auto cockpit = std::make_unique<ReviewCockpit>(std::move(inputs), [this] { return current; });
    // The width of 300 matters: the finished review's reviewer line is too long for it and has to
    // be cut.
    cockpit->resize(300, 640);
    return cockpit;
  }
  Timestamp current = clockNow;
};

// Default inputs stand for a finished review with no comments, outcomes, roster or summary. The
// missing summary gives a dash for both tokens and time, and the empty roster still counts as one
// reviewer.
TEST_F(ReviewCockpitTest, FinishedWithNothingIsAllClear) {
  auto cockpit = make({});
  EXPECT_EQ(cockpit->headline(), "All clear");
  EXPECT_EQ(cockpit->detail(), "Nothing to flag in this diff.");
  EXPECT_EQ(cockpit->dotRole(), Palette::Role::severitySuggestion);
  EXPECT_EQ(cockpit->findingsTotal(), "0");
  EXPECT_EQ(cockpit->emptyFindingsText(), "No findings yet.");
  EXPECT_EQ(cockpit->tokensValue(), "—");
  EXPECT_EQ(cockpit->timeLabel(), "RAN");
  EXPECT_EQ(cockpit->timeValue(), "—");
  EXPECT_EQ(cockpit->reviewerCountLine(), "1 reviewer");
  EXPECT_EQ(cockpit->reviewerDetailLine(), "sequential");
  EXPECT_EQ(cockpit->cancelButton(), nullptr);
  EXPECT_EQ(cockpit->copyButton(), nullptr) << "no review text, no copy row";
}

// Having no findings is good news only if somebody looked. With one failed and one cancelled
// outcome the headline is neutral; with no outcomes at all, as in the test above, it is "All
// clear".
TEST_F(ReviewCockpitTest, NoReviewerFinishedIsNotAllClear) {
  ReviewCockpit::Inputs inputs;
  inputs.outcomes = {ReviewerOutcome::failed("HTTP 500"), ReviewerOutcome::cancelled()};
  auto cockpit = make(inputs);
  EXPECT_EQ(cockpit->headline(), "Reviewers did not finish");
  EXPECT_EQ(cockpit->detail(), "No reviewer finished its pass.");
  EXPECT_EQ(cockpit->dotRole(), Palette::Role::textTertiary);
  testing::saveScreenshots(*cockpit, "ReviewCockpit", "unfinished");

  // One success among the three outcomes is enough to turn the same empty review into "All clear".
  inputs.outcomes.push_back(ReviewerOutcome::succeeded());
  cockpit->setInputs(inputs);
  EXPECT_EQ(cockpit->headline(), "All clear");
}

// An answer that could not be read is kept as a diagnostic; it never reads as a pass, and a panel says
// whose answer it was. A panel whose other reviewer's findings are shown is headed by their verdict.
struct UnreadableCase {
  // Becomes the test's name suffix and also picks the one case that is pictured.
  const char* name;
  // Empty for a pass without named reviewers; the detail then speaks of "The reviewer" instead of
  // naming one.
  std::vector<Reviewer> roster;
  std::vector<ReviewAnnotation> annotations;
  // Left empty in three of the four cases, where the result has to come from the roster and the
  // annotations alone.
  std::vector<ReviewerOutcome> outcomes;
  std::string detail;
  // Also decides whether the dot is checked: the error colour is expected with the "could not be
  // read" headline.
  std::string headline;
};

class UnreadableCockpitTest : public ReviewCockpitTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableCockpitTest, SaysTheReviewCouldNotBeRead) {
  ReviewCockpit::Inputs inputs;
  inputs.reviewerRoster = GetParam().roster;
  inputs.annotations = GetParam().annotations;
  inputs.outcomes = GetParam().outcomes;
  inputs.mode = ReviewMode::parallel;
  // Each case carries an agreement, so a friendly comment is shown not to hide an unreadable
  // answer when nobody else reviewed.
  inputs.comments = {makeComment(CommentKind::agreement, CommentSeverity::info)};
  auto cockpit = make(inputs);
  EXPECT_EQ(cockpit->headline(), QString::fromStdString(GetParam().headline));
  EXPECT_EQ(cockpit->detail().toStdString(), GetParam().detail);
  if (GetParam().headline == "Review could not be read") {
    EXPECT_EQ(cockpit->dotRole(), Palette::Role::severityError);
  }
  if (std::string(GetParam().name) == "OneOfAPanel") testing::saveScreenshots(*cockpit, "ReviewCockpit", "unreadable");
}

// The same provider and model pair as the second roster entry of OneOfAPanel, so the note can be
// traced to that reviewer.
const ReviewerID claude("anthropic", "claude");

// The first two cases have no other reviewer, so the unreadable answer takes the headline. In the
// last two another reviewer remains and the verdict stands. The failure note is left out of the
// count: OneOfAPanel has an agreement, an annotation and a failure note, and reads "2 notes".
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableCockpitTest,
    ::testing::Values(
        UnreadableCase{"ASinglePass",
                       {},
                       {answerFailureNote(UnreadableAnswerCause::unreadable, "Looks fine to me.", fixtureReview, std::nullopt)},
                       {},
                       "The reviewer\u2019s answer could not be read.", "Review could not be read"},
        UnreadableCase{"ALoneReviewer",
                       {reviewer("openai", "gpt-5", "openai")},
                       {answerFailureNote(UnreadableAnswerCause::unreadable, "prose", fixtureReview, ReviewerID("openai", "gpt-5"))},
                       {},
                       "The answer of OpenAI gpt-5 could not be read.", "Review could not be read"},
        UnreadableCase{"OneOfAPanel",
                       {reviewer("openai", "gpt-5", "openai"), reviewer("anthropic", "claude", "anthropic")},
                       {makeAnnotation(), answerFailureNote(UnreadableAnswerCause::unreadable, "{broken", fixtureReview, claude)},
                       {ReviewerOutcome::succeeded(), ReviewerOutcome::failed("unreadable")},
                       "2 notes worth a glance. The answer of Anthropic claude could not be read.", "Looks good to me"},
        UnreadableCase{"OneOfTwoModelsOfAMaker",
                       {reviewer("openai", "gpt-5", "openai"), reviewer("openai", "gpt-4o", "openai")},
                       {answerFailureNote(UnreadableAnswerCause::unreadable, "prose", fixtureReview, ReviewerID("openai", "gpt-4o"))},
                       {},
                       "1 note worth a glance. The answer of OpenAI gpt-4o could not be read.", "Looks good to me"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the note a pass leaves for an unreadable answer makes a review unreadable: any other
// diagnostic, an untitled one too, keeps the verdict.
TEST_F(ReviewCockpitTest, OtherDiagnosticsKeepTheVerdict) {
  for (const char* title : {"comment_anchor", ""}) {
    SCOPED_TRACE(title);
    ReviewCockpit::Inputs inputs;
    inputs.reviewerRoster = {reviewer("openai", "gpt-5", "openai")};
    // The diagnostic belongs to the only reviewer on the roster, as in ALoneReviewer, so being
    // attributed to a lone reviewer is not enough to make the review unreadable.
    inputs.annotations = {makeAnnotation(AnnotationKind::diagnostic, title, "outcome: relocated", std::nullopt,
                                         ReviewerID("openai", "gpt-5"))};
    auto cockpit = make(inputs);
    EXPECT_EQ(cockpit->headline(), "Looks good to me");
  }
}

TEST_F(ReviewCockpitTest, FinishedReviewShowsVerdictBreakdownReviewersAndCopy) {
  ReviewCockpit::Inputs inputs;
  // One error is the "1 to clear"; the nit, the agreement and the two annotations below are the "4
  // more to weigh", which makes the total 5.
  inputs.comments = {makeComment(CommentKind::bug, CommentSeverity::error),
                     makeComment(CommentKind::nit, CommentSeverity::warning),
                     makeComment(CommentKind::agreement, CommentSeverity::info)};
  inputs.annotations = {makeAnnotation(), makeAnnotation()};
  // 10000 + 2345 = 12345 tokens, shortened to "12.3k".
  inputs.summary = summaryOf(10000, 2345, ReviewReadiness::needsChanges);
  // The first two reviewers share a maker and appear once in the detail line, while the count
  // stays at 5. The last has an unknown vendor and is listed by its model, "agent". That leaves
  // four names, of which three get an avatar.
  inputs.reviewerRoster = {reviewer("openai", "gpt-5", "openai"), reviewer("openrouter", "gpt-5-mini", "openai"),
                           reviewer("anthropic", "claude", "anthropic"), reviewer("xai", "grok", "xai"),
                           reviewer("acp", "agent", "unknown")};
  inputs.mode = ReviewMode::parallel;
  inputs.reviewText = "# AI review\n\nAll of it.";
  inputs.outcomes = {ReviewerOutcome::succeeded(), ReviewerOutcome::failed("x")};
  auto cockpit = make(inputs);
  EXPECT_EQ(cockpit->headline(), "Needs a look");
  EXPECT_EQ(cockpit->detail(), "1 to clear, 4 more to weigh.");
  EXPECT_EQ(cockpit->dotRole(), Palette::Role::severityError);
  EXPECT_EQ(cockpit->findingsTotal(), "5");
  EXPECT_EQ(cockpit->breakdownRows(), (QStringList{"Bugs 1", "Nits 1", "Agreements 1", "Notes 2"}));
  EXPECT_EQ(cockpit->avatarCount(), 3);
  EXPECT_EQ(cockpit->reviewerCountLine(), "5 reviewers");
  EXPECT_EQ(cockpit->reviewerDetailLine(), "OpenAI · Anthropic · xAI · agent · parallel");
  EXPECT_EQ(cockpit->tokensValue(), "12.3k");
  EXPECT_EQ(cockpit->timeValue(), "5 min. ago");
  ASSERT_NE(cockpit->copyButton(), nullptr);
  EXPECT_EQ(testing::shownToolTip(*cockpit->copyButton()), "Copy this review as Markdown");
  testing::saveScreenshots(*cockpit, "ReviewCockpit", "finished");
  // reviewerDetailLine() returns the full text even when it does not fit;
  // shownReviewerDetailLine() returns what is drawn, here ending in an ellipsis.
  EXPECT_TRUE(cockpit->shownReviewerDetailLine().endsWith(QStringLiteral("…"))) << "the card keeps its width";
  // The long line must not raise the minimum width, or the card would push its column wider than
  // 300.
  EXPECT_LE(cockpit->widget()->minimumSizeHint().width(), 300);
  QTest::mouseClick(cockpit->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "# AI review\n\nAll of it.");
}

TEST_F(ReviewCockpitTest, RunningShowsProgressTicksAndCancels) {
  int cancels = 0;
  ReviewCockpit::Inputs inputs;
  // A summary can exist while the run goes on. With the prompt count unknown, the completion count
  // stands alone as "500".
  inputs.summary = summaryOf(std::nullopt, 500, std::nullopt, "gpt-5");
  // Started 75 seconds before the clock, hence "1:15".
  inputs.running = ReviewRunDisplayState{"gpt-5", clockNow - seconds(75), std::nullopt, [&] { ++cancels; }};
  // Review text is present on purpose, so the missing copy button can be put down to the run still
  // going.
  inputs.reviewText = "# AI review";
  auto cockpit = make(inputs);
  EXPECT_EQ(cockpit->headline(), "Reviewing…");
  EXPECT_EQ(cockpit->detail(), "Scanning the diff…");
  EXPECT_EQ(cockpit->dotRole(), Palette::Role::runningIndicator);
  EXPECT_EQ(cockpit->timeLabel(), "ELAPSED");
  EXPECT_EQ(cockpit->timeValue(), "1:15");
  EXPECT_EQ(cockpit->tokensValue(), "500");
  // Without a roster, the model's name takes the place of the makers in this line.
  EXPECT_EQ(cockpit->reviewerDetailLine(), "gpt-5 · sequential");
  EXPECT_EQ(cockpit->copyButton(), nullptr) << "no copy while running";
  ASSERT_NE(cockpit->cancelButton(), nullptr);
  testing::saveScreenshots(*cockpit, "ReviewCockpit", "running");

  // 75 + 3650 = 3725 seconds, which is 62 minutes and 5 seconds: the minutes run on past 60
  // instead of turning into hours.
  current += seconds(3650);
  cockpit->tick();
  EXPECT_EQ(cockpit->timeValue(), "62:05");

  QTest::mouseClick(cockpit->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancels, 1);

  // Comments and annotations both count as findings, so 1 + 2 gives three; clearing the
  // annotations leaves one and checks the singular.
  inputs.comments = {makeComment(CommentKind::nit, CommentSeverity::info)};
  inputs.annotations = {makeAnnotation(), makeAnnotation()};
  cockpit->setInputs(inputs);
  EXPECT_EQ(cockpit->detail(), "3 findings so far.");
  inputs.annotations.clear();
  cockpit->setInputs(inputs);
  EXPECT_EQ(cockpit->detail(), "1 finding so far.");
  testing::saveScreenshots(*cockpit, "ReviewCockpit", "running-findings");

  // A start time ahead of the clock is held at zero instead of giving a negative time.
  inputs.running->startedAt = current + seconds(30);
  cockpit->setInputs(inputs);
  EXPECT_EQ(cockpit->timeValue(), "0:00");

  // The run is still on, but without a cancel action there is nothing for the button to do, so it
  // is taken away.
  inputs.running->onCancel = nullptr;
  cockpit->setInputs(inputs);
  EXPECT_EQ(cockpit->cancelButton(), nullptr);
}

TEST_F(ReviewCockpitTest, EscapeCancelsUnlessATextFieldHasTheFocus) {
  int cancels = 0;
  // The window lives on the stack and owns the field and the cockpit through its layout, so
  // neither is deleted by hand.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit;
  ReviewCockpit::Inputs inputs;
  inputs.running = ReviewRunDisplayState{"gpt-5", clockNow, std::nullopt, [&] { ++cancels; }};
  auto* cockpit = new ReviewCockpit(inputs, [] { return clockNow; });
  layout->addWidget(field);
  layout->addWidget(cockpit);
  window.resize(320, 700);
  window.show();
  // Keyboard focus takes effect only in the active window, so the test stops here if the window
  // cannot become active.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(cancels, 0) << "the text field keeps its Escape";

  // Focus has to leave the text field first; the same key then reaches the cockpit and cancels.
  cockpit->cancelButton()->setFocus();
  QTest::keyClick(cockpit->cancelButton(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  QTest::keyClick(cockpit->cancelButton(), Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_EQ(cancels, 1) << "only Escape without modifiers";
}

}  // namespace
}  // namespace quorvex
