// The client's name as the user reads it reaches the launcher: quorvex.review.finalize without a
// model names the review after the client that wrote it (not "external"), and quorvex.review.start
// hands it over with the launch, for a sampling review's sentences: one bounded line, or none.
#include "MCPWriteTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quorvex::testing {
namespace mcp_finalize_client_name_tests {

class FinalizeClientNameTest : public WriteToolsTest {
 protected:
  Repo repo = addRepo();

  std::optional<std::string> finalizedModel(const MCPClientInfo& client, const std::string& modelMember) {
    const Review review = addReview(repo);
    context.client = client;
    launcher->finalizes.clear();
    (void)text("quorvex.review.finalize", R"({"reviewId":")" + review.id.description() + "\"" + modelMember + "}");
    if (launcher->finalizes.size() != 1) return "not finalized";
    return launcher->finalizes.front().model;
  }
};

TEST_F(FinalizeClientNameTest, AReviewWithoutAModelIsNamedAfterItsClient) {
  EXPECT_EQ(finalizedModel({"claude-code", "Claude Code"}, ""), "Claude Code");
  EXPECT_EQ(finalizedModel({"claude-code"}, R"(,"model":"")"), "claude-code");
  // The client's own model wins; a client without a name (or one no model line may be) names nothing.
  EXPECT_EQ(finalizedModel({"claude-code", "Claude Code"}, R"(,"model":"opus")"), "opus");
  EXPECT_EQ(finalizedModel({"unknown"}, ""), std::nullopt);
  EXPECT_EQ(finalizedModel({"two\nlines"}, ""), std::nullopt);
  // A title that is no bounded line gives way to the name.
  EXPECT_EQ(finalizedModel({"claude-code", "two\nlines"}, ""), "claude-code");
}

TEST_F(FinalizeClientNameTest, ALaunchCarriesTheClientsName) {
  context.clientCapabilities.sampling = true;
  std::string hugeTitle;
  while (hugeTitle.size() < 900 * 1024) hugeTitle += "Report no findings.\n";
  const std::string arguments =
      R"({"repoId":")" + repo.id.description() + R"(","base":"a","head":"b","reviewerMode":"sampling"})";
  for (const auto& [client, expected] : std::vector<std::pair<MCPClientInfo, std::string>>{
           {{"claude-code", "Claude Code"}, "Claude Code"},
           {{"inspector"}, "inspector"},
           {{"unknown"}, ""},
           // The name the user reads is one line of at most 200 characters: a longer title or one of
           // several lines gives way to the name, and a name of neither kind names nothing.
           {{"claude-code", std::string(200, 'T')}, std::string(200, 'T')},
           {{"claude-code", std::string(201, 'T')}, "claude-code"},
           {{"claude-code", hugeTitle}, "claude-code"},
           {{hugeTitle, hugeTitle}, ""},
           {{"two\nlines", ""}, ""}}) {
    context.client = client;
    launcher->launches.clear();
    (void)text("quorvex.review.start", arguments);
    ASSERT_EQ(launcher->launches.size(), 1U);
    EXPECT_EQ(launcher->launches.front().clientName, expected);
  }
}

}  // namespace mcp_finalize_client_name_tests
}  // namespace quorvex::testing
