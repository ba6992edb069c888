/*
 * Tests the controller behind the diff's comments without any view: observing the stored notes,
 * composing, saving, deleting and sorting notes under files. Each test has its own in-memory
 * store, and changes made through the controller or the repository come back as new lists on the
 * Qt main queue. Submit and delete report through a callback, either before the call returns when
 * they are refused or later when the database has answered. Tests therefore run the event loop to
 * wait for an answer, and check directly when the answer must be immediate.
 */
#include "FeaturesDiff/DiffCommentsController.h"

#include "CommentsTestSupport.h"
#include "FeaturesDiff/DiffFileIdentity.h"

#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace diff_comments_controller_tests {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Selection = DiffCommentsController::LineSelection;
using Target = DiffCommentsController::ComposeTarget;

// Flattens each note to "path:line body", for instance "a.cpp:9 first", so one ElementsAre checks
// content and order together and prints readably on failure. Side and type are left out; tests
// that care about them compare the fields.
std::vector<std::string> bodies(const std::vector<UserComment>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.filePath + ":" + std::to_string(n.line) + " " + n.body);
  return out;
}

class DiffCommentsControllerTest : public ::testing::Test {
 protected:
  /// A controller that has received the stored list.
  std::unique_ptr<DiffCommentsController> observed() {
    // A fatal ASSERT needs a function that returns void, so a missing controller is recorded here
    // as a plain failure.
    auto made = store.observedController();
    EXPECT_NE(made, nullptr);
    return made;
  }
  /// Waits until the controller lists `count` notes.
  bool listsCount(DiffCommentsController& c, std::size_t count) {
    // Lists arrive through the main queue, so the wait has to keep the event loop running; a
    // blocking sleep would not let them in.
    return QTest::qWaitFor([&] { return c.comments().size() == count; }, 30000);
  }
  // Turns the callback into a return value. On a timeout the result is empty, which equals no
  // outcome, so the caller's comparison fails instead of hanging.
  std::optional<SubmitOutcome> submit(DiffCommentsController& c) {
    return awaitOutcome<SubmitOutcome>([&](auto done) { c.submit(done); });
  }
  // The same bridge for deletes: an empty result means that no answer came in time.
  std::optional<DeleteOutcome> remove(DiffCommentsController& c, const UserCommentID& id) {
    return awaitOutcome<DeleteOutcome>([&](auto done) { c.deleteComment(id, done); });
  }

  CommentsStore store;
};

// ---- Observing ----------------------------------------------------------------------------------

TEST_F(DiffCommentsControllerTest, ObserveListsTheStoredNotesOfItsComparisonThenEveryChange) {
  store.notes->insert(store.note("b.cpp", 3, DiffSide::new_, 0, "later file"));
  store.notes->insert(store.note("a.cpp", 9, DiffSide::old, 1, "second"));
  store.notes->insert(store.note("a.cpp", 9, DiffSide::new_, 0, "first"));
  UserComment elsewhere = store.note("a.cpp", 1);
  // Same repository and base but another head, so this note belongs to a different comparison and
  // must not be counted among the three.
  elsewhere.headRef = "other";
  store.notes->insert(elsewhere);

  auto notes = store.controller();
  // Creating a controller loads nothing: the list is empty and the version is 0 until observe() is
  // called.
  EXPECT_TRUE(notes->comments().empty());
  EXPECT_EQ(notes->commentsVersion(), 0);
  notes->observe();
  EXPECT_TRUE(notes->isObserving());
  ASSERT_TRUE(listsCount(*notes, 3));
  EXPECT_THAT(bodies(notes->comments()), ElementsAre("a.cpp:9 first", "a.cpp:9 second", "b.cpp:3 later file"));

  store.notes->insert(store.note("a.cpp", 2, DiffSide::new_, 5, "new"));
  ASSERT_TRUE(listsCount(*notes, 4));
  EXPECT_EQ(notes->comments().front().body, "new");

  // A change to another comparison delivers an equal list: the version still rises.
  const auto before = notes->commentsVersion();
  QSignalSpy listed(notes.get(), &DiffCommentsController::commentsChanged);
  UserComment other = store.note("z", 1);
  other.baseRef = "develop";
  store.notes->insert(other);
  // The size stays at 4 whether or not a list arrives, so the version is what shows the delivery.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes->commentsVersion() > before; }, 30000));
  EXPECT_EQ(notes->comments().size(), 4U);
  EXPECT_GE(listed.count(), 1);
}

