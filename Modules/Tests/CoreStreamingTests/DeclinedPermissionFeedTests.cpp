// A permission request the connection declined: its tool call ends failed and a line says why, in
// the reviewer's own group; a request still waiting for an answer changes nothing.
#include "CoreStreaming/ReviewActivity.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace declined_permission_feed_tests {

const ReviewerID agent("acp/codex");

// The fixed id "t9" makes every activity built here belong to the same call, so a test's pending
// activity and its permission request meet in one tool node; only the status differs between uses.
AgentToolActivity runTests(std::optional<AgentToolStatus> status) {
  return AgentToolActivity{"t9", "Run tests", "execute", status, {}, std::nullopt};
}

// The request repeats the id of the pending call, so the feed updates that node to failed instead
// of appending a second one; the line about the decline becomes node 1.
TEST(DeclinedPermissionFeedTest, TheToolCallEndsFailedAndALineSaysItWasDeclined) {
  ReviewActivityFeed feed;
  feed.apply({agent, AgentSessionEvent::toolActivity(runTests(AgentToolStatus::pending))});
  feed.apply({agent, AgentSessionEvent::permissionRequested(
                         {runTests(AgentToolStatus::pending), {}, AgentPermissionDecline::grantsNone})});
  ASSERT_EQ(feed.groups.size(), 1u);
  const auto& nodes = feed.groups[0].nodes;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].kind, ReviewActivityNode::Kind::tool);
  EXPECT_EQ(nodes[0].activity.status, AgentToolStatus::failed);
  EXPECT_EQ(nodes[0].activity.title, "Run tests");
  EXPECT_EQ(nodes[1].kind, ReviewActivityNode::Kind::status);
  EXPECT_EQ(nodes[1].text,
            "Quorvex declined the agent\u2019s request for permission to \u201cRun tests\u201d: reviews grant agents no "
            "permissions.");
  // One change for the pending activity, then two for the declined request: the tool node turning
  // failed and the appended status line.
  EXPECT_EQ(feed.revision, 3);
}

// No tool activity comes first here, so the request itself has to create the tool node. It carries
// no status, yet the node still ends failed.
TEST(DeclinedPermissionFeedTest, ARequestPastTheWaitingBoundSaysSo) {
  ReviewActivityFeed feed;
  feed.apply({agent, AgentSessionEvent::permissionRequested(
                         {runTests(std::nullopt), {}, AgentPermissionDecline::tooManyWaiting})});
  ASSERT_EQ(feed.groups.size(), 1u);
  const auto& nodes = feed.groups[0].nodes;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].activity.status, AgentToolStatus::failed);
  EXPECT_EQ(nodes[1].text,
            "Quorvex declined the agent\u2019s request for permission to \u201cRun tests\u201d because its earlier "
            "requests still wait for your answer.");
}

// With std::nullopt in place of a decline reason the feed creates neither a group nor a tool node,
// although the request names a pending call, and the revision stays at 0.
TEST(DeclinedPermissionFeedTest, ARequestStillToBeAnsweredChangesNothing) {
  ReviewActivityFeed feed;
  feed.apply({agent, AgentSessionEvent::permissionRequested({runTests(AgentToolStatus::pending), {}, std::nullopt})});
  EXPECT_TRUE(feed.groups.empty());
  EXPECT_EQ(feed.revision, 0);
}

}  // namespace declined_permission_feed_tests
}  // namespace quorvex
