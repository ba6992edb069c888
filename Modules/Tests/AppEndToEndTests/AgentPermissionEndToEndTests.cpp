// The application as the executable assembles it, with one external agent the user added: an agent
// on the protocol's SDK that asks for a permission in the middle of its review and, as the protocol
// has it, ends its turn when the answer is cancelled. Nobody is asked, so the request is refused with
// its own reject option, and the agent goes on to answer: the review is completed with its summary,
// not cancelled.
#include "EndToEndFixture.h"

#include "App/Composition/ExternalAgentsComposition.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "PlatformFoundation/Process.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quorvex::testing {
namespace agent_permission_end_to_end_tests {

using namespace end_to_end;

constexpr const char* kAgentId = "acp/sdk-agent";

/// The agent's turn: a permission it cannot review without (ending the turn on cancelled), then its
/// review.
constexpr const char* kScript = R"({"prompt": [
  {"permission": {"silent": true, "endTurnIfCancelled": true,
    "toolCall": {"toolCallId": "t1", "title": "Run the test suite", "status": "pending"},
    "options": [{"optionId": "yes", "name": "Allow", "kind": "allow_once"},
                {"optionId": "no", "name": "Reject", "kind": "reject_once"}]}},
  {"update": {"sessionUpdate": "agent_message_chunk", "content": {"type": "text",
    "text": "{\"summary\": \"Reviewed without running the tests.\"}"}}}]})";

class AgentPermissionEndToEndTest : public EndToEndTest {
 protected:
  AgentPermissionEndToEndTest() : EndToEndTest("app.quorvex.agent-permission-end-to-end", "AgentPermission") {}

  void SetUp() override {
    EndToEndTest::SetUp();
    node = findExecutable("node");
    if (!node) GTEST_SKIP() << "node is not installed";
    repo.write("src/app.c", "int v = 1;\n").commit("base");
    repo.checkoutNewBranch("feature");
    repo.write("src/app.c", "int v = 2;\n").commit("change");
    const std::filesystem::path folder = dataFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // The agent the user added, switched on and chosen as the reviewer.
    Json agent = Json::object();
    agent["id"] = kAgentId;
    agent["name"] = "SDK Agent";
    agent["command"] = *node;
    agent["arguments"] = Json::array();
    agent["arguments"].push_back(
        (std::filesystem::path(QUORVEX_TEST_SOURCE_DIR) / "Modules/Tests/ProviderACPTests/scripted-agent.mjs").string());
    Json agents = Json::object();
    agents["agents"] = Json::array();
    agents["agents"].push_back(agent);
    std::ofstream(folder / "external-agents.json") << writeJson(agents);
    {
      auto settings = makeSettingsStoreFile(folder / AppDependencies::settingsFileName);
      settings->setStringArray(ExternalAgentsComposition::enabledAgentsKey, {kAgentId});
      writeDefaultReviewerSelection(*settings,
                                    ReviewerSelection{{Reviewer("acp", "sdk-agent", VendorID::unknown())}});
      ASSERT_TRUE(settings->flush());
    }
    startApp();
  }

  ScopedEnvironment script{"QUORVEX_ACP_SCRIPT", kScript};
  std::optional<std::string> node;
};

// Reproduction: the request was answered cancelled, the agent ended its turn, and the review read
// "Review cancelled" though nobody cancelled it.
TEST_F(AgentPermissionEndToEndTest, AnAgentRefusedAPermissionGoesOnToCompleteItsReview) {
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  RepoDetailAIReviewTab* aiTab = startReview(*detail);
  ASSERT_NE(aiTab, nullptr);
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto status = model.activeReview() ? std::optional(model.activeReview()->status) : std::nullopt;
        return status == ReviewStatus::completed || status == ReviewStatus::failed ||
               status == ReviewStatus::cancelled;
      },
      120000));
  EXPECT_EQ(static_cast<int>(model.activeReview()->status), static_cast<int>(ReviewStatus::completed))
      << "completed is " << static_cast<int>(ReviewStatus::completed) << "; "
      << model.activeReview()->failureMessage.value_or("");
}

}  // namespace agent_permission_end_to_end_tests
}  // namespace quorvex::testing
