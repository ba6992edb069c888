// The report of a review: its derived lists (file groups, counts per reviewer, reviewer lookup) as
// tables, and the report's rows, re-run row, drawer and outline width, with pictures.
#include "FeaturesAIReview/AIReviewOverviewView.h"

#include "CoreReviewEngine/ClipboardFormat.h"
#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/ResizableSplit.h"
#include "FeaturesAIReview/ReviewActivityDrawer.h"
#include "ReviewReportPresentation/AnnotationsSection.h"
#include "ReviewReportPresentation/FindingCards.h"
#include "ReviewReportPresentation/FindingsSection.h"
#include "ReviewReportPresentation/ReviewCockpit.h"
#include "PlatformFoundation/Time.h"
#include "PlatformQt/QtMainQueue.h"
#include "ReviewerSelectionPresentation/AddReviewerView.h"
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace overview_view_tests {

using namespace std::chrono_literals;
using testing::clippedWidgets;
using testing::saveScreenshots;
using testing::WidgetTest;

// One id for all comments, annotations and summaries built here, so that they belong to the same
// review.
const ReviewID kReview = ReviewID::random();
// One base time for the whole run. Tests that care about order add offsets to it instead of
// calling now() again.
const Timestamp kT0 = now();

// The reviewer is optional because some tests need findings that no reviewer is credited with. The
// body is fixed and appears word for word in kFullReviewMarkdown, so the two must change together.
Comment finding(std::string path, std::int64_t line, std::string title, std::optional<ReviewerID> reviewer = std::nullopt,
                CommentSeverity severity = CommentSeverity::warning) {
  return Comment(CommentID::random(), kReview, std::move(path), line, severity, CommentKind::bug, std::move(title),
                 "The value changed without its callers.", std::nullopt, std::nullopt, std::move(reviewer), std::nullopt,
                 kT0);
}

// `createdAt` fills both time fields of the note and defaults to kT0, so notes are equally old
// unless a test says otherwise.
UserComment note(std::string path, std::int64_t line, std::string body, Timestamp createdAt = kT0) {
  return UserComment(UserCommentID::random(), RepoID::random(), "main", "feature", std::move(path), DiffSide::new_, line,
                     std::nullopt, UserCommentType::note, std::move(body), createdAt, createdAt);
}

// The "Design" given here is the source of the "## Design" heading in kFullReviewMarkdown, and the
// note kind that of its "[Note]" tag.
ReviewAnnotation annotation(std::string title, std::optional<ReviewerID> reviewer = std::nullopt) {
  return ReviewAnnotation(ReviewAnnotationID::random(), kReview, AnnotationKind::note, std::move(title),
                          "The parser and the renderer now share one buffer.", std::string("Design"), std::nullopt,
                          std::move(reviewer), kT0);
}

// What the report copied of inputs(true, true, true) when it made the text as it was built.
const std::string kFullReviewMarkdown =
    "# AI review\n\n"
    "## Summary\n\n"
    "The change **tightens** the parser's limits and renames two helpers.\n\n"
    "## Design\n\n"
    "### [Note] Shared buffer\n\n"
    "The parser and the renderer now share one buffer.\n\n"
    "## Findings\n\n"
    "### src/parser.c\n"
    "- L12 [Bug / Critical] Limit is off by one \u2014 The value changed without its callers.\n\n"
    "### src/render.c\n"
    "- L41 [You/Note] Check this before merging\n"
    "- L40 [Bug / Minor] Unused helper \u2014 The value changed without its callers.";

/// The widgets of a class without meta-object under `root`.
template <typename T>
std::vector<T*> widgetsOf(const QWidget& root) {
  std::vector<T*> found;
  // findChildren filters by meta-object, which these classes lack, so it is asked for all QWidgets
  // and dynamic_cast picks out the type. `root` itself is not searched.
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (auto* match = dynamic_cast<T*>(widget)) found.push_back(match);
  }
  return found;
}

// Keeps the order of the groups, so comparing the result checks sorting as well as membership.
std::vector<std::string> paths(const std::vector<FindingsFileGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.path);
  return out;
}