TEST_F(DiffCommentsControllerTest, NotesOfAnotherComparisonAreNeverListed) {
  store.notes->insert(store.note("a.cpp", 1));
  auto notes = store.controller("main", "WORKINGTREE");
  notes->observe();
  // Waiting for version 1 proves that an empty list was delivered; checking at once would pass
  // even if nothing had been loaded yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes->commentsVersion() >= 1; }, 30000));
  EXPECT_TRUE(notes->comments().empty());
}

TEST_F(DiffCommentsControllerTest, AControllerThatIsGoneGetsNoMoreLists) {
  auto notes = observed();
  notes.reset();
  store.notes->insert(store.note("a.cpp", 1));
  QTest::qWait(200);  // a list posted to the destroyed controller would be a use after free
  SUCCEED();
}

TEST_F(DiffCommentsControllerTest, WhenTheStoresObservationFailsTheLastListStays) {
  store.notes->insert(store.note("a.cpp", 1));
  auto notes = observed();
  ASSERT_EQ(notes->comments().size(), 1U);
  const auto version = notes->commentsVersion();
  // A table the fetch cannot read in place of the notes: the next fetch fails and the stream ends.
  store.database->write([](Database& db) {
    db.execute("ALTER TABLE user_comments RENAME TO user_comments_kept", {});
    db.execute("CREATE TABLE user_comments (unrelated TEXT)", {});
    db.execute("INSERT INTO user_comments VALUES ('x')", {});
  });
  // The end of observing is the sign that the failed fetch has been handled. The unchanged version
  // then shows that the failure was not delivered as an empty list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notes->isObserving(); }, 30000));
  EXPECT_EQ(notes->comments().size(), 1U);
  EXPECT_EQ(notes->commentsVersion(), version);
}

TEST_F(DiffCommentsControllerTest, ANewListLeavesTheCompositionAndTheSelectionAlone) {
  auto notes = observed();
  notes->startCompose("a.cpp", 4, DiffSide::new_);
  notes->setComposeBody("half typed");
  // Set after startCompose(), which clears the selection; the other way round there would be
  // nothing left to preserve.
  notes->setSelection(Selection{"b.cpp", DiffSide::old, 1, 2});
  store.notes->insert(store.note("a.cpp", 1));
  ASSERT_TRUE(listsCount(*notes, 1));
  EXPECT_EQ(notes->compose(), (Target{"a.cpp", 4, std::nullopt, DiffSide::new_, std::nullopt}));
  EXPECT_EQ(notes->composeBody(), "half typed");
  EXPECT_EQ(notes->selection(), (Selection{"b.cpp", DiffSide::old, 1, 2}));
}

// ---- Composing on a selection -------------------------------------------------------------------

struct ComposeCase {
  // Also becomes the suffix of the generated test's name, so it must be unique within the suite
  // and made of letters, digits or underscores.
  const char* name;
  std::optional<Selection> selection;
  std::string path;
  std::int64_t line;
  DiffSide side;
  // The lower line of the resulting range, or the clicked line when the selection is not used.
  std::int64_t expectedLine;
  // Empty when the composition covers a single line, even if it came from a selection.
  std::optional<std::int64_t> expectedEnd;
};

// Runs with the same store and helpers as the plain tests, once for each ComposeCase.
class StartComposeTest : public DiffCommentsControllerTest, public ::testing::WithParamInterface<ComposeCase> {};

