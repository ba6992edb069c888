// The permission sheet hosted over a window while an agent's request waits: allow once, deny, close.
#include "WidgetProbes.h"

#include "FeaturesAgentReview/AgentPermissionPromptModel.h"
#include "FeaturesAgentReview/AgentPermissionSheet.h"
#include "PlatformQt/QtMainQueue.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <future>

namespace quorvex::testing {
namespace agent_permission_sheet_tests {

// Drives the permission sheet as a user would, with clicks, Escape and close, and checks which
// outcome the blocked agent call receives. A request goes from a background thread through the
// broker to the prompt model, and the presenter shows a sheet for it over the window. Choosing an
// option answers with that option's id, while leaving the sheet without a choice answers
// cancelled. The sheet appears and goes away through the event loop, so the tests wait for it
// before they touch it and look it up again from the presenter.
AgentPermissionRequest editRequest(std::string title = "Edit src/a.txt", bool withOptions = true) {
  AgentPermissionRequest request;
  request.toolActivity = AgentToolActivity{"t1", std::move(title), "edit", AgentToolStatus::pending, {}, std::nullopt};
  if (withOptions) {
    request.options = {AgentPermissionOption{"allow", "Allow", AgentPermissionKind::allowOnce},
                       AgentPermissionOption{"always", "Allow for this session", AgentPermissionKind::allowAlways},
                       AgentPermissionOption{"deny", "Deny", AgentPermissionKind::rejectOnce}};
  }
  return request;
}

class AgentPermissionSheetTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    window.resize(640, 420);
    // The sheet is hosted over this window, so it is on screen before a request arrives.
    window.show();
  }

  /// An agent connection's request, answered through the presented sheet.
  std::future<AgentPermissionOutcome> ask(AgentPermissionRequest request) {
    auto broker = prompts.broker();
    auto answer = BackgroundExecutor::shared().submit([broker, request] { return broker->requestPermission(request); });
    // Returns once the sheet is visible, so a test can click right away. It is satisfied by
    // whichever sheet is showing, so it cannot wait for one that replaces another.
    EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.sheet() && presenter.sheet()->isVisible(); }, 30000));
    return answer;
  }
  AgentPermissionOutcome answerOf(std::future<AgentPermissionOutcome>& answer) {
    // Keeps events running while it polls, since the request and the sheet's updates need the main
    // thread.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
    return answer.get();
  }
  // Buttons are found by object name, "option-" plus the option id, such as "option-allow". A
  // sheet must be showing, and the result is null when it has no such button.
  QAbstractButton* option(const char* id) {
    return presenter.sheet()->findChild<QAbstractButton*>(QString("option-") + id);
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  QWidget window;
  AgentPermissionPromptModel prompts{mainQueue};
  // Declared after the model and the window it refers to, so it is destroyed before both.
  AgentPermissionSheetPresenter presenter{prompts, &window};
};

TEST_F(AgentPermissionSheetTest, AllowOnceAnswersTheAgent) {
  auto answer = ask(editRequest());
  AgentPermissionSheet* sheet = presenter.sheet();
  EXPECT_TRUE(sheet->isModal());
  // Each option shows its own name followed by a word for its kind: "Once" for allowOnce, "Always"
  // for allowAlways, "Reject" for rejectOnce.
  EXPECT_EQ(visibleTexts(*sheet), (QStringList{"Permission requested", "Edit src/a.txt", "Allow", "Once",
                                               "Allow for this session", "Always", "Deny", "Reject"}));
  EXPECT_GE(sheet->width(), 360);
  saveScreenshots(*sheet, "AgentPermissionSheet", "options");
  // Showing the sheet and taking its picture must not answer the request; the click below does.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "the agent waits";
  QTest::mouseClick(option("allow"), Qt::LeftButton);
  EXPECT_EQ(answerOf(answer), AgentPermissionOutcome::selected("allow"));
  // The sheet may go away a little after the answer has arrived, so its end is waited for too.
  EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.sheet() == nullptr; }, 30000));
  EXPECT_FALSE(prompts.pendingRequest());
}

TEST_F(AgentPermissionSheetTest, DenySelectsTheRejectOption) {
  auto answer = ask(editRequest());
  QTest::mouseClick(option("deny"), Qt::LeftButton);
  // A deny button is still a choice: the agent gets the option's id, not a cancelled or refused
  // outcome.
  EXPECT_EQ(answerOf(answer), AgentPermissionOutcome::selected("deny"));
}

TEST_F(AgentPermissionSheetTest, ClosingWithoutAnAnswerDeclines) {
  auto answer = ask(editRequest());
  // Closing the window, pressing Escape and the cancel button must all give the same outcome. Each
  // needs a request of its own, because the first answer settles it.
  presenter.sheet()->close();
  EXPECT_EQ(answerOf(answer), AgentPermissionOutcome::cancelled());

  auto second = ask(editRequest());
  QTest::keyClick(presenter.sheet(), Qt::Key_Escape);
  EXPECT_EQ(answerOf(second), AgentPermissionOutcome::cancelled());

  auto third = ask(editRequest());
  QTest::mouseClick(presenter.sheet()->findChild<QPushButton*>("permissionCancel"), Qt::LeftButton);
  EXPECT_EQ(answerOf(third), AgentPermissionOutcome::cancelled());
}

TEST_F(AgentPermissionSheetTest, WithoutOptionsOnlyCancelAnswers) {
  // No title and no options: the sheet shows a sentence in place of the buttons, and the request
  // can still be ended.
  auto answer = ask(editRequest("", false));
  AgentPermissionSheet* sheet = presenter.sheet();
  EXPECT_EQ(visibleTexts(*sheet), (QStringList{"Permission requested", "The agent did not offer any options."}))
      << "no subtitle for an empty title";
  saveScreenshots(*sheet, "AgentPermissionSheet", "no-options");
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_EQ(answerOf(answer), AgentPermissionOutcome::cancelled());
}

TEST_F(AgentPermissionSheetTest, ANewerRequestReplacesTheSheet) {
  auto first = ask(editRequest("First"));
  AgentPermissionRequest newer = editRequest("Second");
  // Both requests offer the same options, so the tool id is what tells them apart:
  // "t1|allow,always,deny" against "t2|allow,always,deny" in the form of permissionRequestID.
  newer.toolActivity->id = "t2";
  auto broker = prompts.broker();
  // Submitted directly, because ask would return at once on seeing the first request's sheet.
  auto second = BackgroundExecutor::shared().submit([broker, newer] { return broker->requestPermission(newer); });
  EXPECT_EQ(answerOf(first), AgentPermissionOutcome::refused());
  // Waits for the new title, since a visible sheet alone could still be the old one. Its buttons
  // have the same names, so a click too early could land on the wrong sheet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.sheet() && presenter.sheet()->isVisible() &&
                                           visibleTexts(*presenter.sheet()).contains("Second"); }, 30000));
  QTest::mouseClick(option("allow"), Qt::LeftButton);
  EXPECT_EQ(answerOf(second), AgentPermissionOutcome::selected("allow"));
}

}  // namespace
}  // namespace quorvex::testing
