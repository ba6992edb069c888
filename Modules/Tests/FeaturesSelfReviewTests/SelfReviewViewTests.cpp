// The Self Review tab over a real repository's diff: the empty state, the cards with their snippets, the
// summary and the prompt, the jump and delete buttons, editing and copying the prompt, with pictures
// of each state at the tab's smallest size and larger.
#include "FeaturesSelfReview/SelfReviewView.h"

#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/FillButtons.h"
#include "FeaturesSelfReview/SelfReviewEmptyView.h"
#include "HighlightKit/Highlighter.h"
#include "ReviewPresentation/DiffSnippetView.h"
#include "SelfReviewFixture.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/Timers.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace self_review_view_tests {

using namespace std::chrono_literals;
using testing::note;

/// The tab's area in the smallest main window: the window's 1020 × 420 less the sidebar, the screen's
/// header and its tab bar.
const QSize smallest(760, 340);
// Used for a second round of layout checks and pictures, because where text wraps depends on the
// width.
const QSize roomy(1100, 900);

// Tests build a view from inputs() and recording(), call present(), act on it, and read the
// outcome from the view or from the lists the callbacks fill. The repository is shared by the
// suite; notes and recorded calls are new for each test.
class SelfReviewViewTest : public testing::WidgetTest {
 protected:
  static void SetUpTestSuite() {
    // This function hides the base class's one of the same name, so GoogleTest would not run that
    // by itself.
    WidgetTest::SetUpTestSuite();
    repository = new testing::SelfReviewRepository;
  }
  static void TearDownTestSuite() {
    delete repository;
    repository = nullptr;
  }