TEST_P(StartComposeTest, TakesTheSelectedLinesWhenTheyHoldTheClickedLine) {
  const ComposeCase& c = GetParam();
  auto notes = store.controller();
  notes->setSelection(c.selection);
  // Leftovers of an earlier composition: startCompose() must reset the text and the type, and it
  // uses up the selection whether or not the click fell inside it.
  notes->setComposeBody("dropped");
  notes->setComposeType(UserCommentType::issue);
  notes->startCompose(c.path, c.line, c.side);
  EXPECT_EQ(notes->compose(), (Target{c.path, c.expectedLine, c.expectedEnd, c.side, std::nullopt}));
  EXPECT_EQ(notes->selection(), std::nullopt);
  EXPECT_EQ(notes->composeBody(), "");
  EXPECT_EQ(notes->composeType(), UserCommentType::note);
}

// A selection made upward, with the anchor on 9 and the extent on 7, so the cases also cover
// putting the two ends in order.
const Selection kSevenToNine{"src/a.cpp", DiffSide::new_, 9, 7};

INSTANTIATE_TEST_SUITE_P(
    Selections, StartComposeTest,
    ::testing::Values(ComposeCase{"NoSelection", std::nullopt, "src/a.cpp", 8, DiffSide::new_, 8, std::nullopt},
                      ComposeCase{"InsideAnUpwardRange", kSevenToNine, "src/a.cpp", 8, DiffSide::new_, 7, 9},
                      ComposeCase{"AtTheAnchor", kSevenToNine, "src/a.cpp", 9, DiffSide::new_, 7, 9},
                      ComposeCase{"AtTheExtent", kSevenToNine, "src/a.cpp", 7, DiffSide::new_, 7, 9},
                      ComposeCase{"OutsideTheRange", kSevenToNine, "src/a.cpp", 12, DiffSide::new_, 12, std::nullopt},
                      ComposeCase{"OtherSide", kSevenToNine, "src/a.cpp", 8, DiffSide::old, 8, std::nullopt},
                      ComposeCase{"OtherFile", kSevenToNine, "src/b.cpp", 8, DiffSide::new_, 8, std::nullopt},
                      ComposeCase{"OneLineSelection", Selection{"f", DiffSide::old, 5, 5}, "f", 5, DiffSide::old, 5,
                                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiffCommentsControllerTest, EditingTakesTheNoteAndCancelClearsEverything) {
  auto notes = store.controller();
  // The note's end, 10, lies before its line, 12. The composition keeps both numbers as they are,
  // and lineRange() puts them in order as 10 to 12.
  UserComment stored = store.note("a.cpp", 12, DiffSide::old, 0, "body", 10, UserCommentType::nit);
  notes->setSelection(Selection{"a.cpp", DiffSide::old, 1, 3});
  notes->beginEditing(stored);
  EXPECT_EQ(notes->compose(), (Target{"a.cpp", 12, 10, DiffSide::old, stored.id}));
  EXPECT_TRUE(notes->compose()->isEditing());
  EXPECT_EQ(notes->compose()->lineRange(), (LineRange{10, 12}));
  EXPECT_EQ(notes->selection(), std::nullopt);
  EXPECT_EQ(notes->composeBody(), "body");
  EXPECT_EQ(notes->composeType(), UserCommentType::nit);

  notes->startCompose("b.cpp", 1, DiffSide::new_);  // drops the edit
  EXPECT_FALSE(notes->compose()->isEditing());

  // Set anew because startCompose() has just cleared it; cancelCompose() then has a selection, a
  // text and a target to clear.
  notes->setSelection(Selection{"a.cpp", DiffSide::old, 1, 3});
  notes->setComposeBody("x");
  notes->cancelCompose();
  EXPECT_EQ(notes->compose(), std::nullopt);
  EXPECT_EQ(notes->selection(), std::nullopt);
  EXPECT_EQ(notes->composeBody(), "");
  EXPECT_EQ(notes->composeType(), UserCommentType::note);
}

// Setting a value that is already there must not emit. The first four calls repeat the defaults
// and count 0; after them the first "a", the new type and the first selection count one each, and
// the two repeats add nothing, which makes 3.
TEST_F(DiffCommentsControllerTest, ObserversAreToldOnlyOfRealChanges) {
  auto notes = store.controller();
  QSignalSpy changed(notes.get(), &DiffCommentsController::changed);
  notes->setComposeBody("");
  notes->setComposeType(UserCommentType::note);
  notes->setSelection(std::nullopt);
  notes->cancelCompose();
  EXPECT_EQ(changed.count(), 0);
  notes->setComposeBody("a");
  notes->setComposeBody("a");
  notes->setComposeType(UserCommentType::explain);
  notes->setSelection(Selection{"f", DiffSide::new_, 1, 1});
  notes->setSelection(Selection{"f", DiffSide::new_, 1, 1});
  EXPECT_EQ(changed.count(), 3);
}

// ---- Saving -------------------------------------------------------------------------------------

TEST_F(DiffCommentsControllerTest, ANewNoteIsStoredAsTypedStampedWithTheTimeOfTheSave) {
  auto notes = observed();
  notes->setSelection(Selection{"src/a.cpp", DiffSide::old, 4, 2});
  notes->startCompose("src/a.cpp", 3, DiffSide::old);
  // The surrounding blanks must survive: whitespace decides whether a text is blank, but it is not
  // trimmed from a text that is saved.
  notes->setComposeBody("  keep my spaces \n");
  notes->setComposeType(UserCommentType::suggestion);
  // The two clock readings bracket the save, so the stamp can be checked without knowing the exact
  // time.
  const Timestamp before = now();
  EXPECT_EQ(submit(*notes), SubmitOutcome::saved);
  const Timestamp after = now();

  // By the time the outcome is reported the composer state is already reset, so a callback may
  // start a new composition.
  EXPECT_EQ(notes->compose(), std::nullopt);
  EXPECT_EQ(notes->composeBody(), "");
  EXPECT_EQ(notes->composeType(), UserCommentType::note);
  EXPECT_FALSE(notes->isSubmitting());
  EXPECT_EQ(notes->lastSubmissionError(), std::nullopt);

  auto stored = store.notes->comments(store.repo.id, "main", "feature");
  ASSERT_EQ(stored.size(), 1U);
  const UserComment& saved = stored[0];
  EXPECT_EQ(saved.body, "  keep my spaces \n");
  EXPECT_EQ(saved.type, UserCommentType::suggestion);
  EXPECT_EQ(saved.filePath, "src/a.cpp");
  EXPECT_EQ(saved.side, DiffSide::old);
  EXPECT_EQ(saved.line, 2);
  EXPECT_EQ(saved.lineEnd, 4);
  EXPECT_EQ(saved.repoId, store.repo.id);
  EXPECT_EQ(saved.baseRef, "main");
  EXPECT_EQ(saved.headRef, "feature");
  EXPECT_EQ(saved.createdAt, saved.updatedAt);
  // One millisecond of slack, so that a stored time cut down to whole milliseconds does not seem
  // to lie before the save.
  EXPECT_GE(saved.createdAt, before - std::chrono::milliseconds(1));
  EXPECT_LE(saved.createdAt, after);
  ASSERT_TRUE(listsCount(*notes, 1));  // through the stream
}

// An edit must update the existing row: same id, creation time, path, side and line, with a new
// text, type and update time.
TEST_F(DiffCommentsControllerTest, AnEditRewritesBodyTypeAndLinesAndKeepsTheRest) {
  UserComment original = store.note("a.cpp", 7, DiffSide::old, 3, "before", std::nullopt, UserCommentType::note);
  store.notes->insert(original);
  auto notes = observed();
  ASSERT_EQ(notes->comments().size(), 1U);

  notes->beginEditing(notes->comments()[0]);
  notes->setComposeBody("after");
  notes->setComposeType(UserCommentType::issue);
  EXPECT_EQ(submit(*notes), SubmitOutcome::saved);
  EXPECT_EQ(notes->compose(), std::nullopt);

  auto stored = store.notes->comments(store.repo.id, "main", "feature");
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].id, original.id);
  EXPECT_EQ(stored[0].body, "after");
  EXPECT_EQ(stored[0].type, UserCommentType::issue);
  EXPECT_EQ(stored[0].createdAt, original.createdAt);
  EXPECT_EQ(stored[0].filePath, "a.cpp");
  EXPECT_EQ(stored[0].side, DiffSide::old);
  EXPECT_EQ(stored[0].line, 7);
  // The original carries a fixed time from atMinute() while the save takes the current one, so
  // this relies on the machine's clock being past that fixed time.
  EXPECT_GT(stored[0].updatedAt, original.updatedAt);
}

