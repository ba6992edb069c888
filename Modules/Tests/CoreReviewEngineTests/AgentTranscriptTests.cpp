// The transcript of an agent review run: which events become entries and how, how stored entries read
// back as events, and the round trip through the agent sessions repository of a real database.
#include "CoreReviewEngine/AgentTranscript.h"

#include "ReviewRunnerFixture.h"

#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"
#include "PlatformFoundation/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace agent_transcript_tests {

const Timestamp t0 = fromMillisecondsSinceEpoch(1'772'600'767'000);
const AgentReviewSessionID sessionId = AgentReviewSessionID::random();

// The slash in the first summary comes out as \/ in the stored plan text.
const std::vector<AgentPlanStep> steps{{"Read src/app.c", AgentPlanPriority::high, AgentPlanStatus::inProgress},
                                       {"Report", AgentPlanPriority::low, AgentPlanStatus::pending}};
// The kind and the failure detail have no field in a transcript entry, so both are lost on the way
// through storage; the cases below expect them missing on the way back.
const AgentToolActivity readCall{"call-1", "Read src/app.c", "read", AgentToolStatus::completed,
                                 {AgentToolLocation("src/app.c", 5), AgentToolLocation("README", std::nullopt)},
                                 "not shown"};

/// The fields of an entry apart from its id, session and time.
struct EntryFields {
  AgentTranscriptKind kind;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> status;
  std::vector<AgentToolLocation> locations;
  std::optional<std::string> toolId;
};

