/*
 * Pins down the value behaviour of the chat and provider types: which raw strings they accept, how
 * some of them are written as JSON, and which differences make two values unequal. Requests,
 * messages, chunks and errors are compared by content, and where hashes are checked they must
 * agree for equal values, as unordered containers require. Everything happens in memory, without a
 * provider.
 */
#include "ProviderKit/ChatTypes.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ProviderKit/ProviderError.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvex {
namespace chat_types_tests {

// The raw values are spelled like the enum cases, so "toolCalls" is accepted while "tool_calls"
// and "end_turn" give no value. Such spellings have to be mapped before they reach this function.
TEST(ChatRawValues, FinishReasonIsBuiltOnlyFromItsExactRawValues) {
  EXPECT_EQ(finishReasonFromRawValue("toolCalls"), FinishReason::toolCalls);
  EXPECT_EQ(finishReasonFromRawValue("contentFilter"), FinishReason::contentFilter);
  EXPECT_EQ(finishReasonFromRawValue("Stop"), std::nullopt);
  EXPECT_EQ(finishReasonFromRawValue("end_turn"), std::nullopt);
  EXPECT_EQ(finishReasonFromRawValue(""), std::nullopt);
  EXPECT_EQ(finishReasonFromRawValue("tool_calls"), std::nullopt);
  EXPECT_EQ(chatRoleFromRawValue("tool"), ChatRole::tool);
  EXPECT_EQ(chatRoleFromRawValue("developer"), std::nullopt);
}

TEST(ChatRawValues, ChatRoleAndProviderIDCodeAsBareStrings) {
  EXPECT_EQ(encodeJsonText(ChatRole::assistant), "\"assistant\"");
  EXPECT_EQ(decodeJsonText<ChatRole>("\"system\""), ChatRole::system);
  // Decoding throws for an unknown role, whereas chatRoleFromRawValue answers the same text with
  // an empty optional.
  EXPECT_THROW((void)decodeJsonText<ChatRole>("\"developer\""), JsonError);
  EXPECT_EQ(encodeJsonText(ProviderID("openai-compatible.x")), "\"openai-compatible.x\"");
  EXPECT_EQ(decodeJsonText<ProviderID>("\"openai\""), ProviderID("openai"));
}

// Builds a new value at each call, so comparing two results tests their contents. The message at
// index 1 carries the tool call that the inequality test removes.
ChatRequest sampleRequest() {
  return ChatRequest{.model = "gpt-5",
                     .messages = {ChatMessage{.role = ChatRole::system, .content = "be brief"},
                                  ChatMessage{.role = ChatRole::assistant,
                                              .content = "",
                                              .toolCalls = std::vector<ToolCall>{{"c1", "grep", "{}"}}}},
                     .temperature = 0.2,
                     .maxTokens = 1000,
                     .metadata = {.requestId = "r-1", .maxRetries = 2}};
}

TEST(ChatValues, RequestsDifferingInPolicyOrRequestIdAreUnequal) {
  const ChatRequest base = sampleRequest();
  EXPECT_EQ(base, sampleRequest());
  EXPECT_EQ(std::hash<ChatRequest>{}(base), std::hash<ChatRequest>{}(sampleRequest()));

  ChatRequest disabled = base;
  // The sample leaves this field at its default, so the check also requires that the default is
  // not disabled.
  disabled.promptCachingPolicy = PromptCachingPolicy::disabled;
  EXPECT_NE(base, disabled);

  ChatRequest otherId = base;
  otherId.metadata.requestId = "r-2";
  EXPECT_NE(base, otherId);

  ChatRequest noTools = base;
  noTools.messages[1].toolCalls.reset();
  EXPECT_NE(base, noTools);
}

// Both texts read "café": the first has the single code point U+00E9 and takes 5 bytes, the second
// has e plus the combining accent U+0301 and takes 6. Comparing bytes would call them different,
// and hashing bytes would break the rule that equal values hash equally.
TEST(ChatValues, TextComparesByCanonicalEquivalence) {
  ChatMessage composed{.role = ChatRole::user, .content = "caf\xC3\xA9"};
  ChatMessage decomposed{.role = ChatRole::user, .content = "cafe\xCC\x81"};
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<ChatMessage>{}(composed), std::hash<ChatMessage>{}(decomposed));
  EXPECT_EQ(ChatChunk::text("caf\xC3\xA9"), ChatChunk::text("cafe\xCC\x81"));
}