// The composition still holds the id of a row that no longer exists. The text must not be lost, so
// the save ends in a new note with a fresh id on the same line.
TEST_F(DiffCommentsControllerTest, AnEditOfANoteDeletedMeanwhileIsSavedAsANewNote) {
  UserComment original = store.note("a.cpp", 7);
  store.notes->insert(original);
  auto notes = observed();
  notes->beginEditing(notes->comments().at(0));
  notes->setComposeBody("rescued");
  ASSERT_TRUE(store.notes->deleteComment(original.id));
  // Lets the controller learn of the deletion first, which also shows that a list without the
  // edited note does not end the edit.
  ASSERT_TRUE(listsCount(*notes, 0));

  EXPECT_EQ(submit(*notes), SubmitOutcome::saved);
  auto stored = store.notes->comments(store.repo.id, "main", "feature");
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_NE(stored[0].id, original.id);
  EXPECT_EQ(stored[0].body, "rescued");
  EXPECT_EQ(stored[0].line, 7);
}

// One submit that must be turned away before it reaches the database, with the outcome it has to
// report.
struct RefusalCase {
  const char* name;
  // False leaves the controller without a target, which is the way to noTarget; the other cases
  // have a target and fail on their text.
  bool composing;
  std::string body;
  SubmitOutcome expected;
};

