/*
 * Pins down how ACP JSON becomes typed values and back, and how transport failures are worded and
 * classified. Most of the parsing tests compare a whole result with an expected value, so an
 * unexpected change in a field they don't mention fails them too. Two tables feed the session
 * update and error text cases through parameterised tests; the others are single tests that share
 * no state. Much of the input is incomplete or of the wrong type, because the parsers are expected
 * to drop or default such parts rather than fail.
 */
#include "ProviderACP/ACPMessages.h"
#include "ProviderACP/ACPTransportError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace acp_messages_tests {

// Used for input and for expected output alike, so comparisons are between parsed values and don't
// depend on the spacing of the literals.
ACPJSONValue json(const char* text) { return ACPJSONValue::parse(text); }

// The argument says whether a broker can serve file reads. The first check fixes the whole
// message, so writing and the terminal are known to be off; the second looks only at the one flag
// that has to change.
TEST(ACPMessagesTest, InitializeAdvertisesReadingOnlyWithABroker) {
  EXPECT_EQ(acp::initializeParams(false),
            json(R"({"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}})"));
  EXPECT_EQ(*acp::initializeParams(true).member("clientCapabilities")->member("fs")->member("readTextFile"),
            ACPJSONValue(true));
}

// An empty reply counts as version 1 with no auth methods. A fractional version such as 1.5 is not
// accepted as a number of its own and also gives 1. In the auth list, the bare 3 and the entry
// without an id are skipped, so only "login" is left.
TEST(ACPMessagesTest, InitializeReplyDefaultsAndAuthMethods) {
  EXPECT_EQ(acp::initializeReply(json("{}")), (ACPInitializeReply{1, {}, std::nullopt}));
  EXPECT_EQ(acp::initializeReply(json(R"({"protocolVersion":1.5})")).protocolVersion, 1);
  EXPECT_EQ(acp::initializeReply(json(R"({"protocolVersion":2,"authMethods":[{"id":"login"},3,{"name":"x"}]})")),
            (ACPInitializeReply{2, {"login"}, "2"}));
}

// No usable mode means no result at all: an empty list gives nullopt even though a current mode is
// named, and so does an array where an object belongs. A mode without an id is dropped, and one
// without a name takes its id as the name, so "fast" appears twice.
TEST(ACPMessagesTest, SessionModes) {
  EXPECT_EQ(ACPSessionModes::parse(json(R"({"modes":{"currentModeId":"a","availableModes":[]}})")), std::nullopt);
  EXPECT_EQ(ACPSessionModes::parse(json(R"({"modes":[]})")), std::nullopt);
  EXPECT_EQ(ACPSessionModes::parse(json(R"({"modes":{"availableModes":[{"id":"fast"},{"name":"x"},
            {"id":"deep","name":"Deep","description":"slow"}]}})")),
            (ACPSessionModes{std::nullopt, {{"fast", "fast", std::nullopt}, {"deep", "Deep", "slow"}}}));
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. An expected nullopt means that the update is discarded,
// which differs from an update of unknown kind.
struct UpdateCase {
  const char* name;
  const char* params;
  std::optional<ACPSessionUpdate> expected;
};

// Fields not set here keep their defaults and are compared as well. A content block of another
// type keeps only its type name, and a text block that lacks its text is treated the same way,
// giving Other{"text"}. A chunk with no content block at all yields no update.
ACPSessionUpdate chunk(ACPSessionUpdate::Kind kind, ACPContentBlock block) {
  ACPSessionUpdate update;
  update.kind = kind;
  update.content = std::move(block);
  return update;
}
// Leaves kind at its default, so the parser has to do the same for a name it doesn't know. Names
// are matched with their case: "Plan" ends up here, not as a plan.
ACPSessionUpdate unknown(std::string kind) {
  ACPSessionUpdate update;
  update.unknownKind = std::move(kind);
  return update;
}
// An entry needs its content; priority falls back to "medium" and status to "pending". A plan
// without an entries field is still a plan, with an empty list, so the result is not nullopt.
ACPSessionUpdate plan(std::vector<ACPPlanEntry> entries) {
  ACPSessionUpdate update;
  update.kind = ACPSessionUpdate::Kind::plan;
  update.entries = std::move(entries);
  return update;
}
// The tool call id is required, and without it nothing is returned. Title, kind and status are
// optional, so an update can carry the id and just what has changed.
ACPSessionUpdate toolCall(ACPSessionUpdate::Kind kind, ACPToolCallActivity activity) {
  ACPSessionUpdate update;
  update.kind = kind;
  update.activity = std::move(activity);
  return update;
}

class ACPSessionUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(ACPSessionUpdateTest, Parses) { EXPECT_EQ(ACPSessionUpdate::parse(json(GetParam().params)), GetParam().expected); }

using Kind = ACPSessionUpdate::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cases, ACPSessionUpdateTest,
    ::testing::Values(
        UpdateCase{"message", R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"hi"}}})",
                   chunk(Kind::agentMessage, {ACPContentBlock::Text{"hi"}})},
        UpdateCase{"thought", R"({"update":{"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"hm"}}})",
                   chunk(Kind::agentThought, {ACPContentBlock::Text{"hm"}})},
        UpdateCase{"user", R"({"update":{"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"q"}}})",
                   chunk(Kind::userMessage, {ACPContentBlock::Text{"q"}})},
        UpdateCase{"image", R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"image"}}})",
                   chunk(Kind::agentMessage, {ACPContentBlock::Other{"image"}})},
        UpdateCase{"textWithoutText", R"({"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text"}}})",
                   chunk(Kind::agentMessage, {ACPContentBlock::Other{"text"}})},
        UpdateCase{"chunkWithoutContent", R"({"update":{"sessionUpdate":"agent_message_chunk"}})", std::nullopt},
        UpdateCase{"modeUpdate", R"({"update":{"sessionUpdate":"current_mode_update"}})", unknown("current_mode_update")},
        UpdateCase{"capitalPlan", R"({"update":{"sessionUpdate":"Plan"}})", unknown("Plan")},
        UpdateCase{"noKind", R"({"update":{}})", std::nullopt},
        UpdateCase{"noUpdate", R"({"sessionId":"s"})", std::nullopt},
        UpdateCase{"planDefaults", R"({"update":{"sessionUpdate":"plan","entries":[{"content":"a"},{"priority":"high"},
                   {"content":"b","priority":"low","status":"completed"}]}})",
                   plan({{"a", "medium", "pending"}, {"b", "low", "completed"}})},
        UpdateCase{"planWithoutEntries", R"({"update":{"sessionUpdate":"plan"}})", plan({})},
        UpdateCase{"toolCallLocations", R"({"update":{"sessionUpdate":"tool_call","toolCallId":"t","title":"Read",
                   "kind":"read","status":"in_progress","locations":[{"path":"a","line":12.0},{"path":"b","line":"12"},{"line":3}]}})",
                   toolCall(Kind::toolCall, {"t", "Read", "read", ACPToolCallStatus::inProgress,
                                             {{"a", 12}, {"b", std::nullopt}}, std::nullopt})},
        UpdateCase{"toolCallWithoutId", R"({"update":{"sessionUpdate":"tool_call","title":"x"}})", std::nullopt},
        UpdateCase{"failedFromStderr", R"({"update":{"sessionUpdate":"tool_call_update","toolCallId":"t","status":"failed",
                   "content":[],"rawOutput":{"message":"","stderr":"boom"}}})",
                   toolCall(Kind::toolCallUpdate, {"t", std::nullopt, std::nullopt, ACPToolCallStatus::failed, {}, "boom"})},
        UpdateCase{"formattedOutputWins", R"({"update":{"sessionUpdate":"tool_call_update","toolCallId":"t","status":"failed",
                   "rawOutput":{"stderr":"e","formatted_output":"f"}}})",
                   toolCall(Kind::toolCallUpdate, {"t", std::nullopt, std::nullopt, ACPToolCallStatus::failed, {}, "f"})},
        UpdateCase{"contentTextsJoined", R"({"update":{"sessionUpdate":"tool_call_update","toolCallId":"t","status":"failed",
                   "content":[{"content":{"text":"a"}},{"type":"x"},{"content":{"text":"b"}}],"rawOutput":"raw"}})",
                   toolCall(Kind::toolCallUpdate, {"t", std::nullopt, std::nullopt, ACPToolCallStatus::failed, {}, "a\nb"})},
        UpdateCase{"capitalFailedHasNoStatus", R"({"update":{"sessionUpdate":"tool_call_update","toolCallId":"t",
                   "status":"FAILED","rawOutput":"raw"}})",
                   toolCall(Kind::toolCallUpdate, {"t", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt})}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown update shows the name the agent sent, so the log tells which one it was. A known kind
