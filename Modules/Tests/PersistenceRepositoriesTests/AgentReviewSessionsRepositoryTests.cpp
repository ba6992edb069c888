/*
 * Checks how agent review sessions and their transcript entries are stored and read back. The
 * fixture seeds a review and inserts one session under it, and the tests hang further rows on
 * those two. Some tests write through the repository and inspect the stored text with raw SQL; the
 * lenient-read test goes the other way and inserts raw rows that the repository must still be able
 * to return. Inserts are strict about duplicate ids and missing parents, while reads replace text
 * they cannot interpret.
 */
#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"

#include "RepositoryTestSupport.h"

#include <gmock/gmock.h>

namespace quorvex::testing {
namespace agent_review_sessions_repository_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AgentSessionsTest : public RepositoryTest {
 protected:
  void SetUp() override {
    // The base setup has to run before database and seed() are used.
    RepositoryTest::SetUp();
    agents = std::make_unique<AgentReviewSessionsRepositoryLive>(database);
    review = seed().review;
    // Placed at minute 1 so that a test can put another session before it, at minute 0. It starts
    // without a finish time or stop reason.
    session = AgentReviewSession(AgentReviewSessionID::random(), review.id, ReviewerID("acp/claude"), atMinute(1),
                                 std::nullopt, std::nullopt);
    agents->insertSession(session);
  }

  // Builds an entry of the fixture's session with a fresh id but does not store it. Tests vary
  // only the kind, the locations and the minute, which decides the position when read back.
  AgentTranscriptEntry entry(AgentTranscriptKind kind, std::vector<AgentToolLocation> locations, int minute = 0) {
    return AgentTranscriptEntry(AgentTranscriptEntryID::random(), session.id, kind, "title", std::nullopt, "pending",
                                std::move(locations), "tool-1", atMinute(minute));
  }

