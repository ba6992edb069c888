// How the cockpit and the report's cards name an external agent: by the name its descriptor gives,
// else by its id, with the agent's glyph either way.
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "DesignSystemComponents/Symbols.h"
#include "ReportFixtures.h"
#include "ReviewReportPresentation/AnnotationsSection.h"
#include "ReviewReportPresentation/FindingCards.h"
#include "ReviewReportPresentation/FindingThread.h"
#include "ReviewReportPresentation/ReportRules.h"
#include "ReviewReportPresentation/ReviewCockpit.h"
#include "UITestSupport/WidgetTest.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex {
namespace report_agent_naming_tests {

using testing::makeAnnotation;
using testing::makeComment;

// This reviewer's vendor is known, so "OpenAI" is expected in every case whatever the agent names
// hold.
const Reviewer openai("openai", "gpt-5", VendorID("openai"));
// The vendor is unknown and gives no name. The agent's id is "acp/codex", the key the descriptor
// cases below use; the fallback shown on screen is just its second half, "codex".
const Reviewer codex("acp", "codex", VendorID::unknown());

struct NamingCase {
  const char* name;
  std::vector<AgentName> agentNames;
  /// The agent's name on screen.
  std::string shown;
};

// The parameter comes in through WithParamInterface because WidgetTest already brings the gtest
// fixture base; TestWithParam would add a second one.
class ReportAgentNamingTest : public testing::WidgetTest, public ::testing::WithParamInterface<NamingCase> {};

// The same agent names reach the screen by three routes: straight into ShownReviewer, through the
// cockpit's inputs, and through the panel that the thread and the notes section share. Each must
// end in the same shown name.
TEST_P(ReportAgentNamingTest, TheCockpitAndTheCardsNameTheAgent) {
  const NamingCase& c = GetParam();
  const QString shown = QString::fromStdString(c.shown);

  const ShownReviewer agent(codex, c.agentNames);
  EXPECT_EQ(agent.identity.makerName, c.shown);
  EXPECT_EQ(agent.identity.avatar.glyph, symbolResourcePath("terminal"));
  EXPECT_EQ(ShownReviewer(openai, c.agentNames).identity.makerName, "OpenAI");

  // The cockpit: the reviewers' line and whose answer could not be read.
  ReviewCockpit::Inputs inputs;
  inputs.reviewerRoster = {openai, codex};
  // This note carries the agent's id and is the only finding, so the headline reports an
  // unreadable answer and the detail has to look up the agent's name.
  inputs.annotations = {answerFailureNote(UnreadableAnswerCause::unreadable, "Prose", testing::fixtureReview, codex.id())};
  inputs.agentNames = c.agentNames;
  ReviewCockpit cockpit(inputs);
  EXPECT_EQ(cockpit.headline(), "Review could not be read");
  EXPECT_EQ(cockpit.detail(), "The answer of " + shown + " could not be read.");
  EXPECT_EQ(cockpit.reviewerDetailLine(), "OpenAI · " + shown + " · sequential");

  // A thread: the agent's finding, and a reply to it.
  const ReviewerByID panel{{{openai.id(), openai}, {codex.id(), codex}}, c.agentNames};
  // The root comes first because its id is random and the reply must point at it.
  auto root = makeComment(CommentKind::bug, CommentSeverity::error, "src/a.cpp", 10, std::string("Root"), "Body",
                          codex.id());
  auto reply = makeComment(CommentKind::agreement, CommentSeverity::info, "src/a.cpp", 10, std::nullopt, "Yes",
                           openai.id(), FindingParent::comment(root.id));
  FindingThread thread(CommentThread{root, {reply}, {}}, "src/a.cpp", nullptr, "space", panel, {});
  EXPECT_EQ(thread.rootCard()->attribution()->shownTexts().value(0), shown);
  // The reply is OpenAI's, so the agent's name can appear in its card only as the one being
  // replied to.
  auto replies = testing::descendants<FindingReplyCard>(thread);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0]->attribution()->shownTexts().contains("replying to " + shown));

  // A note of the agent.
  AnnotationsSection notes({makeAnnotation(AnnotationKind::note, "Layering", "Split it", std::nullopt, codex.id())}, {},
                           "space", panel);
  notes.show();  // its cards are built once it is shown
  // Searching for cards before the section is complete could find none, so the test waits, for at
  // most 30 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes.isComplete(); }, 30000));
  auto cards = testing::descendants<AnnotationCard>(notes);
  ASSERT_EQ(cards.size(), 1u);
  ASSERT_NE(cards[0]->attribution(), nullptr);
  QStringList labels;
  for (const auto* label : cards[0]->attribution()->findChildren<QLabel*>()) labels.push_back(label->text());
  EXPECT_TRUE(labels.contains(shown)) << labels.join(" | ").toStdString();
}

// An empty descriptor name counts as no name: {"acp/codex", ""} shows "codex", just as an empty
// list does. A descriptor for "acp/claude" must not lend its name to another agent.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, ReportAgentNamingTest,
    ::testing::Values(NamingCase{"ByItsDescriptor", {{ReviewerID("acp/codex"), "Codex"}}, "Codex"},
                      NamingCase{"ByItsIdWithoutDescriptors", {}, "codex"},
                      NamingCase{"ByItsIdWhenOnlyOtherAgentsAreKnown", {{ReviewerID("acp/claude"), "Claude Code"}},
                                 "codex"},
                      NamingCase{"ByItsIdWhenTheDescriptorHasNoName", {{ReviewerID("acp/codex"), ""}}, "codex"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