TEST(OverviewRules, GroupsArePathsWithFindingsOrNonBlankNotesInCodePointOrder) {
  const auto groups = AIReviewOverviewView::fileGroups(
      {finding("docs/b.md", 3, "b"), finding("Docs/a.md", 1, "A"), finding("docs/a.md", 12, "second"),
       finding("docs/a.md", 12, "third"), finding("docs/a.md", 2, "first")},
      {note("docs/a.md", 12, "late", kT0 + 5s), note("docs/a.md", 12, "early", kT0), note("blank.c", 1, " \n\t "),
       note("only-note.c", 4, "mine")},
      std::nullopt);
  EXPECT_EQ(paths(groups), (std::vector<std::string>{"Docs/a.md", "docs/a.md", "docs/b.md", "only-note.c"}));
  const FindingsFileGroup& a = groups[1];
  ASSERT_EQ(a.comments.size(), 3u);
  EXPECT_EQ(a.comments[0].title, "first");
  EXPECT_EQ(a.comments[1].title, "second");
  EXPECT_EQ(a.comments[2].title, "third");
  ASSERT_EQ(a.userComments.size(), 2u);
  // "late" was passed first but is five seconds younger, so notes on the same line are ordered by
  // creation time.
  EXPECT_EQ(a.userComments[0].body, "early");
  EXPECT_TRUE(groups[3].comments.empty());
  // Without a diff to look in, each group counts as being in it.
  for (const auto& g : groups) EXPECT_TRUE(g.isInDiff) << g.path;
}

// src/old.c was renamed to src/new.c, so a finding on the old path keeps its group but is marked
// as outside the diff.
TEST(OverviewRules, AGroupIsInTheDiffOnlyByItsPathAfterTheChange) {
  const Diff diff({DiffFile("src/new.c", std::string("src/old.c"), {}, DiffFile::Status::renamed, false),
                   DiffFile("src/app.c", std::nullopt, {}, DiffFile::Status::modified, false)});
  const auto groups = AIReviewOverviewView::fileGroups({finding("src/old.c", 1, "x"), finding("src/app.c", 1, "y")}, {},
                                                       diff);
  ASSERT_EQ(paths(groups), (std::vector<std::string>{"src/app.c", "src/old.c"}));
  EXPECT_TRUE(groups[0].isInDiff);
  EXPECT_FALSE(groups[1].isInDiff);
}

TEST(OverviewRules, CountsFindingsAndNotesPerReviewer) {
  const ReviewerID gpt("openai/gpt-5");
  const ReviewerID claude("or/claude");
  const auto counts = AIReviewOverviewView::findingCountsByReviewer(
      {finding("a", 1, "x", gpt), finding("a", 2, "y", gpt), finding("a", 3, "z"), finding("b", 1, "w", claude)},
      {annotation("n", gpt), annotation("m")});
  // gpt has two findings and one annotation, which makes 3. The finding "z" and the annotation "m"
  // have no reviewer and are counted for nobody.
  EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"openai/gpt-5", 3}, {"or/claude", 1}}));
  const auto byID = AIReviewOverviewView::reviewerByID({Reviewer("openai", "gpt-5", VendorID("openai"))});
  ASSERT_EQ(byID.reviewers.size(), 1u);
  // Found under gpt, so a reviewer's id is its provider and model joined by a slash:
  // "openai/gpt-5".
  EXPECT_EQ(byID.reviewers.at(gpt).model, "gpt-5");
}

// The three flags are passed to inputs(), and `rows` lists the expected row names from top to
// bottom.
struct RowsCase {
  std::string name;
  bool summary;
  bool notes;
  bool findings;
  std::vector<std::string> rows;
};

// Owns what a report points to: the settings, the activity and the reviewers panel model. Views
// are locals of the tests and so are destroyed before these members.
class OverviewViewTest : public WidgetTest {
 protected:
  // Builds the inputs of a finished run, with each of the three parts present or absent by its
  // flag. The roster, outcomes, selection and callbacks are set either way, so a missing row comes
  // from missing content.
  AIReviewOverviewView::Inputs inputs(bool summary, bool notes, bool findings) {
    AIReviewOverviewView::Inputs in;
    if (summary) {
      in.summary = ReviewSummary(kReview, "The change **tightens** the parser's limits and renames two helpers.",
                                 "gpt-5", 1200, 300, std::nullopt, kT0);
    }
    if (notes) in.annotations = {annotation("Shared buffer", gpt)};
    if (findings) {
      // Severity sets the word in the copied text: the error becomes "Critical" and the suggestion
      // "Minor" in kFullReviewMarkdown, which also repeats these paths, lines and titles.
      in.comments = {finding("src/parser.c", 12, "Limit is off by one", gpt, CommentSeverity::error),
                     finding("src/render.c", 40, "Unused helper", claude, CommentSeverity::suggestion)};
      in.selfReviewComments = {note("src/render.c", 41, "Check this before merging")};
    }
    in.reviewerRoster = {Reviewer("openai", "gpt-5", VendorID("openai")), Reviewer("or", "claude", VendorID("anthropic"))};
    // One outcome for each reviewer, in roster order. A test that replaces the roster replaces
    // this list too.
    in.reviewerOutcomes = {ReviewerOutcome::succeeded(), ReviewerOutcome::succeeded()};
    in.selection = ReviewerSelection{in.reviewerRoster, ReviewMode::sequential, ReasoningEffort::medium};
    in.reviewers = &panel;
    in.activity = &activity;
    in.onViewInDiff = [this](const std::string& path, std::int64_t line) { opened.emplace_back(path, line); };
    in.onRerun = [this] { ++reruns; };
    return in;
  }

