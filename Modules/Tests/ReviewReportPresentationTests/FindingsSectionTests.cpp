// The findings section over a review with findings in several files, replies, notes answering a
// finding and the user's own notes: what each card shows, what a click opens and what a copy holds.
#include "ReviewReportPresentation/FindingsSection.h"

#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "ReportFixtures.h"
#include "ReviewPresentation/DiffSnippetView.h"
#include "ReviewReportPresentation/AnnotationsSection.h"
#include "ReviewReportPresentation/FindingCards.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace findings_section_tests {

using testing::contextDiff;
using testing::hoverOver;
using testing::makeAnnotation;
using testing::makeComment;
using testing::makeUserComment;

// The model name is long on purpose: the cards must report it in full, and it strains the
// attribution line in the narrow picture.
const Reviewer openai("openai", "gpt-5.1-codex-max-preview-2026-01-15-long-name", VendorID("openai"));
const Reviewer claude("anthropic", "claude-opus", VendorID("anthropic"));
const QString space = QStringLiteral("AIReviewOverviewReport");

// Lookup from reviewer id to Reviewer for the two constants above, with the second member left
// empty.
ReviewerByID panel() { return {{{openai.id(), openai}, {claude.id(), claude}}, {}}; }

// Records what the section's or thread's callbacks were asked to open, so a test can check which
// clicks arrived, in which order and how often.
struct Opened {
  // Path and line of each finding that was opened.
  std::vector<std::pair<std::string, std::int64_t>> lines;
  // File path of each of the user's own notes that was opened.
  std::vector<std::string> notes;
};

class FindingCardsTest : public testing::WidgetTest {};

TEST_F(FindingCardsTest, RootCardShowsAttributionBodyAndSnippet) {
  auto diff = contextDiff("src/a.cpp", 8, {"eight", "nine", "ten", "eleven", "twelve"});
  auto comment = makeComment(CommentKind::bug, CommentSeverity::warning, "src/a.cpp", 10, std::string("Off by one"),
                             "The loop **overruns**.", openai.id());
  FindingRootCard card(comment, openai, "src/a.cpp", &diff, true);
  // The chips show kind and severity in capitals, and the severity goes by its display name:
  // warning reads "MAJOR".
  EXPECT_EQ(card.attribution()->shownTexts(),
            (QStringList{"OpenAI", QString::fromStdString(openai.model), "L10", "BUG", "MAJOR"}));
  ASSERT_NE(card.body()->titleLabel(), nullptr);
  EXPECT_EQ(card.body()->titleLabel()->text(), "Off by one");
  ASSERT_NE(card.snippet(), nullptr);
  EXPECT_EQ(card.snippet()->lines().size(), 5u);
  EXPECT_NE(card.navigationCue(), nullptr);
  EXPECT_NE(dynamic_cast<BrandAvatar*>(card.avatar()), nullptr);
  // The copy names the file and line, writes kind and severity in mixed case, and keeps the
  // Markdown of the body as source instead of the rendered text.
  EXPECT_EQ(card.copyText(), "### src/a.cpp L10 [Bug / Major]\nOff by one\n\nThe loop **overruns**.");
}

