// The rows of a comment thread (the user's notes, the AI findings) and the thread host the diff text's
// comment rows show.
#include "FeaturesDiff/AIFindingRowView.h"
#include "FeaturesDiff/DiffCommentThreadHost.h"
#include "FeaturesDiff/UserCommentRowView.h"

#include "CommentsTestSupport.h"
#include "CoreReviewEngine/ClipboardFormat.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "FeaturesDiff/ComposerPopover.h"
#include "FeaturesDiff/UserCommentComposerView.h"
#include "PlatformDiffText/CommentRowView.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace comment_thread_tests {

// The label holds rich text. Passing it through a document removes the tags and resolves the
// entities, so a test compares what a reader sees and not the HTML.
QString shownText(const QLabel* label) {
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText();
}

// Sends the enter event directly to the widget, so the test does not depend on the real pointer.
// `sendEvent` delivers before it returns, and the hover state can be checked on the next line.
void hover(QWidget* widget) {
  const QPointF inside(10, 10);
  QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
  QApplication::sendEvent(widget, &enter);
}

// Gives each test a comment store and a controller that observes it. Tests act on the rows and
// then check both sides: what the row or controller shows, and what the store really holds.
class CommentThreadTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    notes = store.observedController();
    ASSERT_NE(notes, nullptr);
  }

  /// Stores the note and waits until the controller lists it.
  UserComment stored(UserComment note) {
    // The insert goes straight to the store, and the controller learns of it only through its
    // observation, so the note is not listed at once. Tests that edit or delete through the
    // controller need this wait. It uses EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    store.notes->insert(note);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return std::any_of(notes->comments().begin(), notes->comments().end(),
                             [&](const UserComment& c) { return c.id == note.id; });
        }, 30000));
    return note;
  }

  /// The row shown on a window of `width`, laid out at its height for that width.
  template <typename Row>
  void place(Row& row, int width = 640) {
    QCursor::setPos(QPoint(0, 0));  // away from the window: hover starts only when a test moves in
    // The height follows from the width because the text wraps. The row gets the height it asks
    // for, so nothing is cut off in the screenshots.
    row.resize(width, row.heightForWidth(width));
    row.move(200, 200);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  }

  // Reads from the store and not from the controller's list, so it shows what was really saved.
  std::vector<UserComment> storedNotes() { return store.notes->comments(store.repo.id, "main", "feature"); }

  // Declared before the controller, so the controller is destroyed first and never outlives the
  // store it observes.
  CommentsStore store;
  std::unique_ptr<DiffCommentsController> notes;
};

// ---- The user's note -----------------------------------------------------------------------------

TEST_F(CommentThreadTest, ANoteRowShowsYouTheBodyLiterallyAndTheCaption) {
  // The body holds Markdown marks on purpose. A user's note is shown literally, so asterisks,
  // backticks and the link must survive, as must the line break. A finding's body, in contrast, is
  // rendered.
  UserComment note = store.note("a.cpp", 12, DiffSide::new_, 0, "Use **bold** and `code` [here](http://x)\nsecond line",
                                14, UserCommentType::issue);
  UserCommentRowView row(note, notes.get(), {});
  place(row);
  EXPECT_EQ(shownText(row.bodyLabel()),
            QString::fromUtf8("You: Use **bold** and `code` [here](http://x)\nsecond line"));
  EXPECT_EQ(row.captionLabel()->text(), QString::fromUtf8("lines 12\u201314 \u00B7 issue"));
  // Fill and bar use the tint of the note's type, red for an issue, with the fill at 8 percent
  // opacity.
  EXPECT_EQ(row.fill(), SystemColors::standard().red.withOpacity(0.08));
  EXPECT_EQ(row.bar(), SystemColors::standard().red);
  EXPECT_FALSE(row.isEditing());
  saveScreenshots(row, "UserCommentRow", "issue");
}