  // These must equal the ids that the roster entries in inputs() produce, or findings and
  // annotations would point to reviewers the report does not know.
  const ReviewerID gpt{"openai/gpt-5"};
  const ReviewerID claude{"or/claude"};
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  // Declared before `activity`, which takes it as a constructor argument; members are initialised
  // in the order of declaration.
  QtMainQueue& mainQueue = QtMainQueue::shared();
  ReviewActivityModel activity{mainQueue};
  ReviewersPanelModel panel{{}, {}, ReviewerSelection{}};
  std::vector<std::pair<std::string, std::int64_t>> opened;
  int reruns = 0;
};

// Takes the fixture of the other report tests and adds the parameter through WithParamInterface,
// so that there is a single ::testing::Test base.
class OverviewRowsTest : public OverviewViewTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(OverviewRowsTest, ShowsTheRowsItsInputsCallFor) {
  const RowsCase& c = GetParam();
  AIReviewOverviewView view(inputs(c.summary, c.notes, c.findings), *settings);
  // Read before the view is shown: the rows are settled when it is built, and just the cards
  // inside them are filled in later.
  EXPECT_EQ(view.rowNames(), c.rows);
  ASSERT_NE(view.cockpit(), nullptr);
  EXPECT_FALSE(view.cockpit()->headline().isEmpty());
  // The reviewers panel belongs to the empty state, so it must be missing as soon as the report
  // has a summary, a note or a finding.
  EXPECT_EQ(view.findChild<ReviewersPanelView*>() != nullptr, !c.summary && !c.notes && !c.findings);
  view.resize(1100, 700);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The report's finding rows are built over a few turns once shown.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto widgets = view.findChildren<QWidget*>();
    return std::all_of(widgets.begin(), widgets.end(), [](const QWidget* widget) {
      const auto* card = dynamic_cast<const FindingsFileCard*>(widget);
      return !card || card->isComplete();
    });
  }, 30000));
  saveScreenshots(view, "AIReviewOverviewView", c.name);
}

// A divider stands between two sections and never before "rerun": three sections give two
// dividers, a single section none. With no content at all, "empty" takes the place of the
// sections.
INSTANTIATE_TEST_SUITE_P(
    Rows, OverviewRowsTest,
    ::testing::Values(RowsCase{"summary-only", true, false, false, {"summary", "rerun"}},
                      RowsCase{"full", true, true, true, {"summary", "divider", "notes", "divider", "findings", "rerun"}},
                      RowsCase{"notes-and-findings", false, true, true, {"notes", "divider", "findings", "rerun"}},
                      RowsCase{"findings-only", false, false, true, {"findings", "rerun"}},
                      RowsCase{"nothing", false, false, false, {"empty", "rerun"}}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Hyphens are not allowed in gtest parameter names; the pictures keep the name as written in
      // the table.
      std::erase(name, '-');
      return name;
    });