  void SetUp() override {
    WidgetTest::SetUp();
    // A known text to start from, so that what a copy test finds on the clipboard must have been
    // put there by its own click.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    notes = {note("src/app.cpp", 15, {}, DiffSide::new_, UserCommentType::issue, "Should this be a named constant?"),
             note("a.txt", 2, {}, DiffSide::new_, UserCommentType::nit, "Spell the number out consistently.", 5s),
             note("src/app.cpp", 12, 9, DiffSide::new_, UserCommentType::suggestion,
                  "These four lines could become one loop; the repetition hides which line differs.", 10s),
             note("B.txt", 3, {}, DiffSide::new_, UserCommentType::explain, "Why upper case here?", 15s),
             note("src/app.cpp", 15, {}, DiffSide::old, UserCommentType::note, "The old value came from the config.", 20s),
             note("gone.txt", 1, {}, DiffSide::new_, UserCommentType::note, "Not in this diff")};
  }

  /// The screen's inputs; the syntax colours are those of the appearance's theme, as the diff tab makes them.
  static SelfReviewInputs inputs(std::vector<UserComment> comments, bool withDiff = true,
                                 Appearance appearance = Appearance::light) {
    SelfReviewInputs result;
    result.comments = std::move(comments);
    // Without a diff the pointer stays null and both maps stay empty, while the branch names are
    // still set because the empty state shows them.
    if (withDiff) {
      result.diff = repository->diff();
      result.headLinesByPath = repository->headLines();
      Highlighter highlighter(HighlighterLanguage::cpp);
      const auto coloured = highlighter.highlightLines(
          repository->headLines().at("src/app.cpp"),
          appearance == Appearance::dark ? HighlightTheme::dark() : HighlightTheme::light());
      HighlightedLineMap lines;
      // Line numbers start at 1 and the vector at 0, so the first coloured line is stored under
      // key 1.
      for (std::size_t i = 0; i < coloured.size(); ++i) lines[static_cast<int>(i + 1)] = coloured[i];
      // src/app.cpp is the one file given colours, so snippets of other files are shown plain.
      result.highlightedByFile["src/app.cpp"] = std::make_shared<const HighlightedLineMap>(std::move(lines));
    }
    result.branchHead = "feature";
    result.branchBase = "main";
    return result;
  }

  // The callbacks write into this fixture through a captured pointer, so a view using them must
  // not outlive the test; the tests keep theirs as local variables.
  SelfReviewCallbacks recording() {
    return SelfReviewCallbacks{[this](const UserComment& c) { jumped.push_back(c); },
                               [this](const UserComment& c) { deleted.push_back(c); }, [this] { ++diffOpened; }};
  }

  /// Pictures of `target` (the view or a part of it) in both appearances, the view showing `comments`
  /// coloured for each; the light inputs are shown again afterwards.
  static void pictures(SelfReviewView& view, QWidget& target, std::string_view state,
                       const std::vector<UserComment>& comments) {
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
      // The syntax colours are part of the inputs, not of the widget's appearance, so they have to
      // be made again for dark and light.
      view.setInputs(inputs(comments, true, appearance));
      // Gives the new cards their layout before the picture is taken.
      QCoreApplication::processEvents();
      testing::saveScreenshot(target, "SelfReviewView", state, appearance);
    }
    view.setInputs(inputs(comments));
  }

  /// Every wrapping label is as tall as its lines need at its width.
  static void expectNoLabelCutShort(const QWidget& root) {
    for (const auto* label : root.findChildren<QLabel*>()) {
      // Hidden labels may not have been laid out yet, and labels that don't wrap have no height
      // that depends on their width.
      if (!label->isVisible() || !label->wordWrap()) continue;
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
  }

  /// Shows the view at a size and lets its layouts settle.
  static void present(SelfReviewView& view, QSize size = smallest) {
    view.resize(size);
    view.show();
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // a window that was not exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
  }

  static std::vector<std::string> locations(const SelfReviewView& view) {
    std::vector<std::string> out;
    // The rows come in display order, so comparing this list checks the sorting along with the
    // labels.
    for (auto* row : view.rows()) out.push_back(row->locationText().toStdString());
    return out;
  }

  static QString editorText(const SelfReviewView& view) { return view.promptEditor()->toPlainText(); }

  /// The whole scrolled column, for pictures of everything below the fold.
  static QWidget& column(const SelfReviewView& view) { return *view.findChild<QScrollArea*>()->widget(); }

  /// Nothing reaches past the right edge of the scroll view: no card, no editor, no header.
  static void expectNothingClippedSideways(const SelfReviewView& view) {
    const auto* area = view.findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    // With the column no wider than the viewport there is nothing to scroll sideways, so the
    // positions measured below are also the visible ones.
    EXPECT_LE(area->widget()->width(), area->viewport()->width());
    for (auto* row : view.rows()) {
      // The row's right edge is translated into the column's coordinates, which takes in any
      // margins and nesting between the two.
      EXPECT_LE(row->mapTo(area->widget(), QPoint(row->width(), 0)).x(), area->viewport()->width())
          << row->locationText().toStdString();
    }
  }

  static testing::SelfReviewRepository* repository;
  // Refilled in SetUp; tests that add or remove notes work on copies of it.
  std::vector<UserComment> notes;
  std::vector<UserComment> jumped;
  std::vector<UserComment> deleted;
  int diffOpened = 0;
};

// A static member that is not inline needs this one definition outside the class.
testing::SelfReviewRepository* SelfReviewViewTest::repository = nullptr;

TEST_F(SelfReviewViewTest, WithoutADiffTheEmptyStateNamesHeadAndBaseAndOpensTheDiff) {
  // The notes are passed in although there is no diff: without one none can be matched to a file,
  // so the empty state has to win.
  SelfReviewView view(inputs(notes, false), recording());
  present(view);
  ASSERT_TRUE(view.showsEmptyState());
  EXPECT_TRUE(view.emptyView()->isVisible());
  // The scroll area exists in both states and is merely hidden here, which is why it can be looked
  // up and dereferenced.
  EXPECT_FALSE(view.findChild<QScrollArea*>()->isVisible());
  EXPECT_EQ(view.emptyView()->title(), "No self-review notes yet");
  EXPECT_EQ(view.emptyView()->description(),
            "Walk the diff of feature against main and leave inline notes on lines that need attention. Come back "
            "here to copy a prompt as markdown to feed back to your coding agent.");
  FillButton* open = view.emptyView()->openDiffButton();
  EXPECT_EQ(open->text(), "Open the diff");
  // Stops the test if there is no symbol, because the next line dereferences it.
  ASSERT_TRUE(open->symbol());
  EXPECT_EQ(open->symbol()->name, "arrow.right");
  EXPECT_EQ(open->height(), 30);
  QTest::mouseClick(open, Qt::LeftButton);
  // One click gives one call, and the lines below make sure that it didn't reach the jump or
  // delete callback.
  EXPECT_EQ(diffOpened, 1);
  EXPECT_TRUE(jumped.empty());
  EXPECT_TRUE(deleted.empty());
  // A larger minimum would keep the tab from shrinking to the area it gets in the smallest window.
  EXPECT_LE(view.minimumSizeHint().width(), smallest.width());
  EXPECT_LE(view.minimumSizeHint().height(), smallest.height());
  expectNoLabelCutShort(view);
  testing::saveScreenshots(view, "SelfReviewView", "emptyNoDiff");
}

