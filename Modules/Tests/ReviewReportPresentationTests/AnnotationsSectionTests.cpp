// The architectural notes section: groups by trimmed section, counts, cards, replies and copies.
#include "ReviewReportPresentation/AnnotationsSection.h"

#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/HoverRevealOverlay.h"
#include "ReportFixtures.h"
#include "ReviewReportPresentation/FindingCards.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvex {
namespace annotations_section_tests {

using testing::hoverOver;
using testing::makeAnnotation;
using testing::makeComment;

// These two reviewers make up the roster that panel() hands to the section. The fixture also uses
// the id "xai/grok", which is deliberately not among them, to cover a note whose reviewer cannot
// be looked up.
const Reviewer openai("openai", "gpt-5", VendorID("openai"));
const Reviewer claude("anthropic", "claude-opus", VendorID("anthropic"));
const QString space = QStringLiteral("AIReviewOverviewReport");

// Builds the lookup from reviewer id to Reviewer for the two constants above. The second member of
// ReviewerByID stays empty.
ReviewerByID panel() { return {{{openai.id(), openai}, {claude.id(), claude}}, {}}; }

// Collects the text of each QLabel below the widget, at any depth, because findChildren searches
// recursively by default. Comparing the whole list with an expected one therefore also fails when
// an extra label appears or the order changes.
QStringList labelTexts(const QWidget& widget) {
  QStringList texts;
  for (auto* label : widget.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Holds one set of notes and answers that several tests share. The members are initialised in the
// order they are declared, and the later ones read layering.id and second.id, so a note must stay
// above whatever answers it.
class AnnotationsSectionTest : public testing::WidgetTest {
 protected:
  // It has no section, a blank title and a reviewer outside the roster, so one note covers the
  // default group, the fallback title and the missing attribution.
  ReviewAnnotation loose = makeAnnotation(AnnotationKind::diagnostic, "  ", "The reply was not JSON.", std::nullopt,
                                          ReviewerID("xai/grok"));
  ReviewAnnotation layering = makeAnnotation(AnnotationKind::tradeoff, "Cache in the view model",
                                             "Keeps the view **simple**, costs memory.", std::string("Data Layer"),
                                             openai.id());
  // The trailing space in this section name and the leading one in the next note's must be
  // trimmed, or "Data Layer" would split into three groups. The empty body lets the copy test
  // check a note that consists of a heading alone.
  ReviewAnnotation reply = makeAnnotation(AnnotationKind::counterpoint, "It is small", "", std::string("Data Layer "),
                                          claude.id(), FindingParent::annotation(layering.id));
  // This note names no reviewer, so an answer to it has nobody to be "replying to".
  ReviewAnnotation second = makeAnnotation(AnnotationKind::note, "Schema", "Versioned.", std::string(" Data Layer"));
  // A line finding whose parent is a note: it is drawn inside that note's thread, next to the
  // replies that are notes themselves.
  Comment answer = makeComment(CommentKind::refinement, CommentSeverity::suggestion, "src/cache.cpp", 4,
                               std::string("Bound it"), "An LRU of 64 entries.", claude.id(),
                               FindingParent::annotation(layering.id));
  Comment answerToAnonymous = makeComment(CommentKind::agreement, CommentSeverity::info, "src/schema.cpp", 1,
                                          std::nullopt, "Agreed.", openai.id(), FindingParent::annotation(second.id));

  std::unique_ptr<AnnotationsSection> makeSection() {
    return std::make_unique<AnnotationsSection>(std::vector<ReviewAnnotation>{loose, layering, reply, second},
                                                std::vector<Comment>{answer, answerToAnonymous}, space, panel());
  }
  // The threads are built once the section is shown, over a few turns of the event loop.
  static bool shownAndBuilt(AnnotationsSection& section) {
    // Takes the section's own preferred height before it is shown, since threads are built for
    // what is on or near the screen.
    section.resize(640, section.sizeHint().height());
    section.show();
    // Runs the event loop while polling, which is what lets the building go on. It returns as soon
    // as the section is complete, or false after 30 seconds.
    return QTest::qWaitFor([&] { return section.isComplete(); }, 30000);
  }
};

TEST_F(AnnotationsSectionTest, GroupsByTrimmedSectionWithCountsAndAnchors) {
  auto section = makeSection();
  ASSERT_TRUE(shownAndBuilt(*section));
  ASSERT_EQ(section->groups().size(), 2u);
  EXPECT_EQ(reportedAnchor(*section->header(0)), "section.notes");
  // The group's anchor extends the plain "section.notes" with the section name in lower case and a
  // hyphen for the space: "Data Layer" gives "data-layer".
  EXPECT_EQ(reportedAnchor(*section->header(1)), "section.notes.data-layer");
  EXPECT_EQ(labelTexts(*section->header(0)), (QStringList{"Architectural notes", "1 note"}));
  // The threads are the roots layering and second; the notes are those two plus reply, which makes
  // 3. The two line findings that answer them are not counted.
  EXPECT_EQ(labelTexts(*section->header(1)), (QStringList{"Data Layer", "2 threads · 3 notes"}));
  EXPECT_EQ(testing::shownToolTip(*section->header(1)->findChild<CopyButton*>()), "Copy notes in Data Layer");

  // Four cards for the four notes, group by group: loose, layering, reply, second. The answering
  // findings use FindingReplyCard and so do not turn up here.
  auto cards = testing::descendants<AnnotationCard>(*section);
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0]->shownTitle(), "Reviewer output could not be parsed");
  EXPECT_EQ(cards[0]->attribution(), nullptr) << "reviewer missing from the roster";
  EXPECT_NE(cards[1]->attribution(), nullptr);
  EXPECT_EQ(reportedAnchor(*cards[1]), Anchors::annotation(layering.id));

  // Reply rows across the threads: the note reply and then the finding under layering, followed by
  // the finding under second. Within a thread, notes come before findings.
  auto replies = testing::descendants<ThreadReplyRow>(*section);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(reportedAnchor(*replies[0]), Anchors::annotation(reply.id));
  EXPECT_EQ(reportedAnchor(*replies[1]), Anchors::finding(answer.id));
  auto* answerCard = dynamic_cast<FindingReplyCard*>(replies[1]->card());
  ASSERT_NE(answerCard, nullptr);
  EXPECT_TRUE(answerCard->attribution()->shownTexts().contains("replying to OpenAI"));
  auto* anonymousAnswer = dynamic_cast<FindingReplyCard*>(replies[2]->card());
  ASSERT_NE(anonymousAnswer, nullptr);
  // The parent note has no reviewer, so no text of the attribution may begin with the phrase, not
  // even with an empty name after it.
  for (const auto& text : anonymousAnswer->attribution()->shownTexts()) EXPECT_FALSE(text.startsWith("replying to"));
}

// Notes an MCP client appended, as a thread's root and as a reply, say "MCP client" as the client's
// line findings do, and an answer to such a note names it.
TEST_F(AnnotationsSectionTest, NotesOfAnMCPClientNameItAsItsFindingsDo) {
  // One client id is shared by the root note, the note reply and the finding, none of which names
  // a reviewer. The author's name can thus come only from clientId.
  const ClientID client = ClientID::random();
  ReviewAnnotation byClient = makeAnnotation(AnnotationKind::note, "From the client", "Seen.");
  byClient.clientId = client;
  ReviewAnnotation clientReply = makeAnnotation(AnnotationKind::agreement, "Still so", "", std::nullopt,
                                                std::nullopt, FindingParent::annotation(byClient.id));
  clientReply.clientId = client;
  Comment clientFinding = makeComment(CommentKind::refinement, CommentSeverity::info, "src/a.cpp", 3,
                                      std::string("Line"), "Here.", std::nullopt,
                                      FindingParent::annotation(byClient.id));
  clientFinding.clientId = client;
  Comment reviewerAnswer = makeComment(CommentKind::agreement, CommentSeverity::info, "src/a.cpp", 4,
                                       std::string("Agreed"), "Yes.", openai.id(),
                                       FindingParent::annotation(byClient.id));
  AnnotationsSection section({byClient, clientReply}, {clientFinding, reviewerAnswer}, space, panel());
  ASSERT_TRUE(shownAndBuilt(section));

  auto cards = testing::descendants<AnnotationCard>(section);
  ASSERT_EQ(cards.size(), 2u);
  auto findingCards = testing::descendants<FindingReplyCard>(section);
  ASSERT_EQ(findingCards.size(), 2u);
  // value(0) gives an empty string when there are no texts, so a missing author fails the next
  // check instead of reading out of range. That check also pins the name the note cards are
  // compared with below.
  const QString findingAuthor = findingCards[0]->attribution()->shownTexts().value(0);
  EXPECT_EQ(findingAuthor, "MCP client");
  for (const AnnotationCard* card : cards) {
    ASSERT_NE(card->attribution(), nullptr) << card->shownTitle().toStdString();
    EXPECT_TRUE(labelTexts(*card->attribution()).contains(findingAuthor))
        << labelTexts(*card->attribution()).join(" | ").toStdString();
  }
  // The second finding comes from a roster reviewer, but its parent is the client's note, so the
  // name after "replying to" is the parent's author and not its own.
  EXPECT_TRUE(findingCards[1]->attribution()->shownTexts().contains("replying to MCP client"))
      << findingCards[1]->attribution()->shownTexts().join(" | ").toStdString();
}

// The section is never shown here, so the copied text has to come from the notes themselves and
// not from cards, which are built after showing.
TEST_F(AnnotationsSectionTest, GroupCopyHoldsItsNotesOnlyUnderOneHeading) {
  auto section = makeSection();
  QTest::mouseClick(section->header(1)->findChild<CopyButton*>(), Qt::LeftButton);
  // The section name is the one "##" heading and each note gets a "###" heading with its kind.
  // Blank lines separate the parts, a note without a body adds its heading alone, and nothing
  // trails the last one. Markdown is copied as source, and the answering line findings are left
  // out.
  EXPECT_EQ(QApplication::clipboard()->text(),
            "## Data Layer\n\n"
            "### [Tradeoff] Cache in the view model\n\nKeeps the view **simple**, costs memory.\n\n"
            "### [Counterpoint] It is small\n\n"
            "### [Note] Schema\n\nVersioned.");
}

TEST_F(AnnotationsSectionTest, CardCopyShowsOnHover) {
  AnnotationCard card(layering, openai);
  card.resize(480, 160);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  // Leaves the card first, so that the state before hovering does not depend on where the pointer
  // happens to be when the window opens.
  hoverOver(*card.hoverContainer(), false);
  EXPECT_FALSE(card.hoverContainer()->isHovering());
  hoverOver(*card.hoverContainer(), true);
  EXPECT_TRUE(card.hoverContainer()->isHovering());
  EXPECT_EQ(testing::shownToolTip(*card.copyButton()), "Copy this architectural note");
  QTest::mouseClick(card.copyButton(), Qt::LeftButton);
  // The same text the group copy holds for this note, without the section heading above it.
  EXPECT_EQ(QApplication::clipboard()->text(),
            "### [Tradeoff] Cache in the view model\n\nKeeps the view **simple**, costs memory.");
}

// A review of thousands of notes in a window of ordinary size builds the cards on screen and near it,
// not one per note; scrolling to the end builds the last ones there.
TEST_F(AnnotationsSectionTest, OnlyTheNotesNearTheScreenAreBuilt) {
  constexpr std::size_t total = 5000;
  std::vector<ReviewAnnotation> notes;
  for (std::size_t i = 0; i < total; ++i) {
    // No section and no parent: all notes land in the first group as roots of their own, so the
    // thread count must equal the number of notes.
    notes.push_back(makeAnnotation(AnnotationKind::note, "Note " + std::to_string(i),
                                   "A note with **Markdown** that takes a line or two.", std::nullopt, openai.id()));
  }
  QScrollArea area;
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* section = new AnnotationsSection(notes, {}, space, panel());
  column->addWidget(section);
  column->addStretch(1);
  area.setWidget(page);
  area.setWidgetResizable(true);
  area.resize(1280, 800);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  ASSERT_EQ(section->threadCount(0), total);
  // Tells whether built threads reach down to the given height of the viewport. The bottom edge of
  // the last built thread is mapped into viewport coordinates: a thread 120 high whose top lies at
  // 700 ends at 820, which covers a bottom of 800. The empty check must come first, because back()
  // on an empty list is undefined.
  const auto builtBelow = [&](int bottom) {
    const auto built = section->builtThreads(0);
    return !built.empty() && built.back()->mapTo(area.viewport(), QPoint(0, built.back()->height())).y() >= bottom;
  };
  // The first screen is filled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return builtBelow(area.viewport()->height()); }, 30000));
  EXPECT_LT(testing::descendants<AnnotationCard>(*section).size(), 60U);

  area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
  // Looks for the last note by its id, since reaching the end of the scroll bar does not yet mean
  // its card exists.
  const auto lastBuilt = [&] {
    for (const AnnotationCard* card : testing::descendants<AnnotationCard>(*section)) {
      if (card->annotation().id == notes.back().id) return true;
    }
    return false;
  };
  // The scroll range can change while threads are built and take their real heights, so each poll
  // moves the bar to the current maximum again. A single jump could come to rest short of the last
  // note.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    return lastBuilt();
  }, 30000));
  // The bound leaves room for the cards around the first screen and those around the last. The
  // threads in between were skipped, which is why the section must still be incomplete.
  EXPECT_LT(testing::descendants<AnnotationCard>(*section).size(), 120U);
  EXPECT_FALSE(section->isComplete());
}