TEST_F(CommentThreadTest, EditOpensTheComposerOnTheNoteAndSaveRewritesIt) {
  UserComment note = stored(store.note("a.cpp", 7, DiffSide::new_, 0, "first words", 9));
  UserCommentRowView row(note, notes.get(), {});
  place(row);
  row.editAction()->trigger();
  ASSERT_TRUE(row.isEditing());
  ASSERT_NE(row.editPopover()->composer(), nullptr);
  UserCommentComposerView* composer = row.editPopover()->composer();
  EXPECT_EQ(composer->caption()->text(), QString::fromUtf8("Lines 7\u20139"));
  EXPECT_EQ(composer->submitButton()->text(), "Save");
  EXPECT_EQ(composer->text(), "first words");
  // Editing shares the controller's one composition with writing a new note. `editingID` is what
  // makes the save rewrite this note and not add another.
  EXPECT_EQ(notes->compose()->editingID, note.id);
  saveScreenshots(*row.editPopover(), "UserCommentRow", "editing");

  // Selecting the old text first makes the typed words replace it.
  composer->textField()->selectAll();
  QTest::keyClicks(composer->textField(), "better words");
  QTest::mouseClick(composer->submitButton(), Qt::LeftButton);
  // The popover closes only after the save has gone through, so once this wait ends the new body
  // can be read from the store.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row.isEditing(); }, 30000));
  EXPECT_EQ(storedNotes().at(0).body, "better words");
  EXPECT_EQ(notes->compose(), std::nullopt);
}

TEST_F(CommentThreadTest, AFailingEditKeepsItsPopoverOpenAndSaysWhy) {
  UserComment note = stored(store.note("a.cpp", 7));
  UserCommentRowView row(note, notes.get(), {});
  place(row);
  // From here on the store rejects updates, so the save fails while the note itself can still be
  // read.
  store.refuse("UPDATE");
  row.editAction()->trigger();
  UserCommentComposerView* composer = row.editPopover()->composer();
  // Nothing is selected, so the words are added at the end: "A note" becomes "A note more". The
  // same text must still be in the field after the failure.
  QTest::keyClicks(composer->textField(), " more");
  QTest::keyClick(composer->textField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !composer->message().isEmpty(); }, 30000));
  // Events run a little longer after the message appears, so a popover that closed late in spite
  // of the error would be noticed.
  QTest::qWait(30);
  EXPECT_TRUE(row.isEditing());
  EXPECT_TRUE(composer->message().startsWith("Couldn't save comment: "));
  EXPECT_EQ(composer->text(), "A note more");
  EXPECT_EQ(storedNotes().at(0).body, "A note");
  saveScreenshots(*row.editPopover(), "UserCommentRow", "edit-failed");
}

TEST_F(CommentThreadTest, EditCancelClearsTheCompositionAndABlankSaveClosesWithoutChanges) {
  UserComment note = stored(store.note("a.cpp", 7));
  UserCommentRowView row(note, notes.get(), {});
  place(row);
  row.editAction()->trigger();
  QTest::mouseClick(row.editPopover()->composer()->cancelButton(), Qt::LeftButton);
  // The composition is cleared at once, while closing the popover may take a few more events. That
  // is why only the closing is waited for.
  EXPECT_EQ(notes->compose(), std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row.isEditing(); }, 30000));

  row.editAction()->trigger();
  UserCommentComposerView* composer = row.editPopover()->composer();
  composer->textField()->selectAll();
  // Two spaces replace the whole text. A blank body counts as nothing to save: the popover closes
  // as if cancelled and the old body stays.
  QTest::keyClicks(composer->textField(), "  ");
  QTest::keyClick(composer->textField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row.isEditing(); }, 30000));
  EXPECT_EQ(storedNotes().at(0).body, "A note");
}

TEST_F(CommentThreadTest, EditWithoutAControllerShowsAnEmptyPopover) {
  UserComment note = store.note("a.cpp", 7);
  UserCommentRowView row(note, nullptr, {});
  place(row);
  row.editAction()->trigger();
  ASSERT_TRUE(row.isEditing());
  // Without a controller there is nothing to edit through, so the popover opens with no composer.
  // Code that reads `composer()` must expect null here.
  EXPECT_EQ(row.editPopover()->composer(), nullptr);
  row.editPopover()->close();
  EXPECT_FALSE(row.isEditing());
}

