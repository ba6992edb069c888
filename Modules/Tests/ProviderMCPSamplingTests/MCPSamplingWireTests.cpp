/*
 * Fixes the JSON form of sampling calls and results. Calls are encoded and compared as exact text,
 * while results are decoded from literal JSON through a table in which an absent expectation means
 * that decoding must throw JsonError. A last test checks that connection ids compare and hash by
 * their UUID.
 */
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include "ProviderMCPSampling/SamplingProvider.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace mcp_sampling_wire_tests {

using Role = MCPSamplingMessage::Role;

TEST(MCPSamplingWire, CallBecomesTheRequestParamsWithOptionalMembersOnlyWhenSet) {
  const MCPSamplingCall call{.messages = {{Role::user, "diff"}, {Role::assistant, "ok"}},
                             .systemPrompt = "Review.",
                             .maxTokens = 4096,
                             .temperature = 0.5};
  // Comparing text rather than parsed JSON also pins the order of the members, so reordering them
  // in the encoder fails here.
  EXPECT_EQ(encodeJsonText(call),
            R"({"messages":[{"role":"user","content":{"type":"text","text":"diff"}},)"
            R"({"role":"assistant","content":{"type":"text","text":"ok"}}],)"
            R"("systemPrompt":"Review.","maxTokens":4096,"temperature":0.5})");
  // Unset optional members leave no key at all, not a null, while an empty message list is still
  // written.
  EXPECT_EQ(encodeJsonText(MCPSamplingCall{.messages = {}}), R"({"messages":[]})");
  EXPECT_EQ(decodeJson<MCPSamplingCall>(encodeJson(call)), call);
}

// A bare call may omit maxTokens, as the test above shows, but one built from a chat request gets
// 4096 when the request sets none. The system prompt and temperature stay absent.
TEST(MCPSamplingWire, ProviderCallsAlwaysCarryMaxTokens) {
  const MCPSamplingCall call = SamplingProvider::samplingMessages(ChatRequest{.model = "m"});
  EXPECT_EQ(encodeJsonText(call), R"({"messages":[],"maxTokens":4096})");
}

struct ResultCase {
  const char* name;
  const char* json;
  std::optional<MCPSamplingResult> expected;  // nullopt: not a sampling result
};

class SamplingResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(SamplingResults, ReadsTheResultObject) {
  const auto& c = GetParam();
  if (c.expected) {
    EXPECT_EQ(decodeJsonText<MCPSamplingResult>(c.json), *c.expected);
  } else {
    EXPECT_THROW((void)decodeJsonText<MCPSamplingResult>(c.json), JsonError);
  }
}

// Content may be a plain string or an object. An object without a text member is still a valid
// result with empty text, whereas a number or a missing content is an error. The extra "model"
// member in the first row is ignored, and a null stopReason reads the same as a missing one.
INSTANTIATE_TEST_SUITE_P(
    Table, SamplingResults,
    ::testing::Values(
        ResultCase{"TextContent",
                   R"({"role":"assistant","content":{"type":"text","text":"hi"},"model":"x","stopReason":"endTurn"})",
                   MCPSamplingResult{Role::assistant, "hi", "endTurn"}},
        ResultCase{"PlainStringContent", R"({"role":"user","content":"hi"})", MCPSamplingResult{Role::user, "hi", {}}},
        ResultCase{"ContentWithoutText", R"({"role":"assistant","content":{"type":"image","data":"…"}})",
                   MCPSamplingResult{Role::assistant, "", {}}},
        ResultCase{"NullStopReasonIsAbsent", R"({"role":"assistant","content":"x","stopReason":null})",
                   MCPSamplingResult{Role::assistant, "x", {}}},
        ResultCase{"MissingRole", R"({"content":"hi"})", std::nullopt},
        ResultCase{"UnknownRole", R"({"role":"system","content":"hi"})", std::nullopt},
        ResultCase{"MissingContent", R"({"role":"assistant"})", std::nullopt},
        ResultCase{"NumericContent", R"({"role":"assistant","content":3})", std::nullopt},
        ResultCase{"NotAnObject", R"(["assistant"])", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Equal ids must give equal hashes, or lookups in unordered containers would miss them.
TEST(MCPConnectionIDValue, ComparesAndHashesByItsUuid) {
  const Uuid uuid = Uuid::random();
  EXPECT_EQ(MCPConnectionID(uuid), MCPConnectionID(uuid));
  EXPECT_NE(MCPConnectionID(uuid), MCPConnectionID(Uuid::random()));
  EXPECT_EQ(std::hash<MCPConnectionID>{}(MCPConnectionID(uuid)), std::hash<MCPConnectionID>{}(MCPConnectionID(uuid)));
}

}  // namespace
}  // namespace quorvex
