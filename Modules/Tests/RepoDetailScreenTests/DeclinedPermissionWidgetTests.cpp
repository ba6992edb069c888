// An agent review whose agent asks for a permission: the screen gives the connection no permission
// broker, so the request is declined, and the live timeline and the transcript in the drawer say so
// while the tool call no longer reads as running.
#include "AIReviewScreenFixture.h"

#include "FeaturesAgentReview/AgentActivityDrawer.h"
#include "FeaturesAgentReview/AgentTranscriptView.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailAgentReviewArea.h"
#include "ReviewRunPresentation/ActivityGroupView.h"
#include "ReviewRunPresentation/ActivityNodeRow.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ScriptedAgent.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace declined_permission_widget_tests {

using Layout = AgentReviewAreaLayout;

// Both waits look for this as a whole list entry, so the wording, the curly quotes and the final
// period must match the views exactly. "Run tests" is the title the script gives its tool call;
// change the two together.
const QString declinedLine = QString::fromUtf8(
    "Quorvex declined the agent\u2019s request for permission to \u201cRun tests\u201d: reviews grant agents no "
    "permissions.");

// The agent announces a tool call, asks leave to run it, then waits to be cancelled.
constexpr const char* script = R"({"prompt": [
    {"update": {"sessionUpdate": "tool_call", "toolCallId": "t9", "title": "Run tests", "status": "pending"}},
    {"permission": {"toolCall": {"toolCallId": "t9", "title": "Run tests", "status": "pending"},
                    "options": [{"optionId": "allow", "name": "Allow", "kind": "allow_once"},
                                {"optionId": "deny", "name": "Deny", "kind": "reject_once"}]}},
    {"waitForCancel": true}]})";

// Reads the rows afresh on each call, group by group, because the caller polls it while the
// timeline is still filling.
QStringList rowTexts(const ReviewActivityTimeline& timeline) {
  QStringList texts;
  for (const ActivityGroupView* group : timeline.groupViews()) {
    for (const ActivityNodeRow* row : group->rows()) texts << row->bodyText();
  }
  return texts;
}

// Visibility is taken relative to root, so a label counts when nothing between it and root is
// hidden, even if root itself is not on screen. Hidden and empty labels are left out, which also
// keeps the failure message readable.
QStringList labelTexts(const QWidget& root) {
  QStringList texts;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

class DeclinedPermissionTest : public WidgetTest {
 protected:
  void TearDown() override {
    // The area works on the fixture's model, so it goes while that model still exists and before
    // the base class tears down. Left to the member's destructor, it would outlive
    // WidgetTest::TearDown.
    area.reset();
    WidgetTest::TearDown();
  }

  AIReviewScreenFixture screen;
  std::unique_ptr<RepoDetailAgentReviewArea> area;
};

TEST_F(DeclinedPermissionTest, TheTimelineAndTheTranscriptSayTheRequestWasDeclined) {
  QUORVEX_REQUIRE_NODE();
  screen.scriptAgent(script);
  screen.openScreen();
  screen.makeModel({screen.run.provider({"m1"})}, AIReviewScreenFixture::selectionOf({AIReviewScreenFixture::agentReviewer()}));
  auto* tab = new RepoDetailAIReviewTab(*screen.model, {screen.run.provider({"m1"})}, *screen.settings, {});
  area = std::make_unique<RepoDetailAgentReviewArea>(*screen.model, std::vector{screen.run.provider({"m1"})}, false, tab);
  area->resize(960, 680);
  area->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
  bool started = false;
  screen.model->startReview([](const ReviewID&) {}, [&] { started = true; });
  ASSERT_TRUE(eventually([&] { return started; }));

  // The timeline may not exist yet when polling starts, so the null check comes first. On a
  // timeout the message lists the rows that were there, or says that no timeline was built.
  ASSERT_TRUE(eventually([&] { return area->timeline() != nullptr && rowTexts(*area->timeline()).contains(declinedLine); }))
      << (area->timeline() ? rowTexts(*area->timeline()).join(" / ").toStdString() : std::string("no timeline"));
  // The script only ever reports the call as "pending" and sends no later update for it. The
  // failed status expected here therefore comes from the handling of the declined request, not
  // from the agent.
  for (const ActivityGroupView* group : area->timeline()->groupViews()) {
    for (const ActivityNodeRow* row : group->rows()) {
      if (row->input().node.kind != ReviewActivityNode::Kind::tool) continue;
      EXPECT_EQ(row->input().node.activity.status, AgentToolStatus::failed) << row->bodyText().toStdString();
    }
  }

  ASSERT_NE(area->banner(), nullptr);
  ASSERT_NE(area->banner()->cancelButton(), nullptr);
  // The script's last step waits for a cancel, so the run would not end by itself. Cancelling it
  // is what brings up the layout with the drawer.
  QTest::mouseClick(area->banner()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return area->layoutShown() == Layout::contentWithDrawer; }));
  ASSERT_NE(area->drawer(), nullptr);
  // The transcript is looked for only after the drawer is toggled. Both the view and its inner
  // widget may still be null at first, so the wait checks each before reading labels.
  area->drawer()->toggle();
  ASSERT_TRUE(eventually([&] {
    return area->drawer()->transcript() != nullptr && area->drawer()->transcript()->widget() != nullptr &&
           labelTexts(*area->drawer()->transcript()->widget()).contains(declinedLine);
  })) << (area->drawer()->transcript() && area->drawer()->transcript()->widget()
              ? labelTexts(*area->drawer()->transcript()->widget()).join(" / ").toStdString()
              : std::string("no transcript"));
}

}  // namespace declined_permission_widget_tests
}  // namespace quorvex::testing
