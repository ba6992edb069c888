/*
 * Drives the comment composer popover with real key presses and clicks, over a live controller and
 * an in-memory store. A test starts a composition on the controller, has the presenter show a
 * popover for it, types or clicks, and then checks three places: the popover, the controller's
 * compose state and the stored rows. Saves finish in the background and most closes come on a
 * later turn of the event loop, so the tests wait for the presenter to drop its popover before
 * they look at the result.
 */
#include "FeaturesDiff/ComposerPopover.h"

#include "CommentsTestSupport.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "FeaturesDiff/UserCommentComposerView.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace composer_popover_tests {

class ComposerPopoverTest : public WidgetTest {
 protected:
  // The controller must have its first list and the anchor must be on screen before a test begins;
  // the assertions stop the test otherwise.
  void SetUp() override {
    WidgetTest::SetUp();
    notes = store.observedController();
    ASSERT_NE(notes, nullptr);
    anchor.resize(900, 500);
    anchor.move(40, 40);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
  }

  /// What the single-file view does on a click on the add-comment zone of a line.
  ComposerPopover* startAt(std::int64_t line, DiffSide side = DiffSide::new_) {
    // The composition has to exist before present(), because the caption is computed from
    // notes->compose().
    notes->startCompose("src/a.cpp", line, side);
    presenter.present(*notes, &anchor, composerRangeDescription(*notes->compose()), QRect(4, 100, 16, 14));
    return presenter.popover();
  }

  // The presenter's pointer turning null is the sign of a close; the popover itself may be deleted
  // later, so its own state is not asked.
  bool closed() {
    return QTest::qWaitFor([&] { return presenter.popover() == nullptr; }, 30000);
  }

  // Reads the rows straight from the repository, so a check does not depend on the controller's
  // list having caught up.
  std::vector<UserComment> stored() { return store.notes->comments(store.repo.id, "main", "feature"); }

  // Members are destroyed in reverse order: the presenter first, then the anchor window and the
  // controller, and the store last. Keep that order, as the presenter was handed the anchor and
  // the controller, and the controller works on the store.
  CommentsStore store;
  std::unique_ptr<DiffCommentsController> notes;
  QWidget anchor;
  ComposerPopoverPresenter presenter;
};

// Follows one note from an empty composer to its row. The button is disabled until text is typed,
// and both text and type reach the controller as they change, before the submit.
TEST_F(ComposerPopoverTest, TypingANoteAndPickingATypeSavesItThenTheComposerCloses) {
  ComposerPopover* popover = startAt(7);
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isVisible());
  UserCommentComposerView* composer = popover->composer();
  EXPECT_EQ(composer->caption()->text(), "Line 7");
  EXPECT_EQ(composer->submitButton()->text(), "Add");
  EXPECT_EQ(composer->width(), UserCommentComposerView::popoverWidth);
  EXPECT_FALSE(composer->submitButton()->isEnabled());
  EXPECT_EQ(composer->textField()->placeholderText(), QString::fromUtf8("Add a comment\u2026"));
  saveScreenshots(*popover, "ComposerPopover", "empty");

  QTest::keyClicks(composer->textField(), "Needs a test");
  EXPECT_EQ(notes->composeBody(), "Needs a test");
  EXPECT_TRUE(composer->submitButton()->isEnabled());

  QComboBox* menu = composer->typeMenu();
  ASSERT_EQ(menu->count(), 5);
  const QStringList labels{"Note", "Suggestion", "Issue", "Nit", "Explain"};
  for (int i = 0; i < menu->count(); ++i) EXPECT_EQ(menu->itemText(i), labels[i]);
  EXPECT_LE(menu->width(), UserCommentComposerView::typeMenuMaximumWidth);
  menu->setFocus();
  // The menu starts at Note, index 0, so two presses of Down pass Suggestion and land on Issue,
  // index 2.
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Down);
  EXPECT_EQ(notes->composeType(), UserCommentType::issue);
  saveScreenshots(*popover, "ComposerPopover", "typed");

  QTest::mouseClick(composer->submitButton(), Qt::LeftButton);
  EXPECT_TRUE(popover->isVisible() || presenter.popover() == nullptr);
  ASSERT_TRUE(closed());
  // A successful save resets the composition, the text and the type together, so the next composer
  // starts as an empty Note.
  EXPECT_EQ(notes->compose(), std::nullopt);
  EXPECT_EQ(notes->composeBody(), "");
  EXPECT_EQ(notes->composeType(), UserCommentType::note);
  ASSERT_EQ(stored().size(), 1U);
  EXPECT_EQ(stored()[0].body, "Needs a test");
  EXPECT_EQ(stored()[0].type, UserCommentType::issue);
  EXPECT_EQ(stored()[0].line, 7);
}

TEST_F(ComposerPopoverTest, ASelectionGivesARangeCaption) {
  notes->setSelection(DiffCommentsController::LineSelection{"src/a.cpp", DiffSide::new_, 9, 7});
  ComposerPopover* popover = startAt(8);
  EXPECT_EQ(popover->composer()->caption()->text(), QString::fromUtf8("Lines 7\u20139"));
  EXPECT_FALSE(popover->composer()->isEditing());
}