TEST_F(SelfReviewViewTest, OnlyNotesOutsideTheDiffShowTheEmptyState) {
  // This time a diff is present, but the single note is on gone.txt, which the diff doesn't
  // contain.
  SelfReviewView view(inputs({notes.back()}), recording());
  present(view);
  EXPECT_TRUE(view.showsEmptyState());
  EXPECT_TRUE(view.emptyView()->isVisible());
  EXPECT_TRUE(view.rows().empty());
}

TEST_F(SelfReviewViewTest, ListsTheNotesOfTheDiffWithSnippetsSummaryAndPrompt) {
  SelfReviewView view(inputs(notes), recording());
  present(view);
  ASSERT_FALSE(view.showsEmptyState());
  // Six notes go in and the one on gone.txt drops out, leaving five on B.txt, a.txt and
  // src/app.cpp.
  EXPECT_EQ(view.summaryText(), "5 notes on 3 files");
  EXPECT_EQ(locations(view), (std::vector<std::string>{"B.txt:3", "a.txt:2", "src/app.cpp:12\u20139", "src/app.cpp:15",
                                                       "src/app.cpp:15 (removed)"}));
  const auto rows = view.rows();
  // Must stop the test on a mismatch, since the checks below index up to rows[4].
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows[0]->chipText(), "explain");
  EXPECT_EQ(rows[0]->bodyText(), "Why upper case here?");
  EXPECT_EQ(rows[2]->chipText(), "suggestion");
  EXPECT_EQ(rows[3]->chipText(), "issue") << "of two notes on one line the older comes first";
  EXPECT_EQ(rows[4]->chipText(), "note");
  EXPECT_EQ(rows[0]->jumpButton()->toolTip(), "Jump to in diff");
  EXPECT_EQ(rows[0]->deleteButton()->toolTip(), "Delete note");

  // Snippets: a range's lines, filled from the head lines; the new side coloured, the old side plain.
  ASSERT_TRUE(rows[2]->snippetView());
  // The note is stored as 12 to 9, but its snippet runs upwards from 9 to 12.
  EXPECT_EQ(rows[2]->snippetView()->lines().front().number, 9);
  EXPECT_EQ(rows[2]->snippetView()->lines().back().number, 12);
  ASSERT_TRUE(rows[3]->snippetView());
  // Lines 13 to 17, the blank line 14 included.
  ASSERT_EQ(rows[3]->snippetView()->lines().size(), 5U);
  EXPECT_EQ(rows[3]->snippetView()->lines()[1].number, 14);
  // Trimmed because what matters is that the line has no visible text, not whether a blank is
  // drawn to give it height.
  EXPECT_EQ(rows[3]->snippetView()->shownText(1).trimmed(), "");
  EXPECT_EQ(rows[3]->snippetView()->shownText(2), "int value = 3;");
  EXPECT_TRUE(rows[3]->snippetView()->showsHighlight(2));
  ASSERT_TRUE(rows[4]->snippetView());
  EXPECT_EQ(rows[4]->snippetView()->shownText(2), "int value = 2;");
  EXPECT_FALSE(rows[4]->snippetView()->showsHighlight(2)) << "an old-side snippet is never coloured";

  // Built from the view's own visible notes and diff, so the editor is compared with what the view
  // should have derived. The diff is needed for the code quoted in the prompt.
  const std::string prompt = SelfReviewContent::prompt(view.visibleComments(), view.inputs().diff.get());
  EXPECT_EQ(editorText(view).toStdString(), prompt);
  EXPECT_EQ(view.promptDraft().lastSynced(), prompt);
  EXPECT_EQ(prompt.find("gone.txt"), std::string::npos) << "a hidden note is not part of the prompt";
  EXPECT_NE(prompt.find("- old (removed) line 15 [note]: "), std::string::npos) << prompt;
  // The fence is indented by two blanks to belong to the list item above it, as Markdown requires.
  EXPECT_NE(prompt.find("\n  ```\n  int value = 2;\n  ```"), std::string::npos) << "the removed line is quoted";
  EXPECT_EQ(view.copyButton()->currentTitle(), "Copy prompt");

  expectNothingClippedSideways(view);
  expectNoLabelCutShort(view);
  pictures(view, view, "notesSmallest", notes);
  // The column is taken as a whole because at the smallest size most cards lie below the visible
  // part.
  pictures(view, column(view), "notesSmallestWholeColumn", notes);
  view.resize(roomy);
  // The new width has to reach the layouts before the same checks can say anything about it.
  QCoreApplication::processEvents();
  expectNothingClippedSideways(view);
  expectNoLabelCutShort(view);
  pictures(view, view, "notesRoomy", notes);
}