// Each optional part goes without leaving a trace in the texts: with no reviewer the attribution
// starts at the line number, and with no diff there is no snippet. The avatar still keeps its 28
// by 28 size.
TEST_F(FindingCardsTest, WithoutReviewerOrDiffTheCardShrinks) {
  auto comment = makeComment(CommentKind::nit, CommentSeverity::info, "src/b.cpp", 1234, std::string(), "");
  FindingRootCard card(comment, std::nullopt, "src/b.cpp", nullptr, false);
  EXPECT_EQ(card.attribution()->shownTexts(), (QStringList{"L1234", "NIT", "INFO"}));
  EXPECT_EQ(card.body()->titleLabel(), nullptr) << "an empty title gets no line";
  EXPECT_EQ(card.snippet(), nullptr);
  EXPECT_EQ(card.navigationCue(), nullptr);
  EXPECT_EQ(card.avatar()->size(), QSize(28, 28));
  // With an empty title and an empty body the copy is the heading alone, with no blank lines after
  // it.
  EXPECT_EQ(card.copyText(), "### src/b.cpp L1234 [Nit / Info]");

  // The title is tested for being empty, not trimmed first, so two spaces still count as a title.
  FindingRootCard blankTitle(makeComment(CommentKind::nit, CommentSeverity::info, "x", 1, std::string("  "), ""),
                             std::nullopt, "x", nullptr, false);
  EXPECT_NE(blankTitle.body()->titleLabel(), nullptr) << "a blank title keeps its line";
}