  std::unique_ptr<AgentReviewSessionsRepository> agents;
  // Both initial values are placeholders that SetUp replaces; their random ids belong to no stored
  // row.
  Review review = makeReview(RepoID::random());
  AgentReviewSession session{AgentReviewSessionID::random(), ReviewID::random(), ReviewerID(""), at(), {}, {}};
};

TEST_P(AgentSessionsTest, SessionsComeBackOldestFirstAndFinishingTwiceKeepsTheLast) {
  AgentReviewSession earlier(AgentReviewSessionID::random(), review.id, ReviewerID("acp/codex"), atMinute(0),
                             std::nullopt, std::nullopt);
  // Inserted after the fixture's session but dated a minute before it, so the expected order can
  // only come from the creation time.
  agents->insertSession(earlier);
  EXPECT_THAT(agents->sessions(review.id), ElementsAre(earlier, session));

  agents->finishSession(session.id, atMinute(5), AgentStopReason::cancelled);
  agents->finishSession(session.id, atMinute(6), AgentStopReason::endTurn);
  // Position 1 is the fixture's session, because the one from minute 0 sorts first.
  auto finished = agents->sessions(review.id).at(1);
  EXPECT_EQ(finished.finishedAt, atMinute(6));
  EXPECT_EQ(finished.stopReason, AgentStopReason::endTurn);

  // Finishing an unknown session changes nothing and is not an error, unlike inserting under an
  // unknown parent.
  EXPECT_NO_THROW(agents->finishSession(AgentReviewSessionID::random(), at(), AgentStopReason::refusal));
  EXPECT_THAT(agents->sessions(ReviewID::random()), IsEmpty());
}

TEST_P(AgentSessionsTest, InsertsFailOnDuplicatesAndDanglingParents) {
  EXPECT_THROW(agents->insertSession(session), DatabaseError);
  // Its own id is new, so the missing review is the only reason for the insert to fail.
  AgentReviewSession orphan(AgentReviewSessionID::random(), ReviewID::random(), ReviewerID("acp/x"), at(), {}, {});
  EXPECT_THROW(agents->insertSession(orphan), DatabaseError);

  auto item = entry(AgentTranscriptKind::message, {});
  agents->appendTranscriptEntry(item);
  EXPECT_THROW(agents->appendTranscriptEntry(item), DatabaseError);
  auto lost = item;
  // The new id rules out the duplicate failure just checked, leaving the missing session as the
  // cause.
  lost.id = AgentTranscriptEntryID::random();
  lost.sessionId = AgentReviewSessionID::random();
  EXPECT_THROW(agents->appendTranscriptEntry(lost), DatabaseError);
}

TEST_P(AgentSessionsTest, ToolLocationsAreStoredAsCompactJsonAndNullWhenNone) {
  auto withLocations = entry(AgentTranscriptKind::toolCall,
                             {AgentToolLocation("src/a.swift", 12), AgentToolLocation("b.txt", std::nullopt)}, 1);
  auto without = entry(AgentTranscriptKind::plan, {}, 2);
  // The entry from minute 2 is appended before the one from minute 1, so the final check proves
  // ordering by time and not by insertion.
  agents->appendTranscriptEntry(without);
  agents->appendTranscriptEntry(withLocations);

  // Compact means no spaces, slashes written as \/, and no "line" key at all for a location
  // without a line.
  EXPECT_EQ(textColumn("SELECT locations_json FROM agent_transcript_entries WHERE id = ?",
                       {withLocations.id.description()}),
            R"([{"path":"src\/a.swift","line":12},{"path":"b.txt"}])");
  EXPECT_EQ(textColumn("SELECT kind FROM agent_transcript_entries WHERE id = ?", {withLocations.id.description()}),
            "tool_call");
  EXPECT_EQ(textColumn("SELECT locations_json FROM agent_transcript_entries WHERE id = ?", {without.id.description()}),
            std::nullopt);
  EXPECT_THAT(agents->transcriptEntries(session.id), ElementsAre(withLocations, without));
}

TEST_P(AgentSessionsTest, ReadsStoredTextsLeniently) {
  // Raw SQL gets past the repository's types: "x" is no UUID and "timedOut" no known stop reason,
  // yet the row must still be listed.
  executeRaw(
      "INSERT INTO agent_review_sessions (id, review_id, reviewer_id, created_at, stop_reason) VALUES (?, ?, ?, ?, ?)",
      {"x", review.id.description(), "acp/old", atMinute(9), "timedOut"});
  const std::string sql =
      "INSERT INTO agent_transcript_entries (id, session_id, kind, locations_json, created_at) VALUES (?, ?, ?, ?, ?)";
  // Each row tries another defect: e1 has an unknown kind spelling and broken JSON, e2 valid JSON
  // whose location lacks its path, and e3 is well formed with the optional line left out.
  executeRaw(sql, {"e1", session.id.description(), "toolCall", "not json", atMinute(1)});
  executeRaw(sql, {"e2", session.id.description(), "thought", R"([{"line":3}])", atMinute(2)});
  executeRaw(sql, {"e3", session.id.description(), "tool_call", R"([{"path":"a"}])", atMinute(3)});

  auto sessions = agents->sessions(review.id);
  ASSERT_EQ(sessions.size(), 2U);
  // Minute 9 puts the raw row after the fixture's session. The unknown stop reason reads as none.
  EXPECT_EQ(sessions[1].stopReason, std::nullopt);
  EXPECT_EQ(sessions[1].reviewer, ReviewerID("acp/old"));

  auto entries = agents->transcriptEntries(session.id);
  ASSERT_EQ(entries.size(), 3U);
  // "toolCall" is not the stored spelling "tool_call", so the kind falls back to message.
  EXPECT_EQ(entries[0].kind, AgentTranscriptKind::message);
  EXPECT_THAT(entries[0].locations, IsEmpty());
  EXPECT_EQ(entries[1].kind, AgentTranscriptKind::thought);
  // A location without a path empties the list, but the entry itself and its kind survive.
  EXPECT_THAT(entries[1].locations, IsEmpty());
  EXPECT_EQ(entries[2].kind, AgentTranscriptKind::toolCall);
  EXPECT_THAT(entries[2].locations, ElementsAre(AgentToolLocation("a", std::nullopt)));
}

QUORVEX_INSTANTIATE_STORAGE(AgentSessionsTest);

}  // namespace
}  // namespace quorvex::testing