TEST_F(SelfReviewViewTest, LongPathsAndWordsStayInsideTheirCards) {
  // The path is one the feature branch adds, so the note is visible. The body has no blank at
  // which an ordinary word wrap could break it, and the string of 40 x makes it longer still.
  const std::vector<UserComment> long_{
      note(testing::SelfReviewRepository::longPath, 1, {}, DiffSide::new_, UserCommentType::issue,
           "https://example.invalid/a/link/without/any/break/that/is/longer/than/the/card/is/wide/at/the/smallest/size/"
           "of/the/tab/" + std::string(40, 'x'))};
  SelfReviewView view(inputs(long_), recording());
  // Narrower than the 760 of the smallest window, to leave some margin.
  present(view, QSize(560, 340));
  ASSERT_EQ(view.rows().size(), 1U);
  // locationText gives the whole path even where the card is too narrow to show it on one line.
  EXPECT_EQ(view.rows()[0]->locationText().toStdString(), std::string(testing::SelfReviewRepository::longPath) + ":1");
  expectNothingClippedSideways(view);
  pictures(view, view, "longPathNarrow", long_);
}

TEST_F(SelfReviewViewTest, ACardWithoutSnippetLinesHasNoSnippetArea) {
  SelfReviewView view(inputs({note("src/app.cpp", 30, {}, DiffSide::old, UserCommentType::note, "Outside every hunk")}),
                      recording());
  present(view);
  ASSERT_EQ(view.rows().size(), 1U);
  // The card leaves the snippet view out altogether rather than showing an empty one, so code that
  // reads it must allow for null.
  EXPECT_EQ(view.rows()[0]->snippetView(), nullptr);
  testing::saveScreenshots(view, "SelfReviewView", "cardWithoutSnippet");
}