// The row deletes nothing itself but calls the function it was given. Two triggers make two calls,
// so guarding against a repeated delete is not the row's task.
TEST_F(CommentThreadTest, DeleteAsksTheHostOncePerClickWithoutConfirmation) {
  int asked = 0;
  UserCommentRowView row(store.note("a.cpp", 7), notes.get(), [&] { ++asked; });
  row.deleteAction()->trigger();
  EXPECT_EQ(asked, 1);
  row.deleteAction()->trigger();
  EXPECT_EQ(asked, 2);
  // Checks that no modal dialog asks for confirmation.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---- The AI finding ------------------------------------------------------------------------------

TEST_F(CommentThreadTest, AFindingRowRendersTheBodyAsMarkdownAndShowsLineAndSeverity) {
  // The finding has a title so that the test can prove the row leaves it out. The title appears
  // only in the copied text.
  Comment f = finding("src/a.cpp", 1200, CommentSeverity::info, "Use **bold** and `code`:\n\n- one\n- two",
                      "A title not shown");
  AIFindingRowView row(f);
  place(row);
  // The plain text of the rendered document: the marks are gone because they became formatting.
  const QString rendered = row.bodyText()->document()->toPlainText();
  EXPECT_TRUE(rendered.startsWith("Use bold and code:")) << rendered.toStdString();
  EXPECT_FALSE(rendered.contains("**"));
  EXPECT_FALSE(rendered.contains("A title not shown"));
  EXPECT_EQ(row.captionLabel()->text(), QString::fromUtf8("line 1200 \u00B7 info"));
  saveScreenshots(row, "AIFindingRow", "info");
}

TEST_F(CommentThreadTest, TheCopyButtonShowsOnHoverAndCopiesTheFindingsMarkdownBlock) {
  // Spaces around title and body are there to show that the copied block trims them.
  Comment f = finding("src/a.cpp", 42, CommentSeverity::warning, "  The body.  ", "  The title ");
  AIFindingRowView row(f);
  place(row);
  ASSERT_NE(row.copyButton(), nullptr);
  EXPECT_EQ(testing::shownToolTip(*row.copyButton()), "Copy this finding");
  EXPECT_FALSE(row.isHovering());
  // Until the pointer is over the row, the button's container lets mouse events through, so an
  // invisible button cannot catch a click.
  EXPECT_TRUE(row.copyButton()->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));

  hover(&row);
  EXPECT_TRUE(row.isHovering());
  // The button fades in. Waiting for nearly full opacity gives a stable screenshot and a button
  // that is ready for the click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return row.overlayOpacity() > 0.99; }, 30000));
  saveScreenshots(row, "AIFindingRow", "hovered");
  // A known text goes in first, so the check below cannot pass on something already on the
  // clipboard.
  QApplication::clipboard()->setText("before");
  QTest::mouseClick(row.copyButton(), Qt::LeftButton);
  // The heading has the path, the line and the severity in words, where a warning becomes "Bug /
  // Major". Title and body follow, separated by a blank line. The clipboard, the row's own text
  // and the shared formatter must agree on it.
  const QString expected = QString::fromUtf8("### src/a.cpp L42 [Bug / Major]\nThe title\n\nThe body.");
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
  EXPECT_EQ(row.copiedText(), expected);
  EXPECT_EQ(QString::fromStdString(AIReviewClipboardFormat::commentBlock(f)), expected);
}

// ---- The thread host -----------------------------------------------------------------------------

DiffCommentAttachmentPayload payload(std::vector<Comment> findings, std::vector<UserComment> userNotes) {
  return DiffCommentAttachmentPayload{DiffCommentsRuntimeKey{Uuid::random()}, "src/a.cpp", 12, DiffSide::new_,
                                      std::move(findings), std::move(userNotes)};
}

struct HostCase {
  const char* name;
  int findings;
  int notes;
};

class ThreadHostRows : public CommentThreadTest, public ::testing::WithParamInterface<HostCase> {};

