/*
 * Pins how a model id and an optional provider id resolve to a vendor, and how that vendor,
 * together with allow and deny lists of ids, decides whether tools and reasoning effort are
 * supported. The larger checks are tables: a struct row holds the input and the expected value,
 * one TEST_P body feeds the row to the function under test, and a generator turns the row into a
 * test name. Separate tests cover the vendor rules on their own, the consistency of the lists, the
 * order of the catalog, and a descriptor whose own model entries override the general rules.
 */
#include "ProviderKit/VendorCatalog.h"

#include "ProviderKit/ProviderDescriptor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvex {
namespace vendor_catalog_tests {

// GoogleTest accepts only letters, digits and underscores in parameterised test names, so each
// other byte is replaced one for one: "openai/o1-pro" becomes "openai_o1_pro". Two texts that
// differ only in punctuation end up the same, and names must be unique within a suite.
std::string safeName(std::string text) {
  for (char& c : text) {
    // The cast is needed because std::isalnum is undefined for negative values other than EOF,
    // which a signed char gives for bytes above 0x7F.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return text;
}

// The views refer to string literals in the table, which live for the whole run. GoogleTest keeps
// the rows until the tests execute, so a view of a temporary std::string would dangle. A missing
// providerId and an empty one are separate inputs, and the table has rows for both.
struct ResolveCase {
  const char* name;
  std::optional<std::string_view> providerId;
  std::string_view model;
  std::string_view vendor;
};

class VendorResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(VendorResolution, ResolvesTheVendor) {
  const auto& c = GetParam();
  // The expected side is built from the raw text, so a row with "unknown" passes only if the
  // resolver's fallback equals VendorID("unknown").
  EXPECT_EQ(VendorResolver::resolve(c.providerId, c.model), VendorID(std::string(c.vendor)));
}

// A provider's own prefix goes first, in any case: "OpenRouter/auto" at "OpenRouter" leaves
// "auto", which matches nothing. What stands before a remaining slash is the organisation, and an
// unrecognised one ends the search: "foo/gpt-4" is unknown although "gpt-4" alone gives openai. In
// the last row the literal is split after \x81 because a hex escape takes all following hex digits
// and would swallow the 4; the row before it needs no split, as g is not a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, VendorResolution,
    ::testing::Values(
        ResolveCase{"OwnPrefixStripped", "openai", "openai/gpt-4o", "openai"},
        ResolveCase{"AggregatorOrganisation", "openrouter", "openai/gpt-4o", "openai"},
        ResolveCase{"AggregatorPrefixAnyCase", "OpenRouter", "OpenRouter/auto", "unknown"},
        ResolveCase{"AggregatorPrefixThenOrganisation", "openrouter", "openrouter/openai/gpt-4o", "openai"},
        ResolveCase{"OtherProviderKeepsOrganisation", "groq", "openai/gpt-oss-120b", "openai"},
        ResolveCase{"EmptyProviderId", "", "gpt-4", "openai"},
        ResolveCase{"XAIOrganisation", std::nullopt, "x-ai/grok-4", "xai"},
        ResolveCase{"XAIPrefix", std::nullopt, "grok-4", "xai"},
        ResolveCase{"MetaOrganisation", std::nullopt, "meta-llama/llama-3.3-70b-instruct", "meta"},
        ResolveCase{"MetaPrefix", std::nullopt, "llama-3", "meta"},
        ResolveCase{"BareO3", std::nullopt, "o3", "openai"},
        ResolveCase{"O3Prefix", std::nullopt, "o3-mini", "openai"},
        ResolveCase{"O5Unknown", std::nullopt, "o5", "unknown"},
        ResolveCase{"UnknownOrganisationNoPrefixMatch", std::nullopt, "foo/gpt-4", "unknown"},
        ResolveCase{"TildeAliasUnknown", std::nullopt, "~openai/gpt-latest", "unknown"},
        ResolveCase{"Lowercased", std::nullopt, "GPT-4o", "openai"},
        ResolveCase{"ChatGPT", std::nullopt, "chatgpt-4o-latest", "openai"},
        ResolveCase{"Codex", std::nullopt, "codex-mini-latest", "openai"},
        ResolveCase{"Claude", "anthropic", "claude-3-opus", "anthropic"},
        ResolveCase{"Qwen", std::nullopt, "qwen3-coder", "qwen"},
        ResolveCase{"Gemini", std::nullopt, "gemini-2.5-pro", "google"},
        ResolveCase{"MistralOrganisation", std::nullopt, "mistralai/mixtral-8x22b-instruct", "mistral"},
        ResolveCase{"Codestral", std::nullopt, "codestral-latest", "mistral"},
        ResolveCase{"DeepSeek", std::nullopt, "deepseek-chat", "deepseek"},
        ResolveCase{"DeepSeekWithoutDash", std::nullopt, "deepseek", "unknown"},
        // A combining mark on the slash makes it another character: no organisation, no prefix.
        ResolveCase{"SlashWithCombiningMark", "openai", "openai/\xCC\x81gpt-4o", "unknown"},
        ResolveCase{"PrefixWithCombiningMark", std::nullopt, "gpt-\xCC\x81" "4o", "unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both capability suites use this row type. It has no name field, so the test name comes from the
// model and provider, and a pair may appear only once per suite.
struct CapabilityCase {
  std::string_view model;
  std::optional<std::string_view> providerId;
  bool expected;
};

// Row {"o3", "openai"} is named "o3_at_openai", and a row without a provider ends in "_at_none".
std::string capabilityName(const ::testing::TestParamInfo<CapabilityCase>& info) {
  return safeName(std::string(info.param.model) + "_at_" + std::string(info.param.providerId.value_or("none")));
}

class ToolSupport : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(ToolSupport, FollowsListsThenVendorRule) {
  const auto& c = GetParam();
  EXPECT_EQ(VendorCapabilities::supportsTools(c.model, c.providerId), c.expected);
}

// List entries are tied to the exact id: "openai/o3" is allowed, while bare "o3" at "openai"
// misses that entry and is refused by the o-series rule. "~openai/gpt-latest" resolves to the
// unknown vendor in the table above, which the vendor rule refuses, so its true has to come from a
// list. The upper-case row shows that case makes no difference.
INSTANTIATE_TEST_SUITE_P(Table, ToolSupport,
                         ::testing::Values(CapabilityCase{"openai/o1-pro", std::nullopt, false},  // deny list
                                           CapabilityCase{"openai/o3", std::nullopt, true},        // allow list
                                           CapabilityCase{"o3", "openai", false},                  // o-series
                                           CapabilityCase{"o3-mini", "openai", false},
                                           CapabilityCase{"openai/o3-mini-2099", std::nullopt, false},
                                           CapabilityCase{"gpt-4o", "openai", true},
                                           CapabilityCase{"x-ai/grok-4", std::nullopt, true},
                                           CapabilityCase{"some-model", std::nullopt, false},
                                           CapabilityCase{"foo/bar", "openrouter", false},
                                           CapabilityCase{"OPENAI/GPT-4O", std::nullopt, true},
                                           CapabilityCase{"~openai/gpt-latest", std::nullopt, true},
                                           CapabilityCase{"openai/gpt-5-chat", std::nullopt, false},
                                           CapabilityCase{"perplexity/sonar", std::nullopt, false}),
                         capabilityName);

class ReasoningEffortSupport : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(ReasoningEffortSupport, FollowsListsThenVendorRule) {
  const auto& c = GetParam();
  EXPECT_EQ(VendorCapabilities::supportsReasoningEffort(c.model, c.providerId), c.expected);
}

// The spelling of the id can flip the answer: "anthropic/claude-sonnet-4" is true, but bare
// "claude-sonnet-4" at "anthropic" falls to the vendor rule and is false. "x-ai/grok-4" and
// "x-ai/grok-4.3" differ as well, so a decision for one id must not spread to longer ids that
// begin with it.
INSTANTIATE_TEST_SUITE_P(Table, ReasoningEffortSupport,
                         ::testing::Values(CapabilityCase{"openai/gpt-4o", std::nullopt, false},  // deny list
                                           CapabilityCase{"gpt-5.1", "openai", true},
                                           CapabilityCase{"openai/gpt-5-chat", std::nullopt, false},
                                           CapabilityCase{"openai/gpt-5.9-new", std::nullopt, true},
                                           CapabilityCase{"claude-sonnet-4", "anthropic", false},
                                           CapabilityCase{"anthropic/claude-sonnet-4", std::nullopt, true},
                                           CapabilityCase{"o4-mini", "openai", true},
                                           CapabilityCase{"o1", "openai", true},
                                           CapabilityCase{"gpt-4.1", "openai", false},
                                           CapabilityCase{"x-ai/grok-4", std::nullopt, false},
                                           CapabilityCase{"x-ai/grok-4.3", std::nullopt, true}),
                         capabilityName);

// The organisation is ignored here even when it is unknown, so "foo/o3" counts, unlike in vendor
// resolution. The series name must start the model name and be followed by a dash or the end:
// "o4-mini" matches, "o1pro" and "gpt-o1" do not.
TEST(VendorCapabilities, ReasoningSeriesIgnoresCaseAndOrganisation) {
  EXPECT_TRUE(VendorCapabilities::isOpenAIReasoningSeries("o1"));
  EXPECT_TRUE(VendorCapabilities::isOpenAIReasoningSeries("O3"));
  EXPECT_TRUE(VendorCapabilities::isOpenAIReasoningSeries("openai/o4-mini"));
  EXPECT_TRUE(VendorCapabilities::isOpenAIReasoningSeries("foo/o3"));
  EXPECT_FALSE(VendorCapabilities::isOpenAIReasoningSeries("o1pro"));
  EXPECT_FALSE(VendorCapabilities::isOpenAIReasoningSeries("o5"));
  EXPECT_FALSE(VendorCapabilities::isOpenAIReasoningSeries("gpt-o1"));
}

// Passing the vendor directly skips resolution, so one model can give two answers: "o3" is refused
// for openai but accepted for google, which shows that the o-series exception belongs to openai. A
// well-formed vendor id without a rule, such as "moonshot", is treated like the unknown vendor.
TEST(VendorCapabilities, VendorRulesAlone) {
  EXPECT_TRUE(VendorCapabilities::vendorSupportsTools("anything", VendorCatalog::deepseek()));
  EXPECT_FALSE(VendorCapabilities::vendorSupportsTools("anything", VendorID::unknown()));
  EXPECT_FALSE(VendorCapabilities::vendorSupportsTools("anything", VendorID("moonshot")));
  EXPECT_FALSE(VendorCapabilities::vendorSupportsTools("o3", VendorCatalog::openai()));
  EXPECT_TRUE(VendorCapabilities::vendorSupportsTools("o3", VendorCatalog::google()));
  EXPECT_FALSE(VendorCapabilities::vendorSupportsReasoningEffort("gpt-5", VendorCatalog::anthropic()));
  EXPECT_TRUE(VendorCapabilities::vendorSupportsReasoningEffort("GPT-5-mini", VendorCatalog::openai()));
}

// An id in both lists of a pair would make the answer depend on which list is consulted first.
// Lower-case entries matter because ids are expected to match in any case, as "OPENAI/GPT-4O" does
// above.
TEST(VendorCapabilities, PairedListsAreDisjointAndLowerCase) {
  auto check = [](std::span<const std::string_view> allow, std::span<const std::string_view> deny) {
    const std::set<std::string_view> allowed(allow.begin(), allow.end());
    // The set collapses repeated ids, so equal sizes prove that the allow list has no duplicates.
    EXPECT_EQ(allowed.size(), allow.size()) << "duplicate id";
    for (std::string_view id : deny) EXPECT_FALSE(allowed.contains(id)) << id;
    for (auto list : {allow, deny}) {
      for (std::string_view id : list) {
        EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << id;
      }
    }
  };
  check(VendorCapabilities::toolsAllowList(), VendorCapabilities::toolsDenyList());
  check(VendorCapabilities::reasoningEffortAllowList(), VendorCapabilities::reasoningEffortDenyList());
}

// Comparing whole vectors pins the order as well as the members, so adding or moving a vendor
// means changing this list too.
TEST(VendorCatalog, NamesTheEightVendorsInOrder) {
  std::vector<std::string> names;
  for (const auto& v : VendorCatalog::all()) names.push_back(v.rawValue);
  EXPECT_EQ(names, (std::vector<std::string>{"openai", "anthropic", "xai", "qwen", "google", "mistral", "meta",
                                             "deepseek"}));
}

TEST(ProviderDescriptorTools, ListedModelDecidesElseTheRulesWithTheDescriptorsId) {
  // The two "gpt-4o" entries disagree about tools, so the result reveals which one is used. The
  // "o3" entry contradicts what the rules give for "o3" at "openai", so a true there can only come
  // from the entry.
  const ProviderDescriptor descriptor{
      .id = ProviderID("openai"),
      .displayName = "OpenAI",
      .keychainAccount = "openai",
      .models = {ModelInfo{.id = "gpt-4o", .displayName = "GPT-4o", .supportsTools = false},
                 ModelInfo{.id = "gpt-4o", .displayName = "again", .supportsTools = true},
                 ModelInfo{.id = "o3", .displayName = "o3", .supportsTools = true}},
  };
  EXPECT_FALSE(descriptor.supportsTools("gpt-4o"));  // the first listed entry wins over the vendor rule
  EXPECT_TRUE(descriptor.supportsTools("o3"));       // listed, although the o-series rule refuses it
  EXPECT_TRUE(descriptor.supportsTools("gpt-4.1"));  // not listed: vendor rule at provider "openai"
  // The entry for "o3" does not cover "o3-mini", because entries match on the whole id; the
  // o-series rule then refuses it.
  EXPECT_FALSE(descriptor.supportsTools("o3-mini"));
}

}  // namespace
}  // namespace quorvex