TEST_F(OverviewViewTest, ReRunNeedsAReviewerAndARunInProgressHidesTheRowAndTheDrawer) {
  activity.reset();
  activity.record({gpt, AgentSessionEvent::progressPreamble("Reviewing the changed files")});
  // The recorded event reaches the model through the main queue, so its content shows up after
  // some turns of the event loop. The reports below are built after that, because the drawer
  // depends on it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return activity.hasContent(); }, 30000));

  AIReviewOverviewView finished(inputs(true, false, true), *settings);
  ASSERT_NE(finished.rerunButton(), nullptr);
  QTest::mouseClick(finished.rerunButton(), Qt::LeftButton);
  EXPECT_EQ(reruns, 1);
  ASSERT_NE(finished.drawer(), nullptr);
  // isVisible() is true only once the parent window is shown too.
  finished.show();
  EXPECT_TRUE(finished.drawer()->isVisible());

  auto none = inputs(true, false, true);
  // A report with an empty selection keeps its re-run button but disables it, unlike a running
  // one, which has no such button.
  none.selection.reviewers.clear();
  AIReviewOverviewView noReviewers(std::move(none), *settings);
  EXPECT_FALSE(noReviewers.rerunButton()->isEnabled());

  auto running = inputs(true, false, true);
  // The callback, the selection and the recorded activity are all still there, so the missing
  // button and drawer come from the running state alone.
  running.running = ReviewRunDisplayState{"2 models", kT0, 1, [] {}};
  AIReviewOverviewView live(std::move(running), *settings);
  EXPECT_EQ(live.rerunButton(), nullptr);
  EXPECT_EQ(live.drawer(), nullptr);
  // The row list now ends with the last content row, where a finished report ends with "rerun".
  EXPECT_EQ(live.rowNames().back(), "findings");
}