// has a fixed label that doesn't depend on its text, here empty.
TEST(ACPMessagesTest, LogLabels) {
  EXPECT_EQ(unknown("x").logLabel(), "unknown(x)");
  EXPECT_EQ(chunk(Kind::agentMessage, {ACPContentBlock::Text{""}}).logLabel(), "message");
}

// An option needs both an id and a name, so "b" is dropped, while a missing kind is read as
// allow_once. A tool call without an id counts as no tool call, but the request itself is still
// parsed.
TEST(ACPMessagesTest, PermissionRequest) {
  auto request = ACPPermissionRequest::parse(json(R"({"toolCall":{"toolCallId":"t"},"options":[
      {"optionId":"a","name":"Allow"},{"optionId":"b"},{"optionId":"c","name":"No","kind":"reject_once"}]})"));
  EXPECT_EQ(request.options, (std::vector<ACPPermissionOption>{{"a", "Allow", "allow_once"}, {"c", "No", "reject_once"}}));
  ASSERT_TRUE(request.toolCall);
  EXPECT_EQ(request.toolCall->toolCallId, "t");
  EXPECT_FALSE(ACPPermissionRequest::parse(json(R"({"toolCall":{"title":"x"}})")).toolCall);

  // Kinds are matched exactly: the empty one and "ALLOW_ALWAYS" both become allowOnce, so a
  // misspelt kind never turns into a lasting permission. The order of the options is kept.
  auto converted = agentPermissionRequest(ACPPermissionRequest::parse(
      json(R"({"options":[{"optionId":"1","name":"a","kind":""},{"optionId":"2","name":"b","kind":"ALLOW_ALWAYS"},
      {"optionId":"3","name":"c","kind":"allow_always"},{"optionId":"4","name":"d","kind":"reject_always"}]})")));
  EXPECT_FALSE(converted.toolActivity);
  std::vector<AgentPermissionKind> kinds;
  for (const auto& option : converted.options) kinds.push_back(option.kind);
  EXPECT_EQ(kinds, (std::vector<AgentPermissionKind>{AgentPermissionKind::allowOnce, AgentPermissionKind::allowOnce,
                                                     AgentPermissionKind::allowAlways, AgentPermissionKind::rejectAlways}));
}

// Without an option id the outcome is "cancelled" and the optionId member is left out, not sent as
// null.
TEST(ACPMessagesTest, PermissionResults) {
  EXPECT_EQ(acp::permissionResult("a"), json(R"({"outcome":{"outcome":"selected","optionId":"a"}})"));
  EXPECT_EQ(acp::permissionResult(std::nullopt), json(R"({"outcome":{"outcome":"cancelled"}})"));
}

// Only the protocol's snake_case spelling is recognised; "endTurn" gives nullopt and is not mapped
// to a default.
TEST(ACPMessagesTest, StopReasons) {
  EXPECT_EQ(acp::stopReason("end_turn"), AgentStopReason::endTurn);
  EXPECT_EQ(acp::stopReason("max_turn_requests"), AgentStopReason::maxTurnRequests);
  EXPECT_EQ(acp::stopReason("endTurn"), std::nullopt);
}