// Notes in two sections are two lazily built columns in one scroll content. A new width reaches each
// column while the layouts around it place their widgets; every card re-wraps to a new height, and the
// section, its groups and the page take those heights: nothing is left cut at any width.
TEST_F(AnnotationsSectionTest, EveryWidthLeavesNoCardCut) {
  std::string body;
  for (int i = 0; i < 6; ++i) body += "A paragraph long enough to wrap over several lines of the card at this width. ";
  std::vector<ReviewAnnotation> notes;
  for (int i = 0; i < 6; ++i) {
    // Notes 0, 2 and 4 go to "Data Layer" and 1, 3 and 5 to "Threading", so each of the two
    // columns has three cards. As each note names a section, there is no default group.
    notes.push_back(makeAnnotation(AnnotationKind::note, "Note " + std::to_string(i), body,
                                   std::string(i % 2 == 0 ? "Data Layer" : "Threading"), openai.id()));
  }
  QScrollArea area;
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(28);
  auto* section = new AnnotationsSection(notes, {}, space, panel());
  column->addWidget(section);
  column->addStretch(1);
  area.setWidget(page);
  area.setWidgetResizable(true);
  // Tall enough for every card to be built near the screen.
  area.resize(720, 1600);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  ASSERT_TRUE(QTest::qWaitFor([&] { return section->isComplete(); }, 30000));
  ASSERT_EQ(section->groups().size(), 2U);
  // Starting from 720, the widths shrink and grow in turn, so cards have to become taller as well
  // as shorter. The check is an EXPECT, so one failing width does not hide the others.
  for (const int width : {460, 900, 520, 380, 720}) {
    area.resize(width, 1600);
    EXPECT_TRUE(testing::layoutsSettleUnclipped(area))
        << "at " << width << " px:" << ::testing::PrintToString(testing::clippedWidgets(area));
  }
}

// Without notes there is not even a title: the section holds no label at all.
TEST_F(AnnotationsSectionTest, NoNotesNoGroups) {
  AnnotationsSection section({}, {}, space, {});
  EXPECT_TRUE(section.groups().empty());
  EXPECT_TRUE(section.findChildren<QLabel*>().isEmpty());
}

TEST_F(AnnotationsSectionTest, Pictures) {
  QScrollArea area;
  // The unique_ptr gives up the section because Qt takes it over: the layout parents it to the
  // page, and the scroll area owns the page.
  auto* section = makeSection().release();
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 16, 16, 16);
  column->addWidget(section);
  column->addStretch(1);
  area.setWidget(page);
  area.setWidgetResizable(true);
  area.resize(640, 900);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  testing::saveScreenshots(area, "AnnotationsSection", "groups");
  // The same widgets are laid out again at a smaller width for the second picture. The pictures
  // are saved, not compared here.
  area.resize(480, 900);
  testing::saveScreenshots(area, "AnnotationsSection", "narrow");
}

}  // namespace
}  // namespace quorvex