// The report of a one-reviewer run of a custom provider in the smallest window (1020 × 420 less the
// sidebar and the screen's header): the banner, the cockpit and the findings keep every control whole.
TEST_F(OverviewViewTest, NothingIsCutInTheSmallestWindow) {
  AIReviewOverviewView::Inputs in = inputs(true, false, false);
  const Reviewer scripted("scripted", "m1", VendorID::unknown());
  // Roster, catalog, outcomes and selection are replaced together so that they describe the same
  // single reviewer. The catalog entry supplies the display name "Scripted".
  in.reviewerRoster = {scripted};
  in.catalog = {ProviderDescriptor{ProviderID("scripted"), "Scripted"}};
  in.reviewerOutcomes = {ReviewerOutcome::succeeded()};
  in.selection = ReviewerSelection{in.reviewerRoster, ReviewMode::sequential, ReasoningEffort::medium};
  in.summary = ReviewSummary(kReview, "One change.", "[Scripted] m1", 1200, 300, ReviewReadiness::minorComments, kT0);
  in.comments = {Comment(CommentID::random(), kReview, "src/app.c", 5, CommentSeverity::suggestion, CommentKind::bug,
                         std::string("v5 changed"), "v5 became 500.", std::nullopt, std::nullopt,
                         ReviewerID("scripted/m1"), std::nullopt, kT0)};
  in.selfReviewComments = {note("src/app.c", 3, "Check the callers")};
  AIReviewOverviewView view(std::move(in), *settings);
  view.resize(760, 360);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto widgets = view.findChildren<QWidget*>();
    // Tells "no cards yet" from "all cards complete". Without it the wait could end before the
    // first card exists, and the checks would measure an unfinished report.
    bool any = false;
    for (const QWidget* widget : widgets) {
      const auto* card = dynamic_cast<const FindingsFileCard*>(widget);
      if (card == nullptr) continue;
      any = true;
      if (!card->isComplete()) return false;
    }
    return any;
  }, 30000));
  // Runs the remaining layout events before sizes are measured.
  QApplication::processEvents();
  // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
  // clipped widgets.
  EXPECT_EQ(clippedWidgets(*view.banner()), std::vector<std::string>{});
  EXPECT_EQ(clippedWidgets(*view.cockpit()->widget()), std::vector<std::string>{});
  EXPECT_EQ(clippedWidgets(*view.report()->widget()), std::vector<std::string>{});
  // A button can be whole in itself and still be pushed out of the banner, so its width is checked
  // against its size hint and its rectangle, in banner coordinates, against the banner's.
  for (QAbstractButton* button : {view.banner()->copyButton(), view.banner()->rerunButton()}) {
    ASSERT_NE(button, nullptr);
    EXPECT_GE(button->width(), button->sizeHint().width());
    const QRect onBanner(button->mapTo(view.banner(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(view.banner()->rect().contains(onBanner)) << button->accessibleName().toStdString();
  }
  // The cockpit counts the AI's findings; the findings list adds the user's own note.
  EXPECT_EQ(view.cockpit()->findingsTotal(), "1");
  EXPECT_EQ(view.cockpit()->headline(), "Needs a look");
  // The suggestion is the one to clear; the user's note does not add to this number.
  EXPECT_EQ(view.cockpit()->detail(), "1 to clear before merge.");
  const FindingsSection* findings = nullptr;
  for (const QWidget* widget : view.findChildren<QWidget*>()) {
    // Keeps the first match. The type is tested with dynamic_cast because the section is not
    // looked up by name or meta-object.
    if (findings == nullptr) findings = dynamic_cast<const FindingsSection*>(widget);
  }
  ASSERT_NE(findings, nullptr);
  // One AI finding plus the user's note.
  EXPECT_EQ(findings->countText(), "2 findings");
  saveScreenshots(view, "AIReviewOverviewView", "smallest-window");
}

// "Copy as Markdown" (the banner's and the outline's) copies the review as the report's inputs make
// it, and neither holds the text before it is copied: a review of many notes keeps no copy of it.
TEST_F(OverviewViewTest, CopyAsMarkdownMakesTheReviewTextOnlyWhenCopied) {
  struct CopyCase {
    const char* name;
    bool summary, notes, findings;
  };
  for (const CopyCase& c : {CopyCase{"full", true, true, true}, CopyCase{"summary only", true, false, false},
                            CopyCase{"notes only", false, true, false}, CopyCase{"findings only", false, false, true},
                            CopyCase{"nothing", false, false, false}}) {
    // Adds the case name to each failure inside the loop, as all five cases share these lines.
    SCOPED_TRACE(c.name);
    AIReviewOverviewView::Inputs in = inputs(c.summary, c.notes, c.findings);
    // Has to come before `in` is moved into the view, which may leave its lists empty.
    const std::string expected =
        AIReviewClipboardFormat::reviewMarkdown(in.summary, in.annotations, in.comments, in.selfReviewComments);
    AIReviewOverviewView view(std::move(in), *settings);
    // No bytes are held after construction; the text is made when a copy button asks for it.
    EXPECT_EQ(view.banner()->inputs().reviewText.heldBytes(), 0u);
    EXPECT_EQ(view.cockpit()->inputs().reviewText.heldBytes(), 0u);
    // A review with nothing in it has no text to copy, so neither place offers a button and there
    // is nothing to click.
    if (expected.empty()) {
      EXPECT_EQ(view.banner()->copyButton(), nullptr);
      EXPECT_EQ(view.cockpit()->copyButton(), nullptr);
      continue;
    }
    ASSERT_NE(view.banner()->copyButton(), nullptr);
    ASSERT_NE(view.cockpit()->copyButton(), nullptr);
    QApplication::clipboard()->clear();
    QTest::mouseClick(view.banner()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
    // Cleared again so that the cockpit's copy cannot pass on text left behind by the banner's.
    QApplication::clipboard()->clear();
    QTest::mouseClick(view.cockpit()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
    // The whole review of the full fixture, as the report copied it when it held the text.
    if (std::string(c.name) == "full") {
      // `expected` comes from the formatter itself and would follow any change in it; this fixed
      // text catches such a change.
      EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kFullReviewMarkdown);
    }
  }
}

// Who is named on the cards: a custom provider's model by the provider's name, as the banner, the
// cockpit and the reviewer panel name it; a finding an MCP client appended itself by that client.
TEST_F(OverviewViewTest, EveryCardNamesItsReviewerAsThePanelDoes) {
  AIReviewOverviewView::Inputs in = inputs(true, false, false);
  // The vendor is unknown, so the name "Night Lab" can come from nowhere but the catalog entry
  // below, found by the provider id.
  const Reviewer custom("night-lab", "llama-3.3", VendorID::unknown());
  in.reviewerRoster = {custom};
  in.catalog = {ProviderDescriptor{ProviderID("night-lab"), "Night Lab"}};
  in.reviewerOutcomes = {ReviewerOutcome::succeeded()};
  in.selection = ReviewerSelection{in.reviewerRoster, ReviewMode::sequential, ReasoningEffort::medium};
  // Taken from reviewerSlots() and compared with the fixed name, so the checks below hold the
  // cards to the same source of names.
  const std::string panelName = reviewerSlots(in.reviewerRoster, in.catalog).front().makerName;
  ASSERT_EQ(panelName, "Night Lab");
  // Kept as a named object because the reply below needs its id as parent.
  Comment root = finding("src/app.c", 5, "Off by one", custom.id());
  Comment reply(CommentID::random(), kReview, "src/app.c", 5, CommentSeverity::info, CommentKind::agreement,
                std::string("Agreed"), "Yes.", std::nullopt, std::nullopt, custom.id(), FindingParent::comment(root.id),
                kT0);
  // Carries a client id and no reviewer id, which is what makes its card read "MCP client".
  Comment byClient(CommentID::random(), kReview, "src/render.c", 9, CommentSeverity::warning, CommentKind::bug,
                   std::string("From the client"), "Seen by the client.", std::nullopt,
                   ClientID::random(), std::nullopt, std::nullopt, kT0);
  in.comments = {root, reply, byClient};
  in.annotations = {annotation("Layering", custom.id())};
  AIReviewOverviewView view(std::move(in), *settings);
  view.resize(1100, 700);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto cards = widgetsOf<FindingsFileCard>(view);
    const auto notes = widgetsOf<AnnotationsSection>(view);
    // Two cards for three comments: the finding and its reply share src/app.c, and the client's
    // finding is in src/render.c. The count keeps the wait from ending before both exist.
    return cards.size() == 2 && std::all_of(cards.begin(), cards.end(), [](const FindingsFileCard* card) {
             return card->isComplete();
           }) && std::all_of(notes.begin(), notes.end(), [](const AnnotationsSection* n) { return n->isComplete(); });
  }, 30000));

  EXPECT_TRUE(view.cockpit()->reviewerDetailLine().startsWith(QString::fromStdString(panelName)))
      << view.cockpit()->reviewerDetailLine().toStdString();
  // Collects the texts by finding title, since roots and replies are different card classes. The
  // titles in this test are distinct, so no entry overwrites another.
  std::map<std::string, QStringList> shownByTitle;
  for (const FindingRootCard* card : widgetsOf<FindingRootCard>(view)) {
    shownByTitle[card->comment().title.value_or("")] = card->attribution()->shownTexts();
  }
  for (const FindingReplyCard* card : widgetsOf<FindingReplyCard>(view)) {
    shownByTitle[card->comment().title.value_or("")] = card->attribution()->shownTexts();
  }
  // ASSERT, because operator[] below would quietly add an empty entry for a missing title.
  // value(0) likewise gives an empty string for an empty list instead of reading past its end.
  ASSERT_EQ(shownByTitle.size(), 3u);
  EXPECT_EQ(shownByTitle["Off by one"].value(0), "Night Lab");
  EXPECT_EQ(shownByTitle["Agreed"].value(0), "Night Lab");
  EXPECT_TRUE(shownByTitle["Agreed"].contains("replying to Night Lab")) << shownByTitle["Agreed"].join(" | ").toStdString();
  EXPECT_EQ(shownByTitle["From the client"].value(0), "MCP client");
  // "Unknown" on a card would mean that the vendor was used in place of the provider's name.
  for (const auto& [title, texts] : shownByTitle) EXPECT_FALSE(texts.contains("Unknown")) << title;

  const auto notes = widgetsOf<AnnotationCard>(view);
  ASSERT_EQ(notes.size(), 1u);
  ASSERT_NE(notes[0]->attribution(), nullptr);
  QStringList noteTexts;
  // The annotation card's attribution is read through its labels, so the name may stand at any
  // place among them.
  for (const QLabel* label : notes[0]->attribution()->findChildren<QLabel*>()) noteTexts << label->text();
  EXPECT_TRUE(noteTexts.contains("Night Lab")) << noteTexts.join(" | ").toStdString();
  QApplication::processEvents();
  EXPECT_EQ(clippedWidgets(view), std::vector<std::string>{});
  saveScreenshots(view, "AIReviewOverviewView", "custom-provider-names");
}

TEST_F(OverviewViewTest, TheOutlineWidthIsRestoredWithinItsBounds) {
  // Pairs of stored and shown width. 500 is cut to 420 and 100 raised to 220, the two bounds; 360
  // lies between them and is kept. A stored 0 counts as no choice and gives 320, not the lower
  // bound.
  for (const auto& [stored, width] : std::vector<std::pair<double, double>>{{500, 420}, {100, 220}, {0, 320}, {360, 360}}) {
    // Stored before the view is built, as the view takes its starting width from the settings.
    settings->setDouble(AIReviewOverviewView::outlineWidthKey, stored);
    AIReviewOverviewView view(inputs(true, false, false), *settings);
    view.resize(1200, 600);
    view.show();
    // The splitter gets its real sizes when the layout runs, so the width is read after the
    // pending events.
    QApplication::processEvents();
    auto* split = view.findChild<ResizableSplit*>();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->sidebar()->width(), width) << stored;
  }
}

}  // namespace
}  // namespace quorvex