// The button stays in the layout while invisible, so it must let the mouse through to the card
// below. Otherwise a click on an apparently empty corner would copy instead of opening the
// finding.
TEST_F(FindingCardsTest, CopyButtonIsHiddenAndUnclickableUntilHovered) {
  auto comment = makeComment(CommentKind::bug, CommentSeverity::error, "src/a.cpp", 3, std::string("Crash"), "Body");
  FindingReplyCard card(comment, claude, std::string("OpenAI"));
  EXPECT_FALSE(card.isHovering());
  EXPECT_TRUE(card.copyButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
  card.resize(480, 120);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  EXPECT_EQ(card.attribution()->shownTexts(),
            (QStringList{"Anthropic", "claude-opus", "replying to OpenAI", "L3", "BUG", "CRITICAL"}));
  EXPECT_EQ(card.avatar()->size(), QSize(24, 24));

  hoverOver(card, false);   // the offscreen pointer may rest where the window opens
  // childAt() takes coordinates of the card, so the button's centre is mapped into them. It passes
  // over children that are transparent for mouse events, which makes it a test of where a real
  // click would land.
  QPoint centre = card.copyButton()->mapTo(&card, card.copyButton()->rect().center());
  EXPECT_NE(card.childAt(centre), card.copyButton()) << "an invisible button takes no click";
  EXPECT_TRUE(card.copyButton()->testAttribute(Qt::WA_TransparentForMouseEvents));

  hoverOver(card, true);
  EXPECT_TRUE(card.isHovering());
  // The same point now finds the button. This check matters because QTest sends the click below
  // straight to the button, whatever lies at that position.
  EXPECT_EQ(card.childAt(centre), card.copyButton());
  QTest::mouseClick(card.copyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "### src/a.cpp L3 [Bug / Critical]\nCrash\n\nBody");
  hoverOver(card, false);
  EXPECT_TRUE(card.copyButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

class FindingThreadTest : public testing::WidgetTest {};

// Covers the order of the replies, the anchors they report and what a click on each kind of card
// opens.
TEST_F(FindingThreadTest, RepliesAndAnsweringNotesShowIndentedAndOpenTheThreadsFile) {
  auto root = makeComment(CommentKind::bug, CommentSeverity::error, "src/a.cpp", 10, std::string("Root"),
                          "Body text long enough to click.", openai.id());
  // The reply names another file than the thread on purpose, to show which of the two paths a
  // click uses.
  auto reply = makeComment(CommentKind::agreement, CommentSeverity::info, "src/other.cpp", 42, std::nullopt, "Yes",
                           claude.id(), FindingParent::comment(root.id));
  auto note = makeAnnotation(AnnotationKind::counterpoint, "Maybe not", "", std::nullopt, claude.id(),
                             FindingParent::comment(root.id));
  Opened opened;
  // The thread receives its parts already sorted: the root, the findings that answer it and the
  // notes that answer it. The callback writes into opened, which is declared before the thread and
  // so outlives it.
  FindingThread thread(CommentThread{root, {reply}, {note}}, "src/a.cpp", nullptr, space, panel(),
                       [&](const std::string& path, std::int64_t line) { opened.lines.emplace_back(path, line); });
  thread.resize(640, 400);
  thread.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&thread));

  EXPECT_EQ(reportedAnchor(*thread.rootCard()), Anchors::finding(root.id));
  ASSERT_NE(thread.repliesColumn(), nullptr);
  // Looks at direct children alone, so the rows counted are those of the column itself and not
  // something nested inside a card. Answering findings come first, then notes.
  auto replies = testing::descendants<ThreadReplyRow>(*thread.repliesColumn(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(reportedAnchor(*replies[0]), Anchors::finding(reply.id));
  EXPECT_EQ(reportedAnchor(*replies[1]), Anchors::annotation(note.id));
  auto* replyCard = dynamic_cast<FindingReplyCard*>(replies[0]->card());
  ASSERT_NE(replyCard, nullptr);
  EXPECT_TRUE(replyCard->attribution()->shownTexts().contains("replying to OpenAI"));
  EXPECT_NE(dynamic_cast<AnnotationCard*>(replies[1]->card()), nullptr);

  QTest::mouseClick(thread.rootCard(), Qt::LeftButton, {}, QPoint(60, 20));
  QTest::mouseClick(replyCard, Qt::LeftButton, {}, QPoint(60, 20));
  QTest::mouseClick(replies[1]->card(), Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(opened.lines, (std::vector<std::pair<std::string, std::int64_t>>{{"src/a.cpp", 10}, {"src/a.cpp", 42}}))
      << "the reply opens in the thread's file; the note opens nothing";

  // Cleared so that the next comparison sees the one click that follows.
  opened.lines.clear();
  // The body is a text widget whose viewport receives the mouse itself, so a click there has to be
  // passed on to the card. Exactly one entry shows that it is neither swallowed nor handled twice.
  QTest::mouseClick(thread.rootCard()->body()->bodyText()->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(opened.lines, (std::vector<std::pair<std::string, std::int64_t>>{{"src/a.cpp", 10}}))
      << "a click on the body text opens the line once";
}

// A note an MCP client appended under a finding says "MCP client", as the client's finding above it.
TEST_F(FindingThreadTest, ANoteOfAnMCPClientNamesItAsItsFindingDoes) {
  // Finding and note share this client id and name no reviewer, so the name on both cards can come
  // only from clientId.
  const ClientID client = ClientID::random();
  auto root = makeComment(CommentKind::bug, CommentSeverity::error, "src/a.cpp", 10, std::string("Root"), "Body.");
  root.clientId = client;
  auto note = makeAnnotation(AnnotationKind::counterpoint, "Maybe not", "", std::nullopt, std::nullopt,
                             FindingParent::comment(root.id));
  note.clientId = client;
  FindingThread thread(CommentThread{root, {}, {note}}, "src/a.cpp", nullptr, space, panel(), nullptr);
  // value(0) gives an empty string when there are no texts, so a missing author fails the next
  // line instead of reading out of range.
  const QString rootAuthor = thread.rootCard()->attribution()->shownTexts().value(0);
  EXPECT_EQ(rootAuthor, "MCP client");
  auto notes = testing::descendants<AnnotationCard>(thread);
  ASSERT_EQ(notes.size(), 1u);
  ASSERT_NE(notes[0]->attribution(), nullptr);
  QStringList noteTexts;
  for (const QLabel* label : notes[0]->attribution()->findChildren<QLabel*>()) noteTexts << label->text();
  EXPECT_TRUE(noteTexts.contains(rootAuthor)) << noteTexts.join(" | ").toStdString();
}

// Passing no callback is how a finding outside the diff is expressed: the card is then not
// clickable and shows no cue. With no replies, the column is not created at all, so callers must
// expect null.
TEST_F(FindingThreadTest, ALoneRootHasNoRepliesColumnAndOutsideTheDiffNoClick) {
  auto root = makeComment(CommentKind::nit, CommentSeverity::info, "src/a.cpp", 2);
  FindingThread thread(CommentThread{root, {}, {}}, "src/a.cpp", nullptr, space, panel(), nullptr);
  EXPECT_EQ(thread.repliesColumn(), nullptr);
  EXPECT_FALSE(thread.rootCard()->isClickable());
  EXPECT_EQ(thread.rootCard()->navigationCue(), nullptr);
}

class SelfReviewRowTest : public testing::WidgetTest {};

TEST_F(SelfReviewRowTest, ShowsRangeChipAndOpensTheNote) {
  // The two line numbers are passed with the larger one first. The row still shows them in
  // ascending order, "L9-L12".
  auto note = makeUserComment("src/a.cpp", 12, 9, UserCommentType::explain, "Why *this*?");
  std::vector<std::string> opened;
  SelfReviewFindingRow row(note, space, [&](const UserComment& c) { opened.push_back(c.filePath); });
  row.resize(480, 90);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  EXPECT_EQ(row.lineRangeText(), "L9-L12");
  // The chip uses the display name of the type, so explain reads "QUESTION". The copy writes the
  // same name as "You/Question".
  EXPECT_EQ(row.chipText(), "QUESTION");
  EXPECT_NE(row.navigationCue(), nullptr);
  EXPECT_EQ(reportedAnchor(row), Anchors::selfReview(note.id));
  EXPECT_EQ(row.copyText(), "### src/a.cpp L9-L12 [You/Question]\nWhy *this*?");
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 20));
  EXPECT_EQ(opened, std::vector<std::string>{"src/a.cpp"});

  // A range that starts and ends on the same line collapses to one number: 5 and 5 give "L5".
  // Without a callback the row has neither cue nor click.
  SelfReviewFindingRow single(makeUserComment("a", 5, 5, UserCommentType::nit, "x"), space, nullptr);
  EXPECT_EQ(single.lineRangeText(), "L5");
  EXPECT_EQ(single.navigationCue(), nullptr);
  EXPECT_FALSE(single.isClickable());
}

// Three file groups that differ in what they hold: findings with replies and a user note, one
// finding outside the diff, and a user note alone. Tests may replace groups before calling
// makeSection(), which reads the member at that moment.
class FindingsSectionTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // root has to be assigned before reply and answeringNote, which take root.id as their parent.
    // Built earlier, they would point at the initial value and not at this finding.
    root = makeComment(CommentKind::bug, CommentSeverity::error, "src/engine.cpp", 10, std::string("Use after move"),
                       "`request` is read after `std::move(request)`.", openai.id());
    reply = makeComment(CommentKind::agreement, CommentSeverity::info, "src/engine.cpp", 10, std::nullopt,
                        "Confirmed: the second read sees an empty string.", claude.id(), FindingParent::comment(root.id));
    answeringNote = makeAnnotation(AnnotationKind::refinement, "Prefer a copy", "Take it by value once.",
                                   std::nullopt, claude.id(), FindingParent::comment(root.id));
    nit = makeComment(CommentKind::nit, CommentSeverity::suggestion, "src/engine.cpp", 30, std::string("Naming"),
                      "`tmp` says little.", claude.id());
    userNote = makeUserComment("src/engine.cpp", 12, 14, UserCommentType::issue, "Check the **error** path.");
    outsideComment = makeComment(CommentKind::question, CommentSeverity::info, "docs/README.md", 3,
                                 std::string("Outdated?"), "The flag was renamed.", std::nullopt);
    // Each group is a path, its findings, the user's notes and whether the file is in the diff.
    // The outside file stands between the two others, so the order shown, which puts it last, can
    // be told apart from the order given. Counted up: 3 findings and 1 note, then 1 finding, then
    // 1 note.
    groups = {{"src/engine.cpp", {root, reply, nit}, {userNote}, true},
              {"docs/README.md", {outsideComment}, {}, false},
              {"src/util.cpp", {}, {makeUserComment("src/util.cpp", 1, std::nullopt, UserCommentType::note, "Tidy")}, true}};
    diff = contextDiff("src/engine.cpp", 8, {"auto a = 1;", "auto r = std::move(request);", "send(request);",
                                             "log(r);", "return r;"});
  }

  // Both callbacks hold a reference to opened, so the caller must keep it alive longer than the
  // section. The tests do so by declaring it first.
  std::unique_ptr<FindingsSection> makeSection(Opened& opened) {
    return std::make_unique<FindingsSection>(
        groups, std::vector<ReviewAnnotation>{answeringNote}, diff, space, panel(),
        [&](const std::string& path, std::int64_t line) { opened.lines.emplace_back(path, line); },
        [&](const UserComment& c) { opened.notes.push_back(c.filePath); });
  }

  // Rows are built once shown, over a few turns of the event loop.
  static bool allRowsBuilt(const FindingsSection& section) {
    // Asks each file card whether its rows are complete. With no cards the answer is true, as
    // all_of is for an empty range.
    return std::all_of(section.cards().begin(), section.cards().end(),
                       [](const FindingsFileCard* card) { return card->isComplete(); });
  }

  // The values given here stand until SetUp() replaces them.
  Comment root = makeComment(CommentKind::bug, CommentSeverity::error);
  Comment reply = root;
  Comment nit = root;
  Comment outsideComment = root;
  ReviewAnnotation answeringNote = makeAnnotation();
  UserComment userNote = makeUserComment("a", 1, std::nullopt, UserCommentType::note, "");
  std::vector<FindingsFileGroup> groups;
  Diff diff;
};

TEST_F(FindingsSectionTest, InDiffCardsFirstThenOutsideWithCounts) {
  Opened opened;
  auto section = makeSection(opened);
  // 4 in engine.cpp, 1 in README.md and 1 in util.cpp. The count is read before the section is
  // shown, so it cannot depend on rows being built.
  EXPECT_EQ(section->countText(), "6 findings") << "replies and notes count; answering annotations do not";
  section->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRowsBuilt(*section); }, 30000));
  EXPECT_EQ(reportedAnchor(*section->header()), Anchors::findings);
  ASSERT_EQ(section->cards().size(), 3u);
  // Files in the diff keep their given order and come first; the outside file follows although it
  // was given second.
  EXPECT_EQ(section->cards()[0]->path(), "src/engine.cpp");
  EXPECT_EQ(section->cards()[1]->path(), "src/util.cpp");
  EXPECT_EQ(section->cards()[2]->path(), "docs/README.md");
  // The root, its reply, the nit and the user's note. The note that answers the root is left out
  // here too.
  EXPECT_EQ(section->cards()[0]->countText(), "4");
  ASSERT_NE(section->outsideHeader(), nullptr);
  auto outsideTexts = section->outsideHeader()->findChildren<QLabel*>();
  // A title and a count, the latter in the singular for one finding.
  ASSERT_EQ(outsideTexts.size(), 2);
  EXPECT_EQ(outsideTexts[1]->text(), "1 finding");

  // engine.cpp: note, rule, thread (root + reply), rule, thread (nit); no rule after the last.
  auto rows = section->cards()[0]->rows();
  // A rule is a row like the others, so the three items and the two rules between them make five.
  // The indexes below rely on this order.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_NE(dynamic_cast<SelfReviewFindingRow*>(rows[0]), nullptr);
  EXPECT_NE(dynamic_cast<FilledShape*>(rows[1]), nullptr);
  auto* firstThread = dynamic_cast<FindingThread*>(rows[2]);
  ASSERT_NE(firstThread, nullptr);
  EXPECT_EQ(firstThread->thread().replies.size(), 1u);
  // The section receives answeringNote apart from the groups and finds its thread through the
  // parent id.
  EXPECT_EQ(firstThread->thread().crossCategoryReplies.size(), 1u);
  EXPECT_NE(dynamic_cast<FilledShape*>(rows[3]), nullptr);
  EXPECT_NE(dynamic_cast<FindingThread*>(rows[4]), nullptr);
  // util.cpp: one note, no rule after it.
  EXPECT_EQ(section->cards()[1]->rows().size(), 1u);

  auto* outsideThread = dynamic_cast<FindingThread*>(section->cards()[2]->rows().at(0));
  ASSERT_NE(outsideThread, nullptr);
  // The section was given a callback for opening lines, yet a finding outside the diff must not
  // offer it, since there is no place in the diff to go to.
  EXPECT_FALSE(outsideThread->rootCard()->isClickable());
  EXPECT_EQ(outsideThread->rootCard()->navigationCue(), nullptr);
  EXPECT_NE(firstThread->rootCard()->navigationCue(), nullptr);
  ASSERT_NE(firstThread->rootCard()->snippet(), nullptr);
}