TEST_F(ComposerPopoverTest, AFailingSaveKeepsThePopoverOpenWithTheTextAndSaysWhy) {
  // The trigger makes the insert fail inside the database, so the failure travels back through the
  // real save path to the composer's message.
  store.refuse("INSERT");
  ComposerPopover* popover = startAt(3);
  UserCommentComposerView* composer = popover->composer();
  QTest::keyClicks(composer->textField(), "Keep me");
  QTest::keyClick(composer->textField(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !composer->message().isEmpty(); }, 30000));
  QTest::qWait(50);  // a close would come on a later turn
  EXPECT_EQ(presenter.popover(), popover);
  EXPECT_TRUE(popover->isVisible());
  EXPECT_TRUE(composer->message().startsWith("Couldn't save comment: ")) << composer->message().toStdString();
  EXPECT_EQ(composer->text(), "Keep me");
  EXPECT_EQ(notes->composeBody(), "Keep me");
  EXPECT_TRUE(notes->compose().has_value());
  EXPECT_TRUE(stored().empty());
  saveScreenshots(*popover, "ComposerPopover", "save-failed");
}

// The first Return starts a save that cannot finish while the writer is held. The second is turned
// away as busy, which must neither close the popover nor queue another note; after release() the
// first save closes it and leaves one row.
TEST_F(ComposerPopoverTest, ASaveRefusedWhileAnotherWaitsKeepsThePopoverOpen) {
  ComposerPopover* popover = startAt(3);
  UserCommentComposerView* composer = popover->composer();
  QTest::keyClicks(composer->textField(), "Twice");
  store.hold();
  QTest::keyClick(composer->textField(), Qt::Key_Return);  // waits for the writer
  EXPECT_TRUE(notes->isSubmitting());
  QTest::keyClick(composer->textField(), Qt::Key_Return);  // refused
  QTest::qWait(50);
  EXPECT_EQ(presenter.popover(), popover);
  EXPECT_EQ(composer->text(), "Twice");
  store.release();
  ASSERT_TRUE(closed());
  EXPECT_EQ(stored().size(), 1U);
}

// Two ways of submitting blank text differ. Control+Return goes through the button, which is
// disabled, so nothing happens; plain Return submits from the field itself, and the blank outcome
// closes the composer without storing a note.
TEST_F(ComposerPopoverTest, ABlankSubmitFromTheFieldClosesAndDropsTheText) {
  ComposerPopover* popover = startAt(3);
  QTest::keyClicks(popover->composer()->textField(), "   ");
  EXPECT_FALSE(popover->composer()->submitButton()->isEnabled());
  QTest::keyClick(popover->composer()->textField(), Qt::Key_Return, Qt::ControlModifier);  // the disabled button
  QTest::qWait(30);
  EXPECT_EQ(presenter.popover(), popover);
  QTest::keyClick(popover->composer()->textField(), Qt::Key_Return);  // the field's own submit
  ASSERT_TRUE(closed());
  EXPECT_EQ(notes->compose(), std::nullopt);
  EXPECT_EQ(notes->composeBody(), "");
  EXPECT_TRUE(stored().empty());
}

// The height follows the text up to five visible lines; past that the field scrolls instead of
// growing.
TEST_F(ComposerPopoverTest, ShiftReturnAddsALineAndTheFieldGrowsToFiveLines) {
  ComposerPopover* popover = startAt(3);
  ComposerTextField* field = popover->composer()->textField();
  const int oneLine = field->height();
  EXPECT_EQ(field->visibleLines(), 1);
  // Seven rounds type seven words with a break after each, which makes eight lines counting the
  // empty last one, well past the limit of five.
  for (int i = 0; i < 7; ++i) {
    QTest::keyClicks(field, "line");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  }
  EXPECT_EQ(presenter.popover(), popover);
  EXPECT_EQ(field->visibleLines(), 5);
  EXPECT_GT(field->height(), oneLine * 3);
  EXPECT_EQ(notes->composeBody(), "line\nline\nline\nline\nline\nline\nline\n");
  // Past five lines the text scrolls under the floating scroller, never beside a native scroll bar.
  EXPECT_EQ(scrollerStyle(*field), ScrollerStyle::overlay);
  EXPECT_FALSE(field->verticalScrollBar()->isVisible());
  EXPECT_GT(field->verticalScrollBar()->maximum(), 0) << "the text does scroll";
  saveScreenshots(*popover, "ComposerPopover", "five-lines");
}