TEST_F(SelfReviewViewTest, JumpAndDeleteReportTheirCardsNoteOncePerClick) {
  SelfReviewView view(inputs(notes), recording());
  present(view);
  const auto rows = view.rows();
  view.findChild<QScrollArea*>()->ensureWidgetVisible(rows[2]->jumpButton());
  // QTest clicks the centre by default; one pixel inside the corner checks that the button's edge
  // responds too.
  QTest::mouseClick(rows[2]->jumpButton(), Qt::LeftButton, {}, QPoint(1, 1));
  ASSERT_EQ(jumped.size(), 1U);
  // Notes carry random ids, so equality means this exact note and not one that merely looks the
  // same.
  EXPECT_EQ(jumped[0], rows[2]->comment());
  EXPECT_TRUE(deleted.empty());

  // The screen applies a delete at once, from inside the click.
  SelfReviewCallbacks callbacks = recording();
  std::vector<UserComment> remaining = notes;
  // A pointer filled in later, because the callback has to exist before the view whose inputs it
  // replaces.
  SelfReviewView* shown = nullptr;
  callbacks.onDelete = [&](const UserComment& c) {
    deleted.push_back(c);
    std::erase(remaining, c);
    // This replaces the cards while the clicked button is still handling its click. Deleting the
    // old cards on the spot would destroy that button under its own handler.
    shown->setInputs(inputs(remaining));
  };
  SelfReviewView deleting(inputs(notes), callbacks);
  shown = &deleting;
  present(deleting);
  // Copied, not referenced, because the card holding the note is replaced by the click.
  const UserComment target = deleting.rows()[0]->comment();
  const auto cards = deleting.rows();
  // A QPointer turns null once its object is destroyed, so these tell whether the old cards still
  // exist without touching freed memory.
  const std::vector<QPointer<SelfReviewCommentRow>> before(cards.begin(), cards.end());
  QTest::mouseClick(deleting.rows()[0]->deleteButton(), Qt::LeftButton);
  ASSERT_EQ(deleted.size(), 1U);
  EXPECT_EQ(deleted[0], target) << "no confirmation is asked";
  EXPECT_EQ(deleting.rows().size(), 4U);
  // The first card was the one note on B.txt, so the file count falls from 3 to 2 along with the
  // note count.
  EXPECT_EQ(deleting.summaryText(), "4 notes on 2 files");
  EXPECT_EQ(editorText(deleting).toStdString(),
            SelfReviewContent::prompt(deleting.visibleComments(), deleting.inputs().diff.get()))
      << "the untouched editor follows";
  ASSERT_TRUE(before[0]) << "the clicked card outlives its click";
  // The test doesn't return to an event loop after the click, so the pending deletions are
  // delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& row : before) EXPECT_FALSE(row) << "the old cards are gone once back in the event loop";
}

TEST_F(SelfReviewViewTest, TheEditorFollowsTheNotesUntilTheUserTypes) {
  // Starts with notes 0 and 1. Later steps add 3 and 4, then drop the first note twice, which
  // leaves 3 and 4 at the end.
  std::vector<UserComment> shown(notes.begin(), notes.begin() + 2);
  SelfReviewView view(inputs(shown), recording());
  present(view);
  EXPECT_EQ(editorText(view).toStdString(), SelfReviewContent::prompt(view.visibleComments(), view.inputs().diff.get()));

  shown.push_back(notes[3]);
  view.setInputs(inputs(shown));
  // Taken before any typing, as the prefix that the user's text is added to below.
  const std::string threeNotes = SelfReviewContent::prompt(view.visibleComments(), view.inputs().diff.get());
  EXPECT_EQ(editorText(view).toStdString(), threeNotes) << "an added note updates the untouched editor";

  QPlainTextEdit* editor = view.promptEditor();
  editor->moveCursor(QTextCursor::End);
  // The editor returns a new paragraph as a newline, hence the "\n" in the expected text.
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, "Also run the tests.");
  const std::string typed = threeNotes + "\nAlso run the tests.";
  // The draft is updated as the keys arrive, without waiting for the next setInputs.
  EXPECT_EQ(view.promptDraft().draft(), typed);
  shown.push_back(notes[4]);
  view.setInputs(inputs(shown));
  EXPECT_EQ(editorText(view).toStdString(), typed) << "an added note leaves the typed text";
  shown.erase(shown.begin());
  view.setInputs(inputs(shown));
  EXPECT_EQ(editorText(view).toStdString(), typed) << "a deleted note leaves the typed text";
  pictures(view, column(view), "editedPrompt", shown);

  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Delete);
  EXPECT_EQ(view.promptDraft().draft(), "");
  // Clearing the editor doesn't refill it by itself. A change of the notes brings the next sync,
  // and that finds an empty draft.
  shown.erase(shown.begin());
  view.setInputs(inputs(shown));
  EXPECT_EQ(editorText(view).toStdString(), SelfReviewContent::prompt(view.visibleComments(), view.inputs().diff.get()))
      << "after the user cleared the editor the next change fills it";

  // While no note is visible the draft is kept; when notes show again the rule applies to it.
  editor->selectAll();
  // Typing over the selection replaces the whole prompt, so the draft is exactly "kept".
  QTest::keyClicks(editor, "kept");
  // With no notes the view switches to the empty state; the draft must survive both that switch
  // and the return.
  view.setInputs(inputs({}));
  EXPECT_TRUE(view.emptyView()->isVisible());
  view.setInputs(inputs(shown));
  EXPECT_EQ(editorText(view), "kept");
}