// The copy follows the groups as given, so README.md comes before util.cpp, the reverse of the
// cards on screen. Within a file the user's notes precede the findings. The section is not shown,
// so the text cannot rely on built rows.
TEST_F(FindingsSectionTest, CopyHoldsEveryGroupInTheGivenOrder) {
  Opened opened;
  auto section = makeSection(opened);
  QString text = section->copyText();
  EXPECT_TRUE(text.startsWith("## Findings — src/engine.cpp\n\n### src/engine.cpp L12-L14 [You/Issue]")) << text.toStdString();
  EXPECT_LT(text.indexOf("## Findings — docs/README.md"), text.indexOf("## Findings — src/util.cpp"));
  EXPECT_FALSE(text.contains("Prefer a copy")) << "annotations are not copied";
  QTest::mouseClick(section->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), text);
}

// With no groups the copy is an empty string, without even a heading, and no header for outside
// files exists.
TEST_F(FindingsSectionTest, EmptySectionCountsZeroAndCopiesNothing) {
  FindingsSection section({}, {}, std::nullopt, space, {}, nullptr, nullptr);
  EXPECT_EQ(section.countText(), "0 findings");
  EXPECT_TRUE(section.cards().empty());
  EXPECT_EQ(section.outsideHeader(), nullptr);
  EXPECT_EQ(section.copyText(), "");
}