TEST(ChatValues, ChunksCompareByKindAndPayload) {
  EXPECT_EQ(ChatChunk::text(""), ChatChunk::text(""));
  EXPECT_NE(ChatChunk::text("x"), ChatChunk::thinking("x"));
  // Both payloads are empty strings, so only the kind can tell these chunks apart.
  EXPECT_NE(ChatChunk::text(""), ChatChunk::thinking(""));
  EXPECT_EQ(ChatChunk::finish(FinishReason::stop).finishReason(), FinishReason::stop);
  EXPECT_NE(ChatChunk::finish(FinishReason::stop), ChatChunk::finish(FinishReason::length));

  const ToolCallChunk call{.index = 1, .id = "c", .name = std::nullopt, .argumentsDelta = "{"};
  ToolCallChunk named = call;
  named.name = "grep";
  EXPECT_NE(ChatChunk::toolCall(call), ChatChunk::toolCall(named));
  EXPECT_EQ(ChatChunk::toolCall(call).toolCall(), call);

  TokenUsage usage{.promptTokens = 1, .completionTokens = 2, .totalTokens = 3};
  TokenUsage cached = usage;
  // A count reported as zero is not the same as a count that was not reported.
  cached.cachedPromptTokens = 0;
  EXPECT_NE(ChatChunk::usage(usage), ChatChunk::usage(cached));
  // An accessor must match the chunk's kind; asking a usage chunk for its text fragment throws
  // instead of returning an empty string.
  EXPECT_THROW((void)ChatChunk::usage(usage).fragment(), std::bad_variant_access);
}

TEST(ProviderErrorValues, EqualityFollowsCaseAndPayloads) {
  // A missing message and an empty one are different payloads.
  EXPECT_NE(ProviderError::serverError(500), ProviderError::serverError(500, ""));
  EXPECT_EQ(ProviderError::serverError(500, "x"), ProviderError::serverError(500, "x"));
  EXPECT_NE(ProviderError::serverError(500), ProviderError::serverError(502));
  EXPECT_EQ(ProviderError::rateLimited(), ProviderError::rateLimited(std::nullopt, std::nullopt));
  EXPECT_NE(ProviderError::rateLimited(20), ProviderError::rateLimited());

  ProviderRateLimitDetails details;
  details.limit = 10;
  details.isFreeTier = true;
  ProviderRateLimitDetails other = details;
  // The flag is set to false, not cleared, so the comparison must look at its value and not just
  // at its presence.
  other.isFreeTier = false;
  EXPECT_EQ(ProviderError::rateLimited(1.5, details), ProviderError::rateLimited(1.5, details));
  EXPECT_NE(ProviderError::rateLimited(1.5, details), ProviderError::rateLimited(1.5, other));
  EXPECT_NE(ProviderError::rateLimited(1.5, details), ProviderError::rateLimited(1.5));

  // The payload text is the same, so the case has to take part in the comparison.
  EXPECT_NE(ProviderError::network("x"), ProviderError::invalidResponse("x"));
  EXPECT_EQ(ProviderError::cancelled(), ProviderError::cancelled());
  EXPECT_NE(ProviderError::cancelled(), ProviderError::unauthorized());
  EXPECT_EQ(ProviderError::modelNotFound("gpt-9").message(), "gpt-9");
  EXPECT_EQ(ProviderError::serverError(503).statusCode(), 503);
  // The text of what() names the case, labels its payloads and quotes strings; a case without
  // payload is its bare name.
  EXPECT_STREQ(ProviderError::serverError(502, "bad").what(), "serverError(statusCode: 502, message: \"bad\")");
  EXPECT_STREQ(ProviderError::missingAPIKey().what(), "missingAPIKey");
}

}  // namespace
}  // namespace quorvex
