// Agent session values: the tool-location JSON form (the stored locations list) and equality.
#include "CoreDomain/AgentSession.h"
#include "CoreDomain/ReviewOverviewSnapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvex {
namespace agent_session_tests {

// Tests the agent session values in two ways: their JSON and raw-string forms, and which fields
// take part in equality. The JSON tests compare exact text on encoding and expect JsonError where
// a document does not fit. The equality tests copy one value and change a single field, because
// identifiers are random and two values built separately would differ anyway. A table of texts
// drives the transcript-kind test, covering accepted and refused spellings alike.
TEST(AgentToolLocationTest, AbsentLineIsLeftOut) {
  const std::vector<AgentToolLocation> locations{AgentToolLocation("src/a.swift", 12),
                                                 AgentToolLocation("b.txt", std::nullopt)};
  EXPECT_EQ(encodeJsonText(locations), R"([{"path":"src/a.swift","line":12},{"path":"b.txt"}])");
  // JSON reads \/ and / as the same character, so the option changes the written text but not the
  // path it stands for.
  EXPECT_EQ(encodeJsonText(locations, {.escapeSlashes = true}),
            R"([{"path":"src\/a.swift","line":12},{"path":"b.txt"}])");
  // Members may come in either order, and an explicit null reads as an absent line, although
  // encoding leaves the member out.
  EXPECT_EQ(decodeJsonText<std::vector<AgentToolLocation>>(R"([{"line":12,"path":"src/a.swift"},{"path":"b.txt","line":null}])"),
            locations);
}

TEST(AgentToolLocationTest, DecodingIsStrict) {
  // The path is required, and a line given as a string or a fraction is refused rather than
  // converted or rounded.
  EXPECT_THROW((void)decodeJsonText<AgentToolLocation>(R"({"line":3})"), JsonError);
  EXPECT_THROW((void)decodeJsonText<AgentToolLocation>(R"({"path":"a","line":"3"})"), JsonError);
  EXPECT_THROW((void)decodeJsonText<AgentToolLocation>(R"({"path":"a","line":1.5})"), JsonError);
}

TEST(AgentSessionTest, EqualityCoversOptionals) {
  const Timestamp t = fromMillisecondsSinceEpoch(1'700'000'000'000);
  const AgentReviewSession running(AgentReviewSessionID::random(), ReviewID::random(), ReviewerID("acp/codex"), t,
                                   std::nullopt, std::nullopt);
  // The copy keeps the random identifiers, so the fields set below are the sole differences.
  AgentReviewSession finished = running;
  finished.finishedAt = t;
  finished.stopReason = AgentStopReason::endTurn;
  EXPECT_NE(running, finished);
  EXPECT_EQ(std::hash<AgentReviewSession>{}(running), std::hash<AgentReviewSession>{}(AgentReviewSession(running)));

  const AgentTranscriptEntry entry(AgentTranscriptEntryID::random(), running.id, AgentTranscriptKind::toolCall,
                                   std::string("Read"), std::nullopt, std::string("completed"),
                                   {AgentToolLocation("a", 1)}, std::string("call-1"), t);
  // The difference lies inside the list, so comparing entries has to reach the line of each
  // location, not just the number of locations.
  AgentTranscriptEntry moved = entry;
  moved.locations = {AgentToolLocation("a", 2)};
  EXPECT_NE(entry, moved);
  // enumName gives the enumerator's spelling, toolCall, while the raw value in the table below is
  // tool_call. The two forms are not interchangeable: the raw-value parser refuses toolCall.
  EXPECT_EQ(enumName(AgentTranscriptKind::toolCall), "toolCall");
  EXPECT_EQ(enumFromName<AgentStopReason>("maxTurnRequests"), AgentStopReason::maxTurnRequests);
}

struct TranscriptKindCase {
  std::string text;
  // Holds nullopt where the text must be refused, so one table serves both outcomes.
  std::optional<AgentTranscriptKind> kind;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failure would show the parameter as raw bytes.
void PrintTo(const TranscriptKindCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class AgentTranscriptKindRawValueTest : public ::testing::TestWithParam<TranscriptKindCase> {};

TEST_P(AgentTranscriptKindRawValueTest, CreationIsExactAndRoundTrips) {
  const auto& c = GetParam();
  EXPECT_EQ(agentTranscriptKindFromRawValue(c.text), c.kind);
  // The way back is checked just for accepted texts, since a refused one has no kind to convert.
  if (c.kind) {
    EXPECT_EQ(rawValue(*c.kind), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AgentTranscriptKindRawValueTest,
                         ::testing::Values(TranscriptKindCase{"message", AgentTranscriptKind::message},
                                         TranscriptKindCase{"thought", AgentTranscriptKind::thought},
                                         TranscriptKindCase{"plan", AgentTranscriptKind::plan},
                                         TranscriptKindCase{"tool_call", AgentTranscriptKind::toolCall},
                                         TranscriptKindCase{"toolCall", std::nullopt},
                                         TranscriptKindCase{"Message", std::nullopt},
                                         TranscriptKindCase{"", std::nullopt}));

TEST(AgentSessionIdentifierTest, JsonIsAnObjectWithTheOneKeyValue) {
  const auto id = AgentReviewSessionID(Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value());
  EXPECT_EQ(encodeJsonText(id), R"({"value":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
  EXPECT_EQ(id.description(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(decodeJsonText<AgentReviewSessionID>(R"({"value":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"), id);
  // The key must be "value": another name is not taken in its place, and an empty object does not
  // produce a blank identifier.
  EXPECT_THROW((void)decodeJsonText<AgentReviewSessionID>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"),
               JsonError);
  EXPECT_THROW((void)decodeJsonText<AgentTranscriptEntryID>(R"({})"), JsonError);
}

TEST(AgentSessionTest, SessionsDifferingOnlyInFinishTimeOrStopReasonAreUnequal) {
  const Timestamp t = fromMillisecondsSinceEpoch(1'700'000'000'000);
  // The finish time is set and the stop reason absent, so each copy below departs from this
  // session in exactly one field.
  const AgentReviewSession base(AgentReviewSessionID::random(), ReviewID::random(), ReviewerID("acp/codex"), t, t,
                                std::nullopt);
  AgentReviewSession later = base;
  later.finishedAt = t + std::chrono::seconds(1);
  AgentReviewSession ended = base;
  ended.stopReason = AgentStopReason::endTurn;
  EXPECT_NE(base, later);
  EXPECT_NE(base, ended);
}

TEST(ReviewOverviewSnapshotTest, EqualityCoversSummaryAndAnnotations) {
  const Timestamp t = fromMillisecondsSinceEpoch(1'700'000'000'000);
  const ReviewID review = ReviewID::random();
  const ReviewAnnotation note(ReviewAnnotationID::random(), review, AnnotationKind::note, "T", "B", std::nullopt,
                              std::nullopt, std::nullopt, t);
  // Each snapshot adds one part to the one before: first the annotation, then the summary. The
  // same note is reused, so its random identifier cannot cause the second difference.
  const ReviewOverviewSnapshot empty(std::nullopt, {});
  const ReviewOverviewSnapshot withNote(std::nullopt, {note});
  const ReviewOverviewSnapshot withSummary(ReviewSummary(review, "S", "m", std::nullopt, std::nullopt, std::nullopt, t),
                                           {note});
  EXPECT_NE(empty, withNote);
  EXPECT_NE(withNote, withSummary);
  EXPECT_EQ(withSummary, ReviewOverviewSnapshot(withSummary));
  EXPECT_EQ(std::hash<ReviewOverviewSnapshot>{}(withSummary),
            std::hash<ReviewOverviewSnapshot>{}(ReviewOverviewSnapshot(withSummary)));
}

}  // namespace
}  // namespace quorvex