// Checks the stacking of rows by their geometry, for mixed and for one-sided payloads.
TEST_P(ThreadHostRows, FindingsComeFirstThenNotesInPayloadOrderWithoutGaps) {
  const HostCase& c = GetParam();
  std::vector<Comment> findings;
  for (int i = 0; i < c.findings; ++i) {
    findings.push_back(finding("src/a.cpp", 12, i == 0 ? CommentSeverity::error : CommentSeverity::suggestion,
                               "Finding " + std::to_string(i)));
  }
  std::vector<UserComment> userNotes;
  for (int i = 0; i < c.notes; ++i) userNotes.push_back(store.note("src/a.cpp", 12, DiffSide::new_, i, "Note " + std::to_string(i)));
  DiffCommentThreadHost host(payload(findings, userNotes), notes.get());
  place(host);

  ASSERT_EQ(host.findingRows().size(), static_cast<std::size_t>(c.findings));
  ASSERT_EQ(host.noteRows().size(), static_cast<std::size_t>(c.notes));
  // The expected order from top to bottom: the findings, then the notes. The loop below goes
  // through this one list, so it also checks the seam between the two kinds.
  std::vector<QWidget*> rows(host.findingRows().begin(), host.findingRows().end());
  rows.insert(rows.end(), host.noteRows().begin(), host.noteRows().end());
  int y = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->geometry().top(), y) << i;
    EXPECT_EQ(rows[i]->width(), host.width());
    // `QRect::bottom()` is the last pixel inside the row, hence the + 1. A row with top 0 and
    // height 40 has bottom 39, so the next must start at 40. After the loop `y` is the full
    // height, which `measureHeight` has to return.
    y = rows[i]->geometry().bottom() + 1;
  }
  for (int i = 0; i < c.findings; ++i) EXPECT_EQ(host.findingRows()[i]->comment().body, "Finding " + std::to_string(i));
  for (int i = 0; i < c.notes; ++i) EXPECT_EQ(host.noteRows()[i]->comment().body, "Note " + std::to_string(i));
  EXPECT_EQ(host.measureHeight(host.width()), y);
}

INSTANTIATE_TEST_SUITE_P(Payloads, ThreadHostRows,
                         ::testing::Values(HostCase{"TwoFindingsOneNote", 2, 1}, HostCase{"NotesOnly", 0, 2},
                                           HostCase{"FindingsOnly", 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommentThreadTest, TheDiffTextsCommentRowHostsAndMeasuresTheThread) {
  std::string words;
  for (int i = 0; i < 80; ++i) words += "word ";
  auto thread = payload({finding("src/a.cpp", 12, CommentSeverity::warning, words)},
                        {store.note("src/a.cpp", 12, DiffSide::new_, 0, words)});
  CommentRowView row;
  // Only 10 pixels high, far less than the thread needs, so that the overflow check below has
  // something to report.
  row.resize(700, 10);
  row.configure(3, PlatformDiffText::CommentRow{CommentRowID{"src/a.cpp", 12, DiffSide::new_}, thread},
                [&](const DiffCommentAttachmentPayload& p) { return new DiffCommentThreadHost(p, notes.get()); });
  // The row must hold the very widget the factory made. The cast gives null for any other type.
  auto* host = dynamic_cast<DiffCommentThreadHost*>(row.host());
  ASSERT_NE(host, nullptr);
  const double wide = row.measureHeight(700);
  const double narrow = row.measureHeight(320);
  EXPECT_EQ(wide, host->measureHeight(700));
  EXPECT_GT(narrow, wide);  // the text wraps into more lines
  // The thread has two rows, one finding and one note, so it must be higher than two badges.
  EXPECT_GT(wide, 2 * SymbolBadge::side);

  std::vector<double> reported;
  // The row does not resize itself. It reports the height it needs, and whoever lays it out has to
  // react.
  row.onHeightInvalidated = [&](double height) { reported.push_back(height); };
  row.checkOverflow();
  ASSERT_EQ(reported.size(), 1U);  // the row is shorter than its thread
  EXPECT_EQ(reported[0], wide);

  // A failure shown in a note makes the thread taller: the comment row hears of it by itself.
  row.resize(700, static_cast<int>(wide));
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  store.notes->insert(thread.userComments[0]);
  // Only the delete is refused. The note was inserted just before, so there is something to delete
  // and the failure comes from the refusal.
  store.refuse("DELETE");
  host->noteRows()[0]->deleteAction()->trigger();
  // The test does not call `checkOverflow` again: the second report has to come from the row
  // itself when the failure message makes the thread taller.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() >= 2; }, 30000));
  EXPECT_GT(reported.back(), wide);
  EXPECT_EQ(reported.back(), host->measureHeight(700));
}

TEST_F(CommentThreadTest, AFailedDeleteIsShownInTheNoteRowAndTheThreadGrows) {
  UserComment note = stored(store.note("src/a.cpp", 12));
  DiffCommentThreadHost host(payload({finding("src/a.cpp", 12, CommentSeverity::error, "Null deref")}, {note}),
                             notes.get());
  place(host);
  const double before = host.measureHeight(640);
  store.refuse("DELETE");
  host.noteRows()[0]->deleteAction()->trigger();
  // The delete has begun when the trigger returns but has not finished, so the failure message has
  // to be waited for.
  EXPECT_TRUE(notes->isSubmitting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host.noteRows()[0]->message().isEmpty(); }, 30000));
  EXPECT_TRUE(host.noteRows()[0]->message().startsWith("Couldn't delete comment: "));
  EXPECT_GT(host.measureHeight(640), before);
  // A failed delete must leave the note in the store, not just keep its row on screen.
  EXPECT_EQ(storedNotes().size(), 1U);
  // The host keeps its old size until someone resizes it. It gets the new height here so that the
  // picture includes the message.
  host.resize(640, static_cast<int>(host.measureHeight(640)));
  saveScreenshots(host, "DiffCommentThreadHost", "delete-failed");
}