// opened is declared before the scroll area, which takes over the section. The section with its
// callbacks is thus destroyed first.
TEST_F(FindingsSectionTest, ClicksOpenTheDiffAndPositionsAreReported) {
  Opened opened;
  QScrollArea area;
  auto section = makeSection(opened);
  auto* raw = section.release();
  // Gives the section the same space name its cards were built with, before positions are read
  // from it further down.
  nameReportSpace(raw, space);
  area.setWidget(raw);
  area.setWidgetResizable(true);
  area.resize(720, 900);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  // The rows are indexed right after this, so the test has to stop if they are not all there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRowsBuilt(*raw); }, 30000));

  auto rows = raw->cards()[0]->rows();
  QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(80, 16));
  // rows[2] is the first thread, after the user's note and a rule. The next two checks show that
  // notes and findings go to separate callbacks.
  QTest::mouseClick(dynamic_cast<FindingThread*>(rows[2])->rootCard(), Qt::LeftButton, {}, QPoint(80, 16));
  EXPECT_EQ(opened.notes, std::vector<std::string>{"src/engine.cpp"});
  EXPECT_EQ(opened.lines, (std::vector<std::pair<std::string, std::int64_t>>{{"src/engine.cpp", 10}}));

  // Vertical positions by anchor. The section's header lies at 0, and the rest must follow the
  // order on screen: the user's note, the root finding, then its reply. at() throws for an anchor
  // that was not reported, so a missing one fails the test as well.
  auto positions = anchorPositions(*raw);
  EXPECT_EQ(positions.at(Anchors::findings), 0);
  EXPECT_GT(positions.at(Anchors::finding(root.id)), positions.at(Anchors::selfReview(userNote.id)));
  EXPECT_GT(positions.at(Anchors::finding(reply.id)), positions.at(Anchors::finding(root.id)));
  // The answering note counts as no finding, but it still has an anchor to jump to.
  EXPECT_TRUE(positions.contains(Anchors::annotation(answeringNote.id)));
  EXPECT_TRUE(positions.contains(Anchors::finding(outsideComment.id)));

  testing::saveScreenshots(area, "FindingsSection", "files");
  // Hovering starts a fade of the copy button, so the picture has to wait until the animations
  // have ended.
  hoverOver(*dynamic_cast<FindingThread*>(rows[2])->rootCard(), true);
  ASSERT_TRUE(testing::animationsEnd(area));  // the copy button has faded in
  testing::saveScreenshots(area, "FindingsSection", "hovered");
  area.resize(540, 900);
  testing::saveScreenshots(area, "FindingsSection", "narrow");
}