TEST_F(SelfReviewViewTest, ReappearingFillsAnEmptiedEditor) {
  SelfReviewView view(inputs(notes), recording());
  present(view);
  view.promptEditor()->selectAll();
  QTest::keyClick(view.promptEditor(), Qt::Key_Delete);
  EXPECT_EQ(view.promptDraft().draft(), "");
  view.hide();
  // The inputs are not set again, so the refill must come from the view being shown.
  view.show();
  EXPECT_EQ(editorText(view).toStdString(), SelfReviewContent::prompt(view.visibleComments(), view.inputs().diff.get()));
}

TEST_F(SelfReviewViewTest, CopyPutsTheEditedTextOnTheClipboardAndConfirmsUntilAfterTheLatestCopy) {
  // A confirmation no test outlasts: the test reads the reset's time left and fires it.
  constexpr std::chrono::milliseconds confirmation = 1h;
  SelfReviewView view(inputs(notes), recording(), confirmation);
  present(view);
  QPlainTextEdit* editor = view.promptEditor();
  editor->moveCursor(QTextCursor::End);
  // The added words make the editor differ from the generated prompt, so copying the prompt
  // instead of the draft would fail below.
  QTest::keyClicks(editor, " Thanks!");
  CopyButton* copy = view.copyButton();
  view.findChild<QScrollArea*>()->ensureWidgetVisible(copy);
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), editorText(view)) << "the editor's text, with the user's edits";
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith(" Thanks!"));
  EXPECT_TRUE(copy->flashed());
  EXPECT_EQ(copy->currentTitle(), "Copied!");
  // The name is a C string, so its characters are compared rather than its address.
  EXPECT_STREQ(copy->symbolName(), "checkmark");
  // The search stops at the button's own children, so a timer deeper inside is not mistaken for
  // the one that ends the confirmation.
  auto* reset = copy->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->intervalAsDuration(), confirmation);
  // Lets at least a second run off the timer, so that a restart is clearly visible: the time left
  // is then 59 min 59 s or less. The 30000 is a limit in milliseconds, not a fixed wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reset->remainingTimeAsDuration() <= confirmation - 1s; }, 30000));
  const auto leftOfFirst = reset->remainingTimeAsDuration();
  QTest::mouseClick(copy, Qt::LeftButton);
  // If the second click left the timer running, the time left could not be greater than the value
  // read before it.
  EXPECT_GT(reset->remainingTimeAsDuration(), leftOfFirst)
      << "a second copy keeps the confirmation past the first one's end";
  EXPECT_TRUE(copy->flashed());
  // Ends the confirmation at once instead of after an hour.
  ASSERT_TRUE(testing::fireNow(*reset));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !copy->flashed(); }, 30000));
  EXPECT_EQ(copy->currentTitle(), "Copy prompt");
}

TEST_F(SelfReviewViewTest, PictureOfTheCopyConfirmation) {
  // A minute is long enough for the confirmation to last through the wait and both pictures.
  SelfReviewView view(inputs(notes), recording(), 60s);
  present(view);
  view.findChild<QScrollArea*>()->ensureWidgetVisible(view.copyButton());
  QTest::mouseClick(view.copyButton(), Qt::LeftButton);
  QTest::qWait(300);  // the confirmation eases in
  EXPECT_EQ(view.copyButton()->currentTitle(), "Copied!");
  pictures(view, column(view), "copied", notes);
}

}  // namespace
}  // namespace quorvex