// "HIGH" is chosen over "high-effort" although it comes later in the list, so the first match is
// not simply taken. Once it is removed, the effort may be a whole word within a longer id. The
// name is searched too, which is how "m1" is found through "Low", but "higher" doesn't match high.
TEST(ACPMessagesTest, SessionModeForEffort) {
  std::vector<ACPSessionMode> modes{{"default", "Default", {}}, {"high-effort", "Thinking", {}}, {"HIGH", "Fast", {}}};
  EXPECT_EQ(acp::sessionModeId(ReasoningEffort::high, modes), "HIGH");
  modes.pop_back();
  EXPECT_EQ(acp::sessionModeId(ReasoningEffort::high, modes), "high-effort");
  EXPECT_EQ(acp::sessionModeId(ReasoningEffort::high, {{"higher", "Deep", {}}}), std::nullopt);
  EXPECT_EQ(acp::sessionModeId(ReasoningEffort::low, {{"m1", "Low", {}}}), "m1");
  EXPECT_EQ(acp::sessionModeId(ReasoningEffort::low, {}), std::nullopt);
}

// Case is ignored, and a match counts only if no letter or digit touches it; a hyphen, space or
// comma may. In "higher, high" the first hit fails because of the "er", so the search has to go on
// to the second.
TEST(ACPMessagesTest, WholeWords) {
  EXPECT_TRUE(acp::containsWord("high", "High effort"));
  EXPECT_TRUE(acp::containsWord("high", "reasoning-high"));
  EXPECT_TRUE(acp::containsWord("high", "higher, high"));
  EXPECT_FALSE(acp::containsWord("high", "higher"));
  EXPECT_FALSE(acp::containsWord("high", "high2"));
  EXPECT_FALSE(acp::containsWord("high", "\u00e9high")) << "a letter outside ASCII is still a letter";
}

// An empty kind means that the error has a text for the user but no special classification.
struct ErrorTextCase {
  const char* name;
  ACPTransportError error;
  const char* text;
  std::optional<ACPFailureKind> kind;
};

class ACPTransportErrorTest : public ::testing::TestWithParam<ErrorTextCase> {};

// The classifier takes an exception_ptr, so the typed error is wrapped first; it has to recover
// the type from there.
TEST_P(ACPTransportErrorTest, TextAndClassification) {
  EXPECT_STREQ(GetParam().error.what(), GetParam().text);
  EXPECT_EQ(acpFailureKind(std::make_exception_ptr(GetParam().error)), GetParam().kind);
}

