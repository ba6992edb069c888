/*
 * Checks the MCP handshake state machine and the JSON it answers with. handleInitialize returns
 * Accepted, Malformed or Reentry; an accepted call stores the agreed values and waits, and
 * handleInitialized then makes them available through ready(). Two tables cover accepted and
 * malformed params, and the remaining tests cover the order of phases and the exact wording of the
 * answer.
 */
#include "PlatformMCPServer/Protocol/MCPHandshake.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace mcp_handshake_tests {

using V = MCPJSONValue;

const MCPServerInfo kServer{"quorvex", {}, "1.2.3"};

// The text "null" gives a present null value, not an empty optional, so absent params need a test
// of their own.
std::optional<V> params(const char* json) { return V::fromJson(parseJson(json)); }

struct InitializeCase {
  const char* name;
  const char* params;
  // In order: the client info, the agreed version and whether the client offers sampling.
  MCPHandshakeState::Agreed agreed;
};

class AcceptedInitialize : public ::testing::TestWithParam<InitializeCase> {};

TEST_P(AcceptedInitialize, StoresWhatTheClientSentAndTheAgreedVersion) {
  MCPHandshakeState state;
  auto outcome = state.handleInitialize(params(GetParam().params), kServer, MCPServerCapabilities::server());
  auto* accepted = std::get_if<MCPHandshakeState::Accepted>(&outcome);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->result.protocolVersion, GetParam().agreed.protocolVersion);
  // The stored state must hold the same agreed version as the result sent to the client, or the
  // two sides would go on with different ones.
  EXPECT_EQ(state.phase, MCPHandshakeState::Phase(MCPHandshakeState::AwaitingInitializedNotification{GetParam().agreed}));
}

// A supported version is echoed, and any other tested here gets 2025-11-25. A missing or
// non-string client name becomes "unknown" without failing the handshake. Sampling counts by the
// presence of its key, so null and false both give true, but capabilities that are an array give
// false.
INSTANTIATE_TEST_SUITE_P(
    Params, AcceptedInitialize,
    ::testing::Values(
        InitializeCase{"SupportedVersion",
                       R"({"protocolVersion":"2025-03-26","clientInfo":{"name":"c","version":"1"},"capabilities":{}})",
                       {{"c", {}, "1"}, {"2025-03-26"}, {false}}},
        InitializeCase{"EveryReleasedVersionIsSpoken2025_06_18", R"({"protocolVersion":"2025-06-18"})",
                       {{"unknown"}, {"2025-06-18"}, {false}}},
        InitializeCase{"EveryReleasedVersionIsSpoken2025_11_25", R"({"protocolVersion":"2025-11-25"})",
                       {{"unknown"}, {"2025-11-25"}, {false}}},
        InitializeCase{"PrereleaseVersionGetsLatest", R"({"protocolVersion":"2024-10-07"})",
                       {{"unknown"}, {"2025-11-25"}, {false}}},
        InitializeCase{"UnknownVersionGetsLatest",
                       R"({"protocolVersion":"1999-01-01","clientInfo":{"name":"c","title":"C"}})",
                       {{"c", "C", {}}, {"2025-11-25"}, {false}}},
        InitializeCase{"NoClientInfo", R"({"protocolVersion":"2024-11-05"})", {{"unknown"}, {"2024-11-05"}, {false}}},
        InitializeCase{"OddClientInfo", R"({"protocolVersion":"2024-11-05","clientInfo":{"name":3,"version":true}})",
                       {{"unknown"}, {"2024-11-05"}, {false}}},
        InitializeCase{"NullSamplingCounts", R"({"protocolVersion":"2024-11-05","capabilities":{"sampling":null}})",
                       {{"unknown"}, {"2024-11-05"}, {true}}},
        InitializeCase{"FalseSamplingCounts", R"({"protocolVersion":"2024-11-05","capabilities":{"sampling":false}})",
                       {{"unknown"}, {"2024-11-05"}, {true}}},
        InitializeCase{"CapabilitiesNotAnObject", R"({"protocolVersion":"2024-11-05","capabilities":["sampling"]})",
                       {{"unknown"}, {"2024-11-05"}, {false}}}),
    [](const auto& info) { return std::string(info.param.name); });

class MalformedInitialize : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedInitialize, IsRefusedAndALaterValidOneIsAccepted) {
  MCPHandshakeState state;
  auto outcome = state.handleInitialize(params(GetParam()), kServer, MCPServerCapabilities::server());
  auto* malformed = std::get_if<MCPHandshakeState::Malformed>(&outcome);
  ASSERT_NE(malformed, nullptr);
  EXPECT_EQ(malformed->error, (MCPRPCError{-32602, "initialize params malformed", {}}));
  // A refusal must leave the state untouched, since the retry below would otherwise be taken for a
  // re-entry.
  EXPECT_EQ(state, MCPHandshakeState{});
  auto retry = state.handleInitialize(params(R"({"protocolVersion":"2024-11-05"})"), kServer, {});
  EXPECT_TRUE(std::holds_alternative<MCPHandshakeState::Accepted>(retry));
}