TEST_F(CommentThreadTest, DeletingFromTheThreadRemovesTheNoteThroughTheController) {
  UserComment note = stored(store.note("src/a.cpp", 12));
  DiffCommentThreadHost host(payload({}, {note}), notes.get());
  host.noteRows()[0]->deleteAction()->trigger();
  // The controller's list follows the store, so an empty list means that the delete was carried
  // out and observed. The host keeps the row it was built with, which is why its message can still
  // be read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes->comments().empty(); }, 30000));
  EXPECT_TRUE(storedNotes().empty());
  EXPECT_TRUE(host.noteRows()[0]->message().isEmpty());
}

TEST_F(CommentThreadTest, WithoutAControllerNotesShowAndDeleteDoesNothing) {
  UserComment note = stored(store.note("src/a.cpp", 12));
  DiffCommentThreadHost host(payload({}, {note}), nullptr);
  place(host);
  ASSERT_EQ(host.noteRows().size(), 1U);
  host.noteRows()[0]->deleteAction()->trigger();
  // Nothing signals that a delete did not happen, so the test lets events run for 50 ms before it
  // looks at the store.
  QTest::qWait(50);
  EXPECT_EQ(storedNotes().size(), 1U);
}

TEST_F(CommentThreadTest, ADeleteWhileAnotherSaveWaitsDoesNothingAndTheRowStays) {
  UserComment note = stored(store.note("src/a.cpp", 12));
  DiffCommentThreadHost host(payload({}, {note}), notes.get());
  notes->startCompose("src/a.cpp", 1, DiffSide::new_);
  notes->setComposeBody("waiting");
  // The store is held before the submit, so the save of the new note is certain to be still
  // waiting when the delete is triggered.
  store.hold();
  notes->submit();
  host.noteRows()[0]->deleteAction()->trigger();
  // The controller handles one change at a time. The delete is dropped: it is not queued for later
  // and no error is shown.
  EXPECT_TRUE(host.noteRows()[0]->message().isEmpty());
  store.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notes->isSubmitting(); }, 30000));
  // The old note and the one just saved. A delete carried out after the release would have left
  // only one.
  EXPECT_EQ(storedNotes().size(), 2U);
}

TEST_F(CommentThreadTest, AThreadWithBothKindsPictured) {
  std::vector<UserComment> userNotes{
      store.note("src/a.cpp", 3, DiffSide::new_, 2, "Rename this once the API settles.", 5, UserCommentType::suggestion),
      store.note("src/a.cpp", 4, DiffSide::new_, 1, "Why a copy here?", 5, UserCommentType::explain),
      store.note("src/a.cpp", 5, DiffSide::new_, 0, "nit: trailing space", std::nullopt, UserCommentType::nit)};
  DiffCommentThreadHost host(
      payload({finding("src/a.cpp", 5, CommentSeverity::error,
                       "The buffer is read after `release()`: **use after free** when the pool is drained."),
               finding("src/a.cpp", 5, CommentSeverity::suggestion, "Prefer `std::span` over a pointer and length.")},
              userNotes),
      notes.get());
  place(host, 720);
  saveScreenshots(host, "DiffCommentThreadHost", "both-kinds");
  // Half the width makes the texts wrap into more lines, so the host needs a new height before the
  // second picture.
  host.resize(360, host.heightForWidth(360));
  saveScreenshots(host, "DiffCommentThreadHost", "narrow");
  // A row may be higher than it needs but never lower, or the wrapped text would be cut off.
  for (QWidget* row : host.noteRows()) EXPECT_GE(row->height(), row->heightForWidth(360));
}

}  // namespace
}  // namespace quorvex::testing