struct WriteCase {
  std::string name;
  AgentSessionEvent event;
  std::optional<EntryFields> expected;  ///< none: the event is not kept
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class AgentTranscriptWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(AgentTranscriptWriteTest, KeepsTheEventsOfTheTranscript) {
  const auto& c = GetParam();
  const auto entry = AgentTranscript::entry(c.event, sessionId, t0);
  // An ASSERT, since the code after it dereferences both optionals. Past this line they are either
  // both set or both empty.
  ASSERT_EQ(entry.has_value(), c.expected.has_value());
  if (!entry) return;
  const auto& e = *c.expected;
  // The id is taken from the entry itself because it is new on each call; the remaining fields,
  // session and time included, are compared for real.
  EXPECT_EQ(*entry, AgentTranscriptEntry(entry->id, sessionId, e.kind, e.title, e.body, e.status, e.locations,
                                         e.toolId, t0));
}

// Thoughts, plans and tool activity become entries; message chunks, progress preambles, stops and
// open permission requests don't. A plan is kept as JSON in the body, with its keys in the order
// summary, priority, status. A declined request is kept as its tool call with the status failed,
// even though readCall itself says completed.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentTranscriptWriteTest,
    ::testing::Values(
        WriteCase{"Thought", AgentSessionEvent::thought("Looking at v5"),
                  EntryFields{AgentTranscriptKind::thought, std::nullopt, "Looking at v5", std::nullopt, {},
                               std::nullopt}},
        WriteCase{"Plan", AgentSessionEvent::plan(steps),
                  EntryFields{AgentTranscriptKind::plan, std::nullopt,
                               R"([{"summary":"Read src\/app.c","priority":"high","status":"inProgress"},)"
                               R"({"summary":"Report","priority":"low","status":"pending"}])",
                               std::nullopt, {}, std::nullopt}},
        WriteCase{"ToolActivity", AgentSessionEvent::toolActivity(readCall),
                  EntryFields{AgentTranscriptKind::toolCall, "Read src/app.c", std::nullopt, "completed",
                               readCall.locations, "call-1"}},
        WriteCase{"ToolActivityWithoutStatus",
                  AgentSessionEvent::toolActivity(
                      AgentToolActivity{"call-2", std::nullopt, "read", std::nullopt, {}, std::nullopt}),
                  EntryFields{AgentTranscriptKind::toolCall, std::nullopt, std::nullopt, std::nullopt, {}, "call-2"}},
        WriteCase{"MessageChunk", AgentSessionEvent::message("reply"), std::nullopt},
        WriteCase{"ProgressPreamble", AgentSessionEvent::progressPreamble("Reviewing"), std::nullopt},
        WriteCase{"PermissionRequested", AgentSessionEvent::permissionRequested({readCall, {}, std::nullopt}), std::nullopt},
        WriteCase{"DeclinedPermissionKeepsItsToolCallFailed",
                  AgentSessionEvent::permissionRequested({readCall, {}, AgentPermissionDecline::grantsNone}),
                  EntryFields{AgentTranscriptKind::toolCall, "Read src/app.c", std::nullopt, "failed",
                               readCall.locations, "call-1"}},
        WriteCase{"Stopped", AgentSessionEvent::stopped(AgentStopReason::endTurn), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Both calls get identical input, so the ids can differ just by being generated per call.
TEST(AgentTranscriptWriteTest, EveryEntryGetsANewId) {
  const auto a = AgentTranscript::entry(AgentSessionEvent::thought("x"), sessionId, t0);
  const auto b = AgentTranscript::entry(AgentSessionEvent::thought("x"), sessionId, t0);
  EXPECT_NE(a->id, b->id);
}

struct ReadCase {
  std::string name;
  EntryFields stored;
  std::optional<AgentSessionEvent> expected;  ///< none: the entry is skipped
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// Fixed rather than random, because a tool call stored without a tool id takes this text as its
// id, and the expected event spells it out in capitals.
const AgentTranscriptEntryID fixedEntryId(Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value());

class AgentTranscriptReadTest : public ::testing::TestWithParam<ReadCase> {};

// Builds the entry directly instead of through AgentTranscript::entry, so it can hold stored
// values the writer wouldn't produce, such as a plan that isn't JSON. An expected nullopt matches
// just a skipped entry.
TEST_P(AgentTranscriptReadTest, ReadsEntriesBackAsEvents) {
  const auto& c = GetParam();
  const auto& e = c.stored;
  const AgentTranscriptEntry entry(fixedEntryId, sessionId, e.kind, e.title, e.body, e.status, e.locations, e.toolId,
                                   t0);
  EXPECT_EQ(AgentTranscript::event(entry), c.expected);
}

// Expected form of a tool call read back from storage, with kind and failure detail absent.
AgentSessionEvent tool(std::string id, std::optional<std::string> title, std::optional<AgentToolStatus> status,
                       std::vector<AgentToolLocation> locations = {}) {
  return AgentSessionEvent::toolActivity(
      AgentToolActivity{std::move(id), std::move(title), std::nullopt, status, std::move(locations), std::nullopt});
}

// In these rows {} is an absent field or an empty list. A message or thought without a body reads
// as empty text, but a plan without a readable body is skipped, and a single step with an unknown
// priority loses the whole plan. An empty array is still a plan. Tool calls are more lenient: a
// status that doesn't match exactly, such as Completed or in_progress, is dropped while the call
// is kept. Message entries read back as events even though the write cases keep none.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentTranscriptReadTest,
    ::testing::Values(
        ReadCase{"Message",
                 {AgentTranscriptKind::message, "ignored", "Hello", "ignored", {}, "ignored"},
                 AgentSessionEvent::message("Hello")},
        ReadCase{
            "MessageWithoutBody", {AgentTranscriptKind::message, {}, {}, {}, {}, {}}, AgentSessionEvent::message("")},
        ReadCase{
            "ThoughtWithoutBody", {AgentTranscriptKind::thought, {}, {}, {}, {}, {}}, AgentSessionEvent::thought("")},
        ReadCase{"Plan",
                 {AgentTranscriptKind::plan,
                  {},
                  R"([{"summary":"Report","priority":"low","status":"pending"}])",
                  {},
                  {},
                  {}},
                 AgentSessionEvent::plan({steps[1]})},
        ReadCase{"EmptyPlan", {AgentTranscriptKind::plan, {}, "[]", {}, {}, {}}, AgentSessionEvent::plan({})},
        ReadCase{"PlanWithoutBody", {AgentTranscriptKind::plan, {}, {}, {}, {}, {}}, std::nullopt},
        ReadCase{"PlanNotJson", {AgentTranscriptKind::plan, {}, "not json", {}, {}, {}}, std::nullopt},
        ReadCase{
            "PlanNotAnArray",
            {AgentTranscriptKind::plan, {}, R"({"summary":"Report","priority":"low","status":"pending"})", {}, {}, {}},
            std::nullopt},
        ReadCase{
            "PlanWithAnUnknownPriority",
            {AgentTranscriptKind::plan, {}, R"([{"summary":"s","priority":"urgent","status":"pending"}])", {}, {}, {}},
            std::nullopt},
        ReadCase{
            "ToolCall",
            {AgentTranscriptKind::toolCall, "Read", "ignored", "inProgress", {AgentToolLocation("a", 1)}, "call-9"},
            tool("call-9", "Read", AgentToolStatus::inProgress, {AgentToolLocation("a", 1)})},
        ReadCase{"ToolCallWithoutToolIdUsesTheEntryId",
                 {AgentTranscriptKind::toolCall, {}, {}, "failed", {}, {}},
                 tool("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", std::nullopt, AgentToolStatus::failed)},
        ReadCase{"ToolCallStatusMatchedExactly",
                 {AgentTranscriptKind::toolCall, "Read", {}, "Completed", {}, "c"},
                 tool("c", "Read", std::nullopt)},
        ReadCase{"ToolCallStatusInSnakeCase",
                 {AgentTranscriptKind::toolCall, "Read", {}, "in_progress", {}, "c"},
                 tool("c", "Read", std::nullopt)}),
    [](const auto& info) { return info.param.name; });

// Sends a run through entry, the repository and events, then compares what comes back with the
// subset that is kept.
TEST(AgentTranscriptStorageTest, EventsSurviveTheDatabase) {
  enginetest::RunFixture f;
  AgentReviewSessionsRepositoryLive repository(f.database);
  const AgentReviewSession session(AgentReviewSessionID::random(), f.review.id, ReviewerID("acp/claude"), t0,
                                   std::nullopt, std::nullopt);
  repository.insertSession(session);

  // Eight events, of which four are kept: the thought, the plan and both tool calls. The second
  // call carries nothing but its id, so absent fields go through the database too.
  const std::vector<AgentSessionEvent> run{
      AgentSessionEvent::progressPreamble("Reviewing"),
      AgentSessionEvent::thought("Looking at v5"),
      AgentSessionEvent::message("The change "),
      AgentSessionEvent::plan(steps),
      AgentSessionEvent::toolActivity(readCall),
      AgentSessionEvent::toolActivity(AgentToolActivity{"call-2", std::nullopt, std::nullopt, std::nullopt, {}, {}}),
      AgentSessionEvent::message("looks fine."),
      AgentSessionEvent::stopped(AgentStopReason::endTurn),
  };
  // Counts each event, also the ones not kept, so the entries get distinct rising times: the
  // thought t0 + 2 ms, the plan + 4 ms, the tool calls + 5 and + 6 ms.
  int millisecond = 0;
  for (const auto& event : run) {
    if (auto entry = AgentTranscript::entry(event, session.id, t0 + std::chrono::milliseconds(++millisecond))) {
      repository.appendTranscriptEntry(*entry);
    }
  }
  // One second lies after the last event's 8 ms, so the run ends later than its entries.
  repository.finishSession(session.id, t0 + std::chrono::seconds(1), AgentStopReason::endTurn);

  // The first call comes back without its kind and failure detail, so the expected event is built
  // by tool instead of reusing readCall.
  const std::vector<AgentSessionEvent> expected{
      AgentSessionEvent::thought("Looking at v5"),
      AgentSessionEvent::plan(steps),
      tool("call-1", "Read src/app.c", AgentToolStatus::completed, readCall.locations),
      tool("call-2", std::nullopt, std::nullopt),
  };
  EXPECT_EQ(AgentTranscript::events(repository.transcriptEntries(session.id)), expected);
  const auto sessions = repository.sessions(f.review.id);
  // Stops the test when the list is empty, before sessions[0] is read.
  ASSERT_EQ(sessions.size(), 1u);
  // The stopped event leaves no entry, so the stop reason comes from finishSession.
  EXPECT_EQ(sessions[0].stopReason, AgentStopReason::endTurn);
}

}  // namespace
}  // namespace quorvex