// The cases are a missing version, a version that is a number, and params that are not an object.
INSTANTIATE_TEST_SUITE_P(Params, MalformedInitialize,
                         ::testing::Values(R"({"clientInfo":{"name":"c"}})", R"({"protocolVersion":20250326})", "7",
                                           "null"));

TEST(MCPHandshake, AbsentParamsAreMalformed) {
  MCPHandshakeState state;
  EXPECT_TRUE(std::holds_alternative<MCPHandshakeState::Malformed>(state.handleInitialize({}, kServer, {})));
}

TEST(MCPHandshake, PhasesMoveOnlyForward) {
  MCPHandshakeState state;
  // Without an accepted initialize there is nothing to complete, so the notification changes
  // nothing.
  state.handleInitialized();
  EXPECT_EQ(state, MCPHandshakeState{});
  ASSERT_TRUE(std::holds_alternative<MCPHandshakeState::Accepted>(
      state.handleInitialize(params(R"({"protocolVersion":"2024-11-05","clientInfo":{"name":"first"}})"), kServer, {})));
  // Accepting initialize is not enough: ready() stays null until the notification arrives.
  EXPECT_EQ(state.ready(), nullptr);
  // The second client must not replace the first, which the name and version checks after the
  // notification confirm.
  auto again = state.handleInitialize(params(R"({"protocolVersion":"2025-03-26","clientInfo":{"name":"second"}})"),
                                      kServer, {});
  EXPECT_TRUE(std::holds_alternative<MCPHandshakeState::Reentry>(again));
  state.handleInitialized();
  ASSERT_NE(state.ready(), nullptr);
  EXPECT_EQ(state.ready()->client.name, "first");
  EXPECT_EQ(state.ready()->protocolVersion.rawValue, "2024-11-05");
  const auto ready = state;
  // A repeated notification has no effect once the state is ready.
  state.handleInitialized();
  EXPECT_EQ(state, ready);
  EXPECT_TRUE(std::holds_alternative<MCPHandshakeState::Reentry>(state.handleInitialize(
      params(R"({"protocolVersion":"2024-11-05"})"), kServer, {})));
}

TEST(MCPHandshake, AnswerOfThisServer) {
  MCPHandshakeState state;
  auto outcome = state.handleInitialize(params(R"({"protocolVersion":"2025-11-25"})"), kServer,
                                        MCPServerCapabilities::server());
  auto json = std::get<MCPHandshakeState::Accepted>(outcome).result.jsonValue();
  const auto& instructions = *json.member("instructions")->stringValue();
  // This is a copy, so erasing the long text from it leaves the instructions reference into json
  // valid.
  V::Object rest = *json.objectValue();
  rest.erase("instructions");
  // The server's title is unset and therefore missing from serverInfo.
  EXPECT_EQ(MCPCodec::serialize(V::object(rest)),
            R"({"capabilities":{"resources":{"subscribe":true},"tools":{}},"protocolVersion":"2025-11-25",)"
            R"("serverInfo":{"name":"quorvex","version":"1.2.3"}})");
  const std::string head = "Quorvex MCP lets you review code through Quorvex. First call quorvex.repo.list";
  EXPECT_EQ(instructions.substr(0, head.size()), head);
  const auto end = instructions.find("through MCP.");
  ASSERT_NE(end, std::string::npos);
  // Pins the length of the text in bytes up to this phrase without repeating it all. Any edit that
  // changes the length needs a new number here.
  EXPECT_EQ(end + std::string("through MCP.").size(), 1294U);
  // find returns the first match, so this also shows that the phrase does not occur earlier in the
  // text.
  EXPECT_EQ(instructions.substr(end), "through MCP. Full reference: https://quorvex.app/docs/mcp-clients.");
  EXPECT_EQ(instructions.find('\n'), std::string::npos);
}

TEST(MCPHandshake, CapabilityAndInfoForms) {
  EXPECT_EQ(MCPCodec::serialize(MCPServerCapabilities{}.jsonValue()), "{}");
  // A capability that is set but has no options is written as an empty object, while an unset one
  // is left out.
  EXPECT_EQ(MCPCodec::serialize(MCPServerCapabilities{{MCPServerCapabilities::ToolsCapability{}}, {}, {}}.jsonValue()),
            R"({"tools":{}})");
  EXPECT_EQ(MCPCodec::serialize(MCPServerInfo{"n", "T", "v"}.jsonValue()), R"({"name":"n","title":"T","version":"v"})");
}

}  // namespace
}  // namespace quorvex