// Cancel works in two steps: the controller's state is cleared during the click, while the popover
// is still the presenter's until the event loop runs again.
TEST_F(ComposerPopoverTest, CancelClearsAtOnceAndClosesOnALaterTurn) {
  ComposerPopover* popover = startAt(3);
  QTest::keyClicks(popover->composer()->textField(), "dropped");
  QTest::mouseClick(popover->composer()->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(notes->compose(), std::nullopt);
  EXPECT_EQ(notes->composeBody(), "");
  EXPECT_EQ(presenter.popover(), popover);  // not yet
  ASSERT_TRUE(closed());
}

// Escape pressed in the text field has the same effect as the Cancel button: the composition is
// gone at once and the popover closes.
TEST_F(ComposerPopoverTest, EscapeCancels) {
  ComposerPopover* popover = startAt(3);
  QTest::keyClick(popover->composer()->textField(), Qt::Key_Escape);
  EXPECT_EQ(notes->compose(), std::nullopt);
  ASSERT_TRUE(closed());
}

TEST_F(ComposerPopoverTest, ClosingFromOutsideDropsTheTypedTextWithoutSaving) {
  ComposerPopover* popover = startAt(3);
  QTest::keyClicks(popover->composer()->textField(), "unsaved");
  // Unlike Cancel, a direct close() empties the presenter's pointer before it returns, so the next
  // lines need no waiting.
  popover->close();  // what a click outside the popup does
  EXPECT_EQ(presenter.popover(), nullptr);
  EXPECT_EQ(notes->compose(), std::nullopt);
  EXPECT_EQ(notes->composeBody(), "");
  // Gives a save started by mistake time to reach the table before it is checked for being empty.
  QTest::qWait(30);
  EXPECT_TRUE(stored().empty());
}

// Presenting again replaces the open popover, but the old widget lives on until a later turn and
// can still emit closed(). The presenter must ignore that signal from a popover it no longer
// shows, or it would cancel the composition the user has just begun.
TEST_F(ComposerPopoverTest, TheLateCloseOfAReplacedPopoverLeavesTheNewCompositionAlone) {
  // A QPointer turns null when the widget is deleted, so the test can check that the old popover
  // still exists before it emits from it.
  QPointer<ComposerPopover> first = startAt(3);
  QTest::keyClicks(first->composer()->textField(), "first");
  // Line and side both differ from the first composition, so the checks below can tell which of
  // the two survived.
  ComposerPopover* second = startAt(9, DiffSide::old);
  ASSERT_NE(second, first.data());
  EXPECT_EQ(presenter.popover(), second);
  QTest::keyClicks(second->composer()->textField(), "second");
  ASSERT_FALSE(first.isNull());  // deleted on a later turn
  EXPECT_FALSE(first->isVisible());

  emit first->closed();  // its close reported once more, late
  EXPECT_EQ(presenter.popover(), second);
  EXPECT_EQ(presenter.controller(), notes.get());
  ASSERT_TRUE(notes->compose().has_value());
  EXPECT_EQ(notes->compose()->line, 9);
  EXPECT_EQ(notes->compose()->side, DiffSide::old);
  EXPECT_EQ(notes->composeBody(), "second");

  // The new popover still edits the new composition. (Checked before the event loop runs: the offscreen
  // platform deactivates the application when a popup that had the focus hides, which closes popups.)
  QTest::keyClicks(second->composer()->textField(), " note");
  EXPECT_EQ(notes->composeBody(), "second note");
  second->close();
  EXPECT_EQ(presenter.popover(), nullptr);
  EXPECT_EQ(notes->compose(), std::nullopt);
}

TEST_F(ComposerPopoverTest, AnEditShowsSaveAndRewritesTheNote) {
  store.notes->insert(store.note("src/a.cpp", 4, DiffSide::new_, 0, "old words", 6));
  // The note went into the store directly and reaches the controller through its observation, so
  // it must be listed before it can be taken from comments().
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes->comments().size() == 1; }, 30000));
  notes->beginEditing(notes->comments()[0]);
  presenter.present(*notes, &anchor, composerRangeDescription(*notes->compose()), QRect(4, 100, 16, 14));
  UserCommentComposerView* composer = presenter.popover()->composer();
  EXPECT_EQ(composer->submitButton()->text(), "Save");
  EXPECT_EQ(composer->caption()->text(), QString::fromUtf8("Lines 4\u20136"));
  EXPECT_EQ(composer->text(), "old words");
  // The field opens filled with the old text; without the selection the typed words would be added
  // to it instead of replacing it.
  composer->textField()->selectAll();
  QTest::keyClicks(composer->textField(), "new words");
  QTest::mouseClick(composer->submitButton(), Qt::LeftButton);
  ASSERT_TRUE(closed());
  EXPECT_EQ(stored().at(0).body, "new words");
}

// The popover can outlive its controller. With nobody to save to, a submit leaves it open, so the
// typed text is not lost; Cancel needs no controller and still closes it.
TEST_F(ComposerPopoverTest, WithTheControllerGoneSubmitKeepsThePopoverAndCancelStillCloses) {
  ComposerPopover* popover = startAt(3);
  QTest::keyClicks(popover->composer()->textField(), "orphan");
  notes.reset();
  QTest::keyClick(popover->composer()->textField(), Qt::Key_Return);
  QTest::qWait(30);
  EXPECT_EQ(presenter.popover(), popover);
  QTest::mouseClick(popover->composer()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(closed());
}

}  // namespace
}  // namespace quorvex::testing