// Exit codes 127 and 126 both count as a missing command but have different texts; any other code,
// such as 1 here, is unclassified. For RPC errors the message alone can decide: code 1 with
// "unknown author" is classified as authentication because it contains "auth", and "AUTH" shows
// the same text in capitals. Byte limits are shown in units of 1024 * 1024, so 40 * 1024 * 1024
// reads as 40 MB.
INSTANTIATE_TEST_SUITE_P(
    Cases, ACPTransportErrorTest,
    ::testing::Values(
        ErrorTextCase{"missing", ACPTransportError::subprocessExited(127),
                      "The agent\u2019s command couldn\u2019t be found \u2014 it may not be installed, or its CLI isn\u2019t on "
                      "Quorvex\u2019s PATH.",
                      ACPFailureKind::agentCommandMissing},
        ErrorTextCase{"notExecutable", ACPTransportError::subprocessExited(126),
                      "The agent\u2019s command isn\u2019t executable. Check its install.", ACPFailureKind::agentCommandMissing},
        ErrorTextCase{"exited", ACPTransportError::subprocessExited(1),
                      "The agent exited before responding (code 1). Check that its launch command is correct.", std::nullopt},
        ErrorTextCase{"auth", ACPTransportError::rpc(-32000, "AUTH required"),
                      "The agent couldn\u2019t authenticate before it could review (AUTH required).",
                      ACPFailureKind::authenticationRequired},
        ErrorTextCase{"author", ACPTransportError::rpc(1, "unknown author"),
                      "The agent couldn\u2019t authenticate before it could review (unknown author).",
                      ACPFailureKind::authenticationRequired},
        ErrorTextCase{"otherRpc", ACPTransportError::rpc(-32603, "boom"), "The agent reported an error (-32603): boom",
                      std::nullopt},
        ErrorTextCase{"timedOut", ACPTransportError::timedOut(180),
                      "The agent stopped responding (no activity for 180s) and was stopped. It may have stalled or lost "
                      "its connection.",
                      std::nullopt},
        ErrorTextCase{"spawn", ACPTransportError::spawnFailed("nope"), "Couldn\u2019t start the agent: nope", std::nullopt},
        ErrorTextCase{"malformed", ACPTransportError::malformedResponse("x"), "The agent sent an unexpected response: x",
                      std::nullopt},
        ErrorTextCase{"notStarted", ACPTransportError::notStarted(), "The agent connection wasn\u2019t started.", std::nullopt},
        ErrorTextCase{"cancelled", ACPTransportError::cancelled(), "The agent review was cancelled.", std::nullopt},
        ErrorTextCase{"didNotStart", ACPTransportError::startTimedOut(60),
                      "The agent did not start: it gave no answer within 60s and was stopped. Check that its command "
                      "runs in a terminal, then try again.",
                      std::nullopt},
        ErrorTextCase{"stoppedReading", ACPTransportError::stoppedReading(40 * 1024 * 1024),
                      "The agent stopped reading what Quorvex sent it (40 MB left unread) and was stopped. Try the "
                      "review again.",
                      std::nullopt},
        ErrorTextCase{"outputLimit", ACPTransportError::outputLimitExceeded(64 * 1024 * 1024),
                      "The agent sent more than 64 MB before Quorvex could read it and was stopped. Try the review "
                      "again, or review a smaller change.",
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The text looks like the exit code for a missing command, but the type decides: an exception that
// isn't an ACPTransportError gives nullopt.
TEST(ACPTransportErrorTest, OtherErrorsAreNotClassified) {
  EXPECT_EQ(acpFailureKind(std::make_exception_ptr(std::runtime_error("127"))), std::nullopt);
}

// Swapping two arguments changes the command line, so the specs must differ. The environment is
// filled in opposite orders from equal copies of a, and the results must still compare equal.
TEST(ExternalAgentLaunchSpecTest, ArgumentOrderMattersEnvironmentOrderDoesNot) {
  ExternalAgentLaunchSpec a{"agent", {"--a", "--b"}, {}, ExternalAgentSessionCleanup::close, true};
  ExternalAgentLaunchSpec b = a;
  std::swap(b.arguments[0], b.arguments[1]);
  EXPECT_NE(a, b);
  ExternalAgentLaunchSpec c = a, d = a;
  c.environment.emplace("X", "1");
  c.environment.emplace("Y", "2");
  d.environment.emplace("Y", "2");
  d.environment.emplace("X", "1");
  EXPECT_EQ(c, d);
}

// Values that are absent stay absent: the missing kind and the missing line of "b" are not
// replaced by defaults. The failure detail is passed on even though the status is inProgress, so
// the conversion itself doesn't filter it by status.
TEST(ACPConversionTest, ToolCallBecomesToolActivity) {
  ACPToolCallActivity acp{"t", "Read", std::nullopt, ACPToolCallStatus::inProgress, {{"a.cpp", 3}, {"b", std::nullopt}}, "x"};
  auto activity = agentToolActivity(acp);
  EXPECT_EQ(activity.id, "t");
  EXPECT_EQ(activity.title, "Read");
  EXPECT_EQ(activity.kind, std::nullopt);
  EXPECT_EQ(activity.status, AgentToolStatus::inProgress);
  EXPECT_EQ(activity.locations, (std::vector<AgentToolLocation>{{"a.cpp", 3}, {"b", std::nullopt}}));
  EXPECT_EQ(activity.failureDetail, "x");
}

}  // namespace
}  // namespace quorvex