TEST_F(FindingsSectionTest, EveryRowHasItsRealHeightFromTheTurnItIsBuilt) {
  // Rows far taller than their guesses: long bodies, and many of them.
  std::string body;
  for (int i = 0; i < 12; ++i) body += "A paragraph long enough to wrap over several lines of the card at this width. ";
  std::vector<Comment> comments;
  for (int i = 0; i < 8; ++i) {
    comments.push_back(makeComment(CommentKind::bug, CommentSeverity::error, "src/engine.cpp", 10 + i,
                                   std::string("Finding ") + std::to_string(i), body, openai.id()));
  }
  // Replaces the fixture's groups before makeSection() reads them. One note and eight threads with
  // a rule between neighbours come to 17 rows.
  groups = {{"src/engine.cpp", comments, {makeUserComment("src/engine.cpp", 9, 9, UserCommentType::issue, body)}, true}};
  Opened opened;
  QScrollArea area;
  auto* raw = makeSection(opened).release();
  nameReportSpace(raw, space);
  area.setWidget(raw);
  area.setWidgetResizable(true);
  area.resize(720, 900);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  // Checked after every turn of the event loop, not only once everything is built; scrolling on by a
  // step a turn brings every row near the screen in the end.
  for (int turn = 0; turn < 2000 && !allRowsBuilt(*raw); ++turn) {
    QCoreApplication::processEvents();
    // Moves 40 pixels a turn, so rows come near the screen gradually and their building overlaps
    // with scrolling. The bar stops at its current maximum by itself.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->value() + 40);
    for (const FindingsFileCard* card : raw->cards()) {
      for (QWidget* row : card->rows()) {
        // The height a row should have at its present width: heightForWidth() where its layout
        // supports that, as wrapping text needs, or else the height of its size hint.
        const int forWidth = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : -1;
        const int real = forWidth >= 0 ? forWidth : row->sizeHint().height();
        if (real < 0) continue;  // a rule: its fixed height is its own
        // A row that kept a guessed height for even one turn would differ here. The assertion ends
        // the test at the first such row and names the turn and the class.
        ASSERT_EQ(row->height(), real) << "turn " << turn << ": " << row->metaObject()->className();
      }
    }
    const auto clipped = testing::clippedWidgets(area);
    ASSERT_EQ(clipped, std::vector<std::string>{}) << "turn " << turn;
  }
  // The loop also ends after 2000 turns, so this tells a finished section from one that ran out of
  // turns.
  ASSERT_TRUE(allRowsBuilt(*raw));
  // Back to the top for the picture, with one more turn of the event loop so the new position
  // takes effect.
  area.verticalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  testing::saveScreenshots(area, "FindingsSection", "tall-rows");
}

}  // namespace
}  // namespace quorvex
