// How the run banner and the activity timeline name an external agent: by the name its descriptor
// gives, else by its id, with the agent's glyph either way.
#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/Symbols.h"
#include "PlatformQt/QtMainQueue.h"
#include "ReviewRunPresentation/ActivityGroupView.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex {
namespace run_agent_naming_tests {

// Checks that the banner's inputs and the timeline widget give an agent the same name when both
// get the same roster and agent names. The banner half reads the slots as plain data; the timeline
// half records one thought for each reviewer, waits for the model to drain and reads the section
// headings. The name of the codex reviewer varies by case, while the openai reviewer is a control
// that must read "OpenAI" throughout.
const Reviewer openai("openai", "gpt-5", VendorID("openai"));
const Reviewer codex("acp", "codex", VendorID::unknown());

struct NamingCase {
  const char* name;
  std::vector<AgentName> agentNames;
  /// The agent's name on screen.
  std::string shown;
};

class RunAgentNamingTest : public testing::WidgetTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(RunAgentNamingTest, TheBannerAndTheTimelineNameTheAgent) {
  const NamingCase& c = GetParam();
  const std::vector<Reviewer> roster{openai, codex};

  const ReviewRunBannerInputs banner = reviewRunBannerInputs(roster, {}, ReviewMode::sequential, std::nullopt,
                                                             std::nullopt, {}, {}, QString(), [] {}, c.agentNames);
  // Stops here on a wrong count, because the indexing below would otherwise read past the end.
  ASSERT_EQ(banner.reviewerSlots.size(), 2u);
  EXPECT_EQ(banner.reviewerSlots[0].makerName, "OpenAI");
  EXPECT_EQ(banner.reviewerSlots[1].makerName, c.shown);
  EXPECT_EQ(banner.reviewerSlots[1].glyph, symbolResourcePath("terminal"));
  EXPECT_EQ(banner.reviewerSlots[1].modelSlug, "codex");

  ReviewActivityModel model(QtMainQueue::shared());
  ReviewActivityTimeline timeline(model, roster, {}, std::nullopt, false, c.agentNames);
  timeline.resize(720, 480);
  timeline.show();
  model.reset(ReviewMode::sequential);
  model.record(ReviewActivityEvent{openai.id(), AgentSessionEvent::thought("Reading")});
  model.record(ReviewActivityEvent{codex.id(), AgentSessionEvent::thought("Reading too")});
  // Recorded events reach the sections later, so the test waits for the model to drain and then
  // lets posted widget work run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.pendingCount() == 0; }, 30000));
  QApplication::processEvents();
  ASSERT_EQ(timeline.groupViews().size(), 2u);
  EXPECT_EQ(timeline.groupViews()[0]->identityText(), "OpenAI | direct | gpt-5");
  EXPECT_EQ(timeline.groupViews()[1]->identityText(), QString::fromStdString(c.shown + " | acp | codex"));
}

// A name applies only when its id is the reviewer's full id, "acp/codex", and its text is not
// empty. The other three cases fall back to the model part of the id, "codex".
INSTANTIATE_TEST_SUITE_P(
    Descriptors, RunAgentNamingTest,
    ::testing::Values(NamingCase{"ByItsDescriptor", {{ReviewerID("acp/codex"), "Codex"}}, "Codex"},
                      NamingCase{"ByItsIdWithoutDescriptors", {}, "codex"},
                      NamingCase{"ByItsIdWhenOnlyOtherAgentsAreKnown", {{ReviewerID("acp/claude"), "Claude Code"}},
                                 "codex"},
                      NamingCase{"ByItsIdWhenTheDescriptorHasNoName", {{ReviewerID("acp/codex"), ""}}, "codex"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