// One run for each RefusalCase, on a controller that does not observe, so no arriving list can
// disturb the signal count.
class SubmitRefusalTest : public DiffCommentsControllerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SubmitRefusalTest, ChangesNothingAndStoresNothing) {
  const RefusalCase& c = GetParam();
  auto notes = store.controller();
  if (c.composing) notes->startCompose("a.cpp", 2, DiffSide::new_);
  // Must follow startCompose(), which would empty the text again.
  notes->setComposeBody(c.body);
  const auto target = notes->compose();
  // Created after the setup, whose own changes would otherwise be counted; from here on the
  // refused submit must emit nothing.
  QSignalSpy changed(notes.get(), &DiffCommentsController::changed);
  std::optional<SubmitOutcome> outcome;
  // Called directly, without awaitOutcome(), because the test has to see the callback run before
  // submit() returns.
  notes->submit([&](SubmitOutcome o) { outcome = o; });
  EXPECT_EQ(outcome, c.expected);  // at once
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(notes->compose(), target);
  EXPECT_EQ(notes->composeBody(), c.body);
  EXPECT_FALSE(notes->isSubmitting());
  // A blank text and a missing target both let the composer close, as there is nothing to keep;
  // failed and busy, checked in other tests, do not.
  EXPECT_TRUE(closesComposer(*outcome));
  EXPECT_TRUE(store.notes->comments(store.repo.id, "main", "feature").empty());
}

// The no-break space and the line separator show that blank is judged by Unicode whitespace, not
// just the ASCII kind. The last case has a proper text, so its refusal can come only from the
// missing target.
INSTANTIATE_TEST_SUITE_P(Refusals, SubmitRefusalTest,
                         ::testing::Values(RefusalCase{"Spaces", true, "   ", SubmitOutcome::blank},
                                           RefusalCase{"LineBreaksAndTabs", true, " \n\t\r\n ", SubmitOutcome::blank},
                                           RefusalCase{"NoBreakSpace", true, "\u00A0\u2028", SubmitOutcome::blank},
                                           RefusalCase{"Empty", true, "", SubmitOutcome::blank},
                                           RefusalCase{"NothingComposed", false, "text", SubmitOutcome::noTarget}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Failures -----------------------------------------------------------------------------------

struct FailureCase {
  const char* name;
  const char* statement;  // the one the database refuses
  // Chooses how the composition starts: beginEditing() leads to an UPDATE on save and
  // startCompose() to an INSERT, so this must match the refused statement.
  bool editing;
};

// One run for each kind of save, with the database refusing the statement that this save needs.
class SaveFailureTest : public DiffCommentsControllerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SaveFailureTest, KeepsTheCompositionAndSaysWhy) {
  const FailureCase& c = GetParam();
  UserComment original = store.note("a.cpp", 5, DiffSide::new_, 0, "stored");
  store.notes->insert(original);
  auto notes = observed();
  if (c.editing) {
    notes->beginEditing(notes->comments().at(0));
  } else {
    notes->startCompose("a.cpp", 8, DiffSide::new_);
  }
  notes->setComposeBody("my words");
  notes->setComposeType(UserCommentType::nit);
  const auto target = notes->compose();
  const auto version = notes->commentsVersion();
  // Installed after the original note is stored; refusing INSERT any earlier would stop the setup
  // itself.
  store.refuse(c.statement);

  EXPECT_EQ(submit(*notes), SubmitOutcome::failed);
  EXPECT_FALSE(closesComposer(SubmitOutcome::failed));
  // Target, text and type stay as they were, so the user can submit again without retyping.
  EXPECT_EQ(notes->compose(), target);
  EXPECT_EQ(notes->composeBody(), "my words");
  EXPECT_EQ(notes->composeType(), UserCommentType::nit);
  EXPECT_FALSE(notes->isSubmitting());
  ASSERT_TRUE(notes->lastSubmissionError().has_value());
  EXPECT_THAT(*notes->lastSubmissionError(), StartsWith("Couldn't save comment: "));
  EXPECT_THAT(*notes->lastSubmissionError(), HasSubstr("the disk is full"));
  // The message passes on the reason given by the trigger, but neither the statement nor the table
  // name, which mean nothing to a user.
  EXPECT_THAT(*notes->lastSubmissionError(), ::testing::Not(HasSubstr(c.statement))) << "no statement text";
  EXPECT_THAT(*notes->lastSubmissionError(), ::testing::Not(HasSubstr("user_comments")));
  // The aborted statement changed no row, so no new list may have been delivered.
  EXPECT_EQ(notes->commentsVersion(), version);
  EXPECT_THAT(bodies(store.notes->comments(store.repo.id, "main", "feature")), ElementsAre("a.cpp:5 stored"));
}

// These are the two ways a save can write: a new note inserts and an edit updates. Deletes have
// their own test below.
INSTANTIATE_TEST_SUITE_P(Statements, SaveFailureTest,
                         ::testing::Values(FailureCase{"Insert", "INSERT", false}, FailureCase{"Update", "UPDATE", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Saves and deletes share one error message. It outlives a submit that is refused as blank and
// goes away with a save that succeeds.
TEST_F(DiffCommentsControllerTest, AFailedDeleteSaysWhyAndTheNextSaveClearsTheMessage) {
  UserComment original = store.note("a.cpp", 5);
  store.notes->insert(original);
  auto notes = observed();
  // Only deletes are refused, so the save at the end of this test can still go through.
  store.refuse("DELETE");
  EXPECT_EQ(remove(*notes, original.id), DeleteOutcome::failed);
  EXPECT_FALSE(notes->isSubmitting());
  ASSERT_TRUE(notes->lastSubmissionError().has_value());
  EXPECT_THAT(*notes->lastSubmissionError(), StartsWith("Couldn't delete comment: "));
  EXPECT_EQ(store.notes->comments(store.repo.id, "main", "feature").size(), 1U);

  notes->startCompose("a.cpp", 1, DiffSide::new_);
  notes->setComposeBody("   ");
  EXPECT_EQ(submit(*notes), SubmitOutcome::blank);  // refused before the checks pass: the message stays
  EXPECT_TRUE(notes->lastSubmissionError().has_value());
  notes->setComposeBody("text");
  EXPECT_EQ(submit(*notes), SubmitOutcome::saved);
  EXPECT_EQ(notes->lastSubmissionError(), std::nullopt);
}

// ---- One save at a time -------------------------------------------------------------------------

TEST_F(DiffCommentsControllerTest, WhileASaveWaitsASecondSaveAndADeleteAreRefused) {
  // Stored before the writer is held, since this insert would have to wait as well.
  UserComment other = store.note("b.cpp", 1);
  store.notes->insert(other);
  auto notes = observed();
  notes->startCompose("a.cpp", 3, DiffSide::new_);
  notes->setComposeBody("first");

  // From here the first save stays under way until release(), which makes the busy answers below
  // certain and not a matter of timing.
  store.hold();
  std::optional<SubmitOutcome> first;
  notes->submit([&](SubmitOutcome o) { first = o; });
  EXPECT_TRUE(notes->isSubmitting());

  std::optional<SubmitOutcome> second;
  notes->submit([&](SubmitOutcome o) { second = o; });
  // Known straight after the call: a busy submit answers without waiting for the writer. The
  // delete below is refused in the same way, as one flag covers both operations.
  EXPECT_EQ(second, SubmitOutcome::busy);
  EXPECT_FALSE(closesComposer(SubmitOutcome::busy));
  std::optional<DeleteOutcome> removal;
  notes->deleteComment(other.id, [&](DeleteOutcome o) { removal = o; });
  EXPECT_EQ(removal, DeleteOutcome::busy);

  // The composition can still change while the save waits; the save's success clears the current one.
  notes->startCompose("c.cpp", 9, DiffSide::old);
  // This text was never submitted, and the finishing save clears it together with its target.
  notes->setComposeBody("second thoughts");
  EXPECT_EQ(notes->compose()->filePath, "c.cpp");
  store.release();

  ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 30000));
  EXPECT_EQ(first, SubmitOutcome::saved);
  EXPECT_FALSE(notes->isSubmitting());
  EXPECT_EQ(notes->compose(), std::nullopt);
  // The save kept the path, line and text it had when it was submitted: "a.cpp:3 first" is stored
  // although the composition had moved to c.cpp by then. The note in b.cpp is still there because
  // its delete was refused.
  EXPECT_THAT(bodies(store.notes->comments(store.repo.id, "main", "feature")),
              ElementsAre("a.cpp:3 first", "b.cpp:1 A note"));
}

// ---- Deleting -----------------------------------------------------------------------------------

TEST_F(DiffCommentsControllerTest, DeletingTheNoteBeingEditedDropsTheEditFirst) {
  UserComment edited = store.note("a.cpp", 1);
  UserComment kept = store.note("a.cpp", 2);
  store.notes->insert(edited);
  store.notes->insert(kept);
  auto notes = observed();
  ASSERT_EQ(notes->comments().size(), 2U);

  // The edit has to be dropped before the delete is answered; a submit of it afterwards would
  // bring the deleted note back as a new one.
  notes->beginEditing(edited);
  std::optional<DeleteOutcome> outcome;
  // Called directly so that the state between the call and the answer can be checked; remove()
  // would wait past it.
  notes->deleteComment(edited.id, [&](DeleteOutcome o) { outcome = o; });
  EXPECT_EQ(notes->compose(), std::nullopt);  // before the store answers
  EXPECT_TRUE(notes->isSubmitting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
  EXPECT_EQ(outcome, DeleteOutcome::deleted);
  ASSERT_TRUE(listsCount(*notes, 1));
  EXPECT_EQ(notes->comments()[0].id, kept.id);
}

// What matters is whether the deleted note is the one being edited. Removing another note leaves
// the target and the typed text alone.
TEST_F(DiffCommentsControllerTest, DeletingAnotherNoteKeepsTheComposition) {
  UserComment edited = store.note("a.cpp", 1);
  UserComment gone = store.note("a.cpp", 2);
  store.notes->insert(edited);
  store.notes->insert(gone);
  auto notes = observed();
  notes->beginEditing(edited);
  notes->setComposeBody("still here");
  EXPECT_EQ(remove(*notes, gone.id), DeleteOutcome::deleted);
  EXPECT_EQ(notes->compose()->editingID, edited.id);
  EXPECT_EQ(notes->composeBody(), "still here");

  // Starting a new note ends the edit, so the note edited before is now like any other, and
  // deleting it must not touch the new composition.
  notes->startCompose("new.cpp", 4, DiffSide::new_);
  EXPECT_EQ(remove(*notes, edited.id), DeleteOutcome::deleted);
  EXPECT_EQ(notes->compose()->filePath, "new.cpp");
  EXPECT_EQ(remove(*notes, UserCommentID::random()), DeleteOutcome::deleted);  // no row: still an answer
  ASSERT_TRUE(listsCount(*notes, 0));
}

// ---- Notes of one file --------------------------------------------------------------------------

TEST_F(DiffCommentsControllerTest, ATypeChangeShowsEachNoteUnderExactlyOneOfItsFiles) {
  store.notes->insert(store.note("link", 1, DiffSide::old, 0, "on the removed file"));
  store.notes->insert(store.note("link", 1, DiffSide::new_, 0, "on the added file"));
  store.notes->insert(store.note("plain", 4, DiffSide::old, 0, "plain old"));
  store.notes->insert(store.note("plain", 5, DiffSide::new_, 0, "plain new"));
  // No file of the diff has this path, so the note is listed by the controller but must appear
  // under none of the three files.
  store.notes->insert(store.note("gone", 5, DiffSide::new_, 0, "elsewhere"));
  auto notes = observed();
  ASSERT_EQ(notes->comments().size(), 5U);

  // Makes a file without an old path or hunks; here just the path and the status matter.
  auto file = [](std::string path, DiffFile::Status status) {
    return DiffFile(std::move(path), std::nullopt, {}, status, false);
  };
  // A path whose type changed appears twice, once as removed and once as added. Distinct ids let
  // commentsOnFile() tell which of the two entries it was given.
  const Diff shown = withDistinctFileIds(Diff({file("link", DiffFile::Status::removed),
                                               file("link", DiffFile::Status::added),
                                               file("plain", DiffFile::Status::modified)}));
  // The removed entry takes the old-side note and the added entry the new-side one, so neither is
  // shown twice. A path that appears once, like "plain", gets the notes of both sides.
  EXPECT_THAT(bodies(notes->commentsOnFile(shown, shown.files[0])), ElementsAre("link:1 on the removed file"));
  EXPECT_THAT(bodies(notes->commentsOnFile(shown, shown.files[1])), ElementsAre("link:1 on the added file"));
  EXPECT_THAT(bodies(notes->commentsOnFile(shown, shown.files[2])), ElementsAre("plain:4 plain old", "plain:5 plain new"));
}

}  // namespace
}  // namespace quorvex::testing
