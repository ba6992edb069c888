/*
 * Answers whether a model may be offered tools and whether a reasoning effort may be sent with its
 * requests. Four constant id arrays hold the data: the public accessors expose them as spans, and
 * hash sets built from them serve the lookups. A question goes to the allow set, then to the deny
 * set, and reaches the vendor rules only when both miss, after VendorResolver has turned provider
 * and model into a vendor. For tools, a matching model entry in a provider descriptor overrides
 * all of this. The sets are only read once built, so no call depends on an earlier one.
 */
#include "ProviderKit/VendorCatalog.h"

#include "PlatformFoundation/ValueHashing.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ProviderKit/VendorText.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

namespace quorvex {

namespace {

// Aggregator model ids, all lower case; looked up exactly as passed. No id is in both lists of a pair.
constexpr std::array<std::string_view, 257> kToolsAllowList{
    "ai21/jamba-large-1.7", "amazon/nova-2-lite-v1", "amazon/nova-lite-v1", "amazon/nova-micro-v1",
    "amazon/nova-premier-v1", "amazon/nova-pro-v1", "anthropic/claude-3-haiku", "anthropic/claude-3.5-haiku",
    "anthropic/claude-haiku-4.5", "anthropic/claude-opus-4", "anthropic/claude-opus-4.1", "anthropic/claude-opus-4.5",
    "anthropic/claude-opus-4.6", "anthropic/claude-opus-4.6-fast", "anthropic/claude-opus-4.7",
    "anthropic/claude-opus-4.7-fast", "anthropic/claude-opus-4.8", "anthropic/claude-opus-4.8-fast",
    "anthropic/claude-sonnet-4", "anthropic/claude-sonnet-4.5", "anthropic/claude-sonnet-4.6",
    "arcee-ai/trinity-large-thinking", "arcee-ai/trinity-mini", "arcee-ai/virtuoso-large",
    "baidu/ernie-4.5-vl-28b-a3b", "bytedance-seed/seed-1.6", "bytedance-seed/seed-1.6-flash",
    "bytedance-seed/seed-2.0-lite", "bytedance-seed/seed-2.0-mini", "cohere/command-r-08-2024",
    "cohere/command-r-plus-08-2024", "deepseek/deepseek-chat", "deepseek/deepseek-chat-v3-0324",
    "deepseek/deepseek-chat-v3.1", "deepseek/deepseek-r1", "deepseek/deepseek-r1-0528",
    "deepseek/deepseek-v3.1-terminus", "deepseek/deepseek-v3.2", "deepseek/deepseek-v3.2-exp",
    "deepseek/deepseek-v4-flash", "deepseek/deepseek-v4-pro", "essentialai/rnj-1-instruct", "google/gemini-2.5-flash",
    "google/gemini-2.5-flash-lite", "google/gemini-2.5-flash-lite-preview-09-2025", "google/gemini-2.5-pro",
    "google/gemini-2.5-pro-preview", "google/gemini-2.5-pro-preview-05-06", "google/gemini-3-flash-preview",
    "google/gemini-3.1-flash-lite", "google/gemini-3.1-flash-lite-preview", "google/gemini-3.1-pro-preview",
    "google/gemini-3.1-pro-preview-customtools", "google/gemini-3.5-flash", "google/gemma-3-12b-it",
    "google/gemma-3-27b-it", "google/gemma-4-26b-a4b-it", "google/gemma-4-26b-a4b-it:free", "google/gemma-4-31b-it",
    "google/gemma-4-31b-it:free", "ibm-granite/granite-4.1-8b", "inception/mercury-2", "inclusionai/ling-2.6-1t",
    "inclusionai/ling-2.6-flash", "inclusionai/ring-2.6-1t", "kwaipilot/kat-coder-pro-v2",
    "meta-llama/llama-3.1-70b-instruct", "meta-llama/llama-3.1-8b-instruct", "meta-llama/llama-3.3-70b-instruct",
    "meta-llama/llama-3.3-70b-instruct:free", "meta-llama/llama-4-maverick", "meta-llama/llama-4-scout",
    "minimax/minimax-m1", "minimax/minimax-m2", "minimax/minimax-m2.1", "minimax/minimax-m2.5",
    "minimax/minimax-m2.7", "minimax/minimax-m3", "mistralai/codestral-2508", "mistralai/devstral-2512",
    "mistralai/ministral-14b-2512", "mistralai/ministral-3b-2512", "mistralai/ministral-8b-2512",
    "mistralai/mistral-large", "mistralai/mistral-large-2407", "mistralai/mistral-large-2512",
    "mistralai/mistral-medium-3", "mistralai/mistral-medium-3-5", "mistralai/mistral-medium-3.1",
    "mistralai/mistral-nemo", "mistralai/mistral-saba", "mistralai/mistral-small-2603",
    "mistralai/mistral-small-3.2-24b-instruct", "mistralai/mixtral-8x22b-instruct",
    "mistralai/voxtral-small-24b-2507", "moonshotai/kimi-k2", "moonshotai/kimi-k2-0905",
    "moonshotai/kimi-k2-thinking", "moonshotai/kimi-k2.5", "moonshotai/kimi-k2.6", "moonshotai/kimi-k2.6:free",
    "nex-agi/deepseek-v3.1-nex-n1", "nvidia/llama-3.3-nemotron-super-49b-v1.5", "nvidia/nemotron-3-nano-30b-a3b",
    "nvidia/nemotron-3-nano-30b-a3b:free", "nvidia/nemotron-3-nano-omni-30b-a3b-reasoning:free",
    "nvidia/nemotron-3-super-120b-a12b", "nvidia/nemotron-3-super-120b-a12b:free",
    "nvidia/nemotron-3-ultra-550b-a55b", "nvidia/nemotron-3-ultra-550b-a55b:free",
    "nvidia/nemotron-nano-12b-v2-vl:free", "nvidia/nemotron-nano-9b-v2", "nvidia/nemotron-nano-9b-v2:free",
    "openai/gpt-3.5-turbo", "openai/gpt-3.5-turbo-0613", "openai/gpt-3.5-turbo-16k", "openai/gpt-4",
    "openai/gpt-4-1106-preview", "openai/gpt-4-turbo", "openai/gpt-4-turbo-preview", "openai/gpt-4.1",
    "openai/gpt-4.1-mini", "openai/gpt-4.1-nano", "openai/gpt-4o", "openai/gpt-4o-2024-05-13",
    "openai/gpt-4o-2024-08-06", "openai/gpt-4o-2024-11-20", "openai/gpt-4o-mini", "openai/gpt-4o-mini-2024-07-18",
    "openai/gpt-5", "openai/gpt-5-codex", "openai/gpt-5-mini", "openai/gpt-5-nano", "openai/gpt-5-pro",
    "openai/gpt-5.1", "openai/gpt-5.1-chat", "openai/gpt-5.1-codex", "openai/gpt-5.1-codex-max",
    "openai/gpt-5.1-codex-mini", "openai/gpt-5.2", "openai/gpt-5.2-chat", "openai/gpt-5.2-codex",
    "openai/gpt-5.2-pro", "openai/gpt-5.3-chat", "openai/gpt-5.3-codex", "openai/gpt-5.4", "openai/gpt-5.4-mini",
    "openai/gpt-5.4-nano", "openai/gpt-5.4-pro", "openai/gpt-5.5", "openai/gpt-5.5-pro", "openai/gpt-audio",
    "openai/gpt-audio-mini", "openai/gpt-chat-latest", "openai/gpt-oss-120b", "openai/gpt-oss-120b:free",
    "openai/gpt-oss-20b", "openai/gpt-oss-20b:free", "openai/gpt-oss-safeguard-20b", "openai/o1", "openai/o3",
    "openai/o3-deep-research", "openai/o3-mini", "openai/o3-mini-high", "openai/o3-pro", "openai/o4-mini",
    "openai/o4-mini-deep-research", "openai/o4-mini-high", "openrouter/auto", "openrouter/free",
    "openrouter/owl-alpha", "poolside/laguna-m.1:free", "poolside/laguna-xs.2:free", "prime-intellect/intellect-3",
    "qwen/qwen-2.5-72b-instruct", "qwen/qwen-plus", "qwen/qwen-plus-2025-07-28", "qwen/qwen-plus-2025-07-28:thinking",
    "qwen/qwen3-14b", "qwen/qwen3-235b-a22b", "qwen/qwen3-235b-a22b-2507", "qwen/qwen3-235b-a22b-thinking-2507",
    "qwen/qwen3-30b-a3b", "qwen/qwen3-30b-a3b-instruct-2507", "qwen/qwen3-30b-a3b-thinking-2507", "qwen/qwen3-32b",
    "qwen/qwen3-8b", "qwen/qwen3-coder", "qwen/qwen3-coder-30b-a3b-instruct", "qwen/qwen3-coder-flash",
    "qwen/qwen3-coder-next", "qwen/qwen3-coder-plus", "qwen/qwen3-coder:free", "qwen/qwen3-max",
    "qwen/qwen3-max-thinking", "qwen/qwen3-next-80b-a3b-instruct", "qwen/qwen3-next-80b-a3b-instruct:free",
    "qwen/qwen3-next-80b-a3b-thinking", "qwen/qwen3-vl-235b-a22b-instruct", "qwen/qwen3-vl-235b-a22b-thinking",
    "qwen/qwen3-vl-30b-a3b-instruct", "qwen/qwen3-vl-30b-a3b-thinking", "qwen/qwen3-vl-32b-instruct",
    "qwen/qwen3-vl-8b-instruct", "qwen/qwen3-vl-8b-thinking", "qwen/qwen3.5-122b-a10b", "qwen/qwen3.5-27b",
    "qwen/qwen3.5-35b-a3b", "qwen/qwen3.5-397b-a17b", "qwen/qwen3.5-9b", "qwen/qwen3.5-flash-02-23",
    "qwen/qwen3.5-plus-02-15", "qwen/qwen3.5-plus-20260420", "qwen/qwen3.6-27b", "qwen/qwen3.6-35b-a3b",
    "qwen/qwen3.6-flash", "qwen/qwen3.6-max-preview", "qwen/qwen3.6-plus", "qwen/qwen3.7-max", "qwen/qwen3.7-plus",
    "rekaai/reka-edge", "relace/relace-search", "sao10k/l3-euryale-70b", "sao10k/l3.1-euryale-70b",
    "stepfun/step-3.5-flash", "stepfun/step-3.7-flash", "tencent/hy3-preview", "thedrummer/rocinante-12b",
    "thedrummer/unslopnemo-12b", "upstage/solar-pro-3", "x-ai/grok-4.20", "x-ai/grok-4.3", "x-ai/grok-build-0.1",
    "xiaomi/mimo-v2-flash", "xiaomi/mimo-v2.5", "xiaomi/mimo-v2.5-pro", "z-ai/glm-4-32b", "z-ai/glm-4.5",
    "z-ai/glm-4.5-air", "z-ai/glm-4.5-air:free", "z-ai/glm-4.5v", "z-ai/glm-4.6", "z-ai/glm-4.6v", "z-ai/glm-4.7",
    "z-ai/glm-4.7-flash", "z-ai/glm-5", "z-ai/glm-5-turbo", "z-ai/glm-5.1", "z-ai/glm-5v-turbo",
    "~anthropic/claude-haiku-latest", "~anthropic/claude-opus-latest", "~anthropic/claude-sonnet-latest",
    "~google/gemini-flash-latest", "~google/gemini-pro-latest", "~moonshotai/kimi-latest", "~openai/gpt-latest",
    "~openai/gpt-mini-latest",
};

// A deny entry matters where the vendor rule would say yes. "openai/gpt-5-chat" resolves to openai
// and is not in the o-series, so vendorSupportsTools would return true; its entry here makes the
// answer false. For an organisation the resolver does not know, such as "mancer/weaver", the rule
// says false anyway. The number in the type must equal the count of ids: one id too many does not
// compile, while one too few leaves an empty string_view at the end, which would enter the set as
// an id.
constexpr std::array<std::string_view, 89> kToolsDenyList{
    "aion-labs/aion-1.0", "aion-labs/aion-1.0-mini", "aion-labs/aion-2.0", "aion-labs/aion-rp-llama-3.1-8b",
    "allenai/olmo-3-32b-think", "anthracite-org/magnum-v4-72b", "arcee-ai/coder-large", "arcee-ai/maestro-reasoning",
    "arcee-ai/spotlight", "baidu/ernie-4.5-vl-424b-a47b", "bytedance/ui-tars-1.5-7b",
    "cognitivecomputations/dolphin-mistral-24b-venice-edition:free", "cohere/command-a", "cohere/command-r7b-12-2024",
    "deepcogito/cogito-v2.1-671b", "deepseek/deepseek-r1-distill-llama-70b", "deepseek/deepseek-r1-distill-qwen-32b",
    "google/gemini-2.5-flash-image", "google/gemini-3-pro-image-preview", "google/gemini-3.1-flash-image-preview",
    "google/gemma-2-27b-it", "google/gemma-3-4b-it", "google/gemma-3n-e4b-it", "google/lyria-3-clip-preview",
    "google/lyria-3-pro-preview", "gryphe/mythomax-l2-13b", "ibm-granite/granite-4.0-h-micro",
    "inflection/inflection-3-pi", "inflection/inflection-3-productivity", "liquid/lfm-2-24b-a2b",
    "liquid/lfm-2.5-1.2b-instruct:free", "liquid/lfm-2.5-1.2b-thinking:free", "mancer/weaver",
    "meta-llama/llama-3-70b-instruct", "meta-llama/llama-3-8b-instruct", "meta-llama/llama-3.2-11b-vision-instruct",
    "meta-llama/llama-3.2-1b-instruct", "meta-llama/llama-3.2-3b-instruct", "meta-llama/llama-3.2-3b-instruct:free",
    "meta-llama/llama-guard-3-8b", "meta-llama/llama-guard-4-12b", "microsoft/phi-4", "microsoft/phi-4-mini-instruct",
    "microsoft/wizardlm-2-8x22b", "minimax/minimax-01", "minimax/minimax-m2-her",
    "mistralai/mistral-small-24b-instruct-2501", "mistralai/mistral-small-3.1-24b-instruct", "morph/morph-v3-fast",
    "morph/morph-v3-large", "nousresearch/hermes-2-pro-llama-3-8b", "nousresearch/hermes-3-llama-3.1-405b",
    "nousresearch/hermes-3-llama-3.1-405b:free", "nousresearch/hermes-3-llama-3.1-70b", "nousresearch/hermes-4-405b",
    "nousresearch/hermes-4-70b", "nvidia/nemotron-3.5-content-safety:free", "openai/gpt-3.5-turbo-instruct",
    "openai/gpt-4o-mini-search-preview", "openai/gpt-4o-search-preview", "openai/gpt-5-chat", "openai/gpt-5-image",
    "openai/gpt-5-image-mini", "openai/gpt-5.4-image-2", "openai/o1-pro", "openrouter/bodybuilder",
    "openrouter/fusion", "openrouter/pareto-code", "perceptron/perceptron-mk1", "perplexity/sonar",
    "perplexity/sonar-deep-research", "perplexity/sonar-pro", "perplexity/sonar-pro-search",
    "perplexity/sonar-reasoning-pro", "qwen/qwen-2.5-7b-instruct", "qwen/qwen-2.5-coder-32b-instruct",
    "qwen/qwen2.5-vl-72b-instruct", "rekaai/reka-flash-3", "relace/relace-apply-3", "sao10k/l3-lunaris-8b",
    "sao10k/l3.1-70b-hanami-x1", "sao10k/l3.3-euryale-70b", "switchpoint/router", "tencent/hunyuan-a13b-instruct",
    "thedrummer/cydonia-24b-v4.1", "thedrummer/skyfall-36b-v2", "undi95/remm-slerp-l2-13b", "writer/palmyra-x5",
    "x-ai/grok-4.20-multi-agent",
};

// For any vendor but OpenAI this list is the only way to a yes, because
// vendorSupportsReasoningEffort turns the others down. "anthropic/claude-opus-4.5" is true through
// its entry alone, and a new Anthropic id is false until it is added. A suffix makes a separate
// id: "openai/gpt-oss-120b" and "openai/gpt-oss-120b:free" each need a line. The list is
// independent of the tools lists: "openai/gpt-5-image" stands both here and in kToolsDenyList.
constexpr std::array<std::string_view, 192> kReasoningEffortAllowList{
    "aion-labs/aion-1.0", "aion-labs/aion-1.0-mini", "aion-labs/aion-2.0", "allenai/olmo-3-32b-think",
    "amazon/nova-2-lite-v1", "anthropic/claude-haiku-4.5", "anthropic/claude-opus-4", "anthropic/claude-opus-4.1",
    "anthropic/claude-opus-4.5", "anthropic/claude-opus-4.6", "anthropic/claude-opus-4.6-fast",
    "anthropic/claude-opus-4.7", "anthropic/claude-opus-4.7-fast", "anthropic/claude-opus-4.8",
    "anthropic/claude-opus-4.8-fast", "anthropic/claude-sonnet-4", "anthropic/claude-sonnet-4.5",
    "anthropic/claude-sonnet-4.6", "arcee-ai/trinity-large-thinking", "arcee-ai/trinity-mini",
    "baidu/ernie-4.5-vl-28b-a3b", "baidu/ernie-4.5-vl-424b-a47b", "bytedance-seed/seed-1.6",
    "bytedance-seed/seed-1.6-flash", "bytedance-seed/seed-2.0-lite", "bytedance-seed/seed-2.0-mini",
    "deepcogito/cogito-v2.1-671b", "deepseek/deepseek-chat-v3.1", "deepseek/deepseek-r1", "deepseek/deepseek-r1-0528",
    "deepseek/deepseek-r1-distill-llama-70b", "deepseek/deepseek-r1-distill-qwen-32b",
    "deepseek/deepseek-v3.1-terminus", "deepseek/deepseek-v3.2", "deepseek/deepseek-v3.2-exp",
    "deepseek/deepseek-v4-flash", "deepseek/deepseek-v4-pro", "google/gemini-2.5-flash",
    "google/gemini-2.5-flash-lite", "google/gemini-2.5-flash-lite-preview-09-2025", "google/gemini-2.5-pro",
    "google/gemini-2.5-pro-preview", "google/gemini-2.5-pro-preview-05-06", "google/gemini-3-flash-preview",
    "google/gemini-3-pro-image-preview", "google/gemini-3.1-flash-image-preview", "google/gemini-3.1-flash-lite",
    "google/gemini-3.1-flash-lite-preview", "google/gemini-3.1-pro-preview",
    "google/gemini-3.1-pro-preview-customtools", "google/gemini-3.5-flash", "google/gemma-4-26b-a4b-it",
    "google/gemma-4-26b-a4b-it:free", "google/gemma-4-31b-it", "google/gemma-4-31b-it:free", "inception/mercury-2",
    "inclusionai/ring-2.6-1t", "liquid/lfm-2.5-1.2b-thinking:free", "minimax/minimax-m1", "minimax/minimax-m2",
    "minimax/minimax-m2.1", "minimax/minimax-m2.5", "minimax/minimax-m2.7", "minimax/minimax-m3",
    "mistralai/mistral-medium-3-5", "mistralai/mistral-small-2603", "moonshotai/kimi-k2-thinking",
    "moonshotai/kimi-k2.5", "moonshotai/kimi-k2.6", "moonshotai/kimi-k2.6:free", "nousresearch/hermes-4-405b",
    "nousresearch/hermes-4-70b", "nvidia/llama-3.3-nemotron-super-49b-v1.5", "nvidia/nemotron-3-nano-30b-a3b",
    "nvidia/nemotron-3-nano-30b-a3b:free", "nvidia/nemotron-3-nano-omni-30b-a3b-reasoning:free",
    "nvidia/nemotron-3-super-120b-a12b", "nvidia/nemotron-3-super-120b-a12b:free",
    "nvidia/nemotron-3-ultra-550b-a55b", "nvidia/nemotron-3-ultra-550b-a55b:free",
    "nvidia/nemotron-3.5-content-safety:free", "nvidia/nemotron-nano-12b-v2-vl:free", "nvidia/nemotron-nano-9b-v2",
    "nvidia/nemotron-nano-9b-v2:free", "openai/gpt-5", "openai/gpt-5-codex", "openai/gpt-5-image",
    "openai/gpt-5-image-mini", "openai/gpt-5-mini", "openai/gpt-5-nano", "openai/gpt-5-pro", "openai/gpt-5.1",
    "openai/gpt-5.1-codex", "openai/gpt-5.1-codex-max", "openai/gpt-5.1-codex-mini", "openai/gpt-5.2",
    "openai/gpt-5.2-codex", "openai/gpt-5.2-pro", "openai/gpt-5.3-codex", "openai/gpt-5.4", "openai/gpt-5.4-image-2",
    "openai/gpt-5.4-mini", "openai/gpt-5.4-nano", "openai/gpt-5.4-pro", "openai/gpt-5.5", "openai/gpt-5.5-pro",
    "openai/gpt-oss-120b", "openai/gpt-oss-120b:free", "openai/gpt-oss-20b", "openai/gpt-oss-20b:free",
    "openai/gpt-oss-safeguard-20b", "openai/o1", "openai/o1-pro", "openai/o3", "openai/o3-deep-research",
    "openai/o3-mini", "openai/o3-mini-high", "openai/o3-pro", "openai/o4-mini", "openai/o4-mini-deep-research",
    "openai/o4-mini-high", "openrouter/auto", "openrouter/free", "perceptron/perceptron-mk1",
    "perplexity/sonar-deep-research", "perplexity/sonar-pro-search", "perplexity/sonar-reasoning-pro",
    "poolside/laguna-m.1:free", "poolside/laguna-xs.2:free", "prime-intellect/intellect-3",
    "qwen/qwen-plus-2025-07-28:thinking", "qwen/qwen3-14b", "qwen/qwen3-235b-a22b",
    "qwen/qwen3-235b-a22b-thinking-2507", "qwen/qwen3-30b-a3b", "qwen/qwen3-30b-a3b-thinking-2507", "qwen/qwen3-32b",
    "qwen/qwen3-8b", "qwen/qwen3-max-thinking", "qwen/qwen3-next-80b-a3b-thinking",
    "qwen/qwen3-vl-235b-a22b-thinking", "qwen/qwen3-vl-30b-a3b-thinking", "qwen/qwen3-vl-8b-thinking",
    "qwen/qwen3.5-122b-a10b", "qwen/qwen3.5-27b", "qwen/qwen3.5-35b-a3b", "qwen/qwen3.5-397b-a17b", "qwen/qwen3.5-9b",
    "qwen/qwen3.5-flash-02-23", "qwen/qwen3.5-plus-02-15", "qwen/qwen3.5-plus-20260420", "qwen/qwen3.6-27b",
    "qwen/qwen3.6-35b-a3b", "qwen/qwen3.6-flash", "qwen/qwen3.6-max-preview", "qwen/qwen3.6-plus", "qwen/qwen3.7-max",
    "qwen/qwen3.7-plus", "rekaai/reka-flash-3", "stepfun/step-3.5-flash", "stepfun/step-3.7-flash",
    "switchpoint/router", "tencent/hunyuan-a13b-instruct", "tencent/hy3-preview", "upstage/solar-pro-3",
    "x-ai/grok-4.20", "x-ai/grok-4.20-multi-agent", "x-ai/grok-4.3", "x-ai/grok-build-0.1", "xiaomi/mimo-v2-flash",
    "xiaomi/mimo-v2.5", "xiaomi/mimo-v2.5-pro", "z-ai/glm-4.5", "z-ai/glm-4.5-air", "z-ai/glm-4.5-air:free",
    "z-ai/glm-4.5v", "z-ai/glm-4.6", "z-ai/glm-4.6v", "z-ai/glm-4.7", "z-ai/glm-4.7-flash", "z-ai/glm-5",
    "z-ai/glm-5-turbo", "z-ai/glm-5.1", "z-ai/glm-5v-turbo", "~anthropic/claude-haiku-latest",
    "~anthropic/claude-opus-latest", "~anthropic/claude-sonnet-latest", "~google/gemini-flash-latest",
    "~google/gemini-pro-latest", "~moonshotai/kimi-latest", "~openai/gpt-latest", "~openai/gpt-mini-latest",
};

// The entries that change an answer are those the vendor rule would accept. "openai/gpt-5.1-chat"
// belongs to OpenAI and its name starts with "gpt-5", so without its line here it would be true.
// "openai/gpt-4o" would be false either way. When an id moves to the allow list, its line must go
// from here: the allow set is asked first, so a leftover entry would have no effect, and the
// header promises that the two lists share no id.
constexpr std::array<std::string_view, 154> kReasoningEffortDenyList{
    "ai21/jamba-large-1.7", "aion-labs/aion-rp-llama-3.1-8b", "amazon/nova-lite-v1", "amazon/nova-micro-v1",
    "amazon/nova-premier-v1", "amazon/nova-pro-v1", "anthracite-org/magnum-v4-72b", "anthropic/claude-3-haiku",
    "anthropic/claude-3.5-haiku", "arcee-ai/coder-large", "arcee-ai/maestro-reasoning", "arcee-ai/spotlight",
    "arcee-ai/virtuoso-large", "bytedance/ui-tars-1.5-7b",
    "cognitivecomputations/dolphin-mistral-24b-venice-edition:free", "cohere/command-a", "cohere/command-r-08-2024",
    "cohere/command-r-plus-08-2024", "cohere/command-r7b-12-2024", "deepseek/deepseek-chat",
    "deepseek/deepseek-chat-v3-0324", "essentialai/rnj-1-instruct", "google/gemini-2.5-flash-image",
    "google/gemma-2-27b-it", "google/gemma-3-12b-it", "google/gemma-3-27b-it", "google/gemma-3-4b-it",
    "google/gemma-3n-e4b-it", "google/lyria-3-clip-preview", "google/lyria-3-pro-preview", "gryphe/mythomax-l2-13b",
    "ibm-granite/granite-4.0-h-micro", "ibm-granite/granite-4.1-8b", "inclusionai/ling-2.6-1t",
    "inclusionai/ling-2.6-flash", "inflection/inflection-3-pi", "inflection/inflection-3-productivity",
    "kwaipilot/kat-coder-pro-v2", "liquid/lfm-2-24b-a2b", "liquid/lfm-2.5-1.2b-instruct:free", "mancer/weaver",
    "meta-llama/llama-3-70b-instruct", "meta-llama/llama-3-8b-instruct", "meta-llama/llama-3.1-70b-instruct",
    "meta-llama/llama-3.1-8b-instruct", "meta-llama/llama-3.2-11b-vision-instruct",
    "meta-llama/llama-3.2-1b-instruct", "meta-llama/llama-3.2-3b-instruct", "meta-llama/llama-3.2-3b-instruct:free",
    "meta-llama/llama-3.3-70b-instruct", "meta-llama/llama-3.3-70b-instruct:free", "meta-llama/llama-4-maverick",
    "meta-llama/llama-4-scout", "meta-llama/llama-guard-3-8b", "meta-llama/llama-guard-4-12b", "microsoft/phi-4",
    "microsoft/phi-4-mini-instruct", "microsoft/wizardlm-2-8x22b", "minimax/minimax-01", "minimax/minimax-m2-her",
    "mistralai/codestral-2508", "mistralai/devstral-2512", "mistralai/ministral-14b-2512",
    "mistralai/ministral-3b-2512", "mistralai/ministral-8b-2512", "mistralai/mistral-large",
    "mistralai/mistral-large-2407", "mistralai/mistral-large-2512", "mistralai/mistral-medium-3",
    "mistralai/mistral-medium-3.1", "mistralai/mistral-nemo", "mistralai/mistral-saba",
    "mistralai/mistral-small-24b-instruct-2501", "mistralai/mistral-small-3.1-24b-instruct",
    "mistralai/mistral-small-3.2-24b-instruct", "mistralai/mixtral-8x22b-instruct",
    "mistralai/voxtral-small-24b-2507", "moonshotai/kimi-k2", "moonshotai/kimi-k2-0905", "morph/morph-v3-fast",
    "morph/morph-v3-large", "nex-agi/deepseek-v3.1-nex-n1", "nousresearch/hermes-2-pro-llama-3-8b",
    "nousresearch/hermes-3-llama-3.1-405b", "nousresearch/hermes-3-llama-3.1-405b:free",
    "nousresearch/hermes-3-llama-3.1-70b", "openai/gpt-3.5-turbo", "openai/gpt-3.5-turbo-0613",
    "openai/gpt-3.5-turbo-16k", "openai/gpt-3.5-turbo-instruct", "openai/gpt-4", "openai/gpt-4-1106-preview",
    "openai/gpt-4-turbo", "openai/gpt-4-turbo-preview", "openai/gpt-4.1", "openai/gpt-4.1-mini",
    "openai/gpt-4.1-nano", "openai/gpt-4o", "openai/gpt-4o-2024-05-13", "openai/gpt-4o-2024-08-06",
    "openai/gpt-4o-2024-11-20", "openai/gpt-4o-mini", "openai/gpt-4o-mini-2024-07-18",
    "openai/gpt-4o-mini-search-preview", "openai/gpt-4o-search-preview", "openai/gpt-5-chat", "openai/gpt-5.1-chat",
    "openai/gpt-5.2-chat", "openai/gpt-5.3-chat", "openai/gpt-audio", "openai/gpt-audio-mini",
    "openai/gpt-chat-latest", "openrouter/bodybuilder", "openrouter/fusion", "openrouter/owl-alpha",
    "openrouter/pareto-code", "perplexity/sonar", "perplexity/sonar-pro", "qwen/qwen-2.5-72b-instruct",
    "qwen/qwen-2.5-7b-instruct", "qwen/qwen-2.5-coder-32b-instruct", "qwen/qwen-plus", "qwen/qwen-plus-2025-07-28",
    "qwen/qwen2.5-vl-72b-instruct", "qwen/qwen3-235b-a22b-2507", "qwen/qwen3-30b-a3b-instruct-2507",
    "qwen/qwen3-coder", "qwen/qwen3-coder-30b-a3b-instruct", "qwen/qwen3-coder-flash", "qwen/qwen3-coder-next",
    "qwen/qwen3-coder-plus", "qwen/qwen3-coder:free", "qwen/qwen3-max", "qwen/qwen3-next-80b-a3b-instruct",
    "qwen/qwen3-next-80b-a3b-instruct:free", "qwen/qwen3-vl-235b-a22b-instruct", "qwen/qwen3-vl-30b-a3b-instruct",
    "qwen/qwen3-vl-32b-instruct", "qwen/qwen3-vl-8b-instruct", "rekaai/reka-edge", "relace/relace-apply-3",
    "relace/relace-search", "sao10k/l3-euryale-70b", "sao10k/l3-lunaris-8b", "sao10k/l3.1-70b-hanami-x1",
    "sao10k/l3.1-euryale-70b", "sao10k/l3.3-euryale-70b", "thedrummer/cydonia-24b-v4.1", "thedrummer/rocinante-12b",
    "thedrummer/skyfall-36b-v2", "thedrummer/unslopnemo-12b", "undi95/remm-slerp-l2-13b", "writer/palmyra-x5",
    "z-ai/glm-4-32b",
};

using IDSet = std::unordered_set<std::string_view>;

// N is deduced from the argument, so one function serves the four arrays, whose lengths all
// differ. The set stores views, not copies of the text: the characters stay in the string
// literals, which live as long as the program. Ids read or built at run time could not go through
// here unless their text outlived the set. A repeated id is stored once and changes no answer.
template <std::size_t N>
IDSet makeSet(const std::array<std::string_view, N>& ids) {
  return IDSet(ids.begin(), ids.end());
}

// Built once, on first use. The ids are ASCII without any character that has a canonically
// equivalent non-ASCII form, so byte lookups are the text lookups.
const IDSet& toolsAllowSet() {
  // If several threads make the first call together, the language lets one of them build the set
  // while the others wait. After that the set is only read, so lookups need no mutex. Building on
  // demand also means that code running during static initialisation elsewhere can call in without
  // depending on the order of translation units.
  static const IDSet set = makeSet(kToolsAllowList);
  return set;
}
const IDSet& toolsDenySet() {
  // Reached only after the allow set has missed, so a process that asks only about allowed models
  // never builds this one.
  static const IDSet set = makeSet(kToolsDenyList);
  return set;
}
const IDSet& reasoningEffortAllowSet() {
  // A set of its own rather than a flag on the tools set, since the two questions have different
  // answers for the same id: "openai/gpt-4o" is allowed tools but denied a reasoning effort.
  static const IDSet set = makeSet(kReasoningEffortAllowList);
  return set;
}
const IDSet& reasoningEffortDenySet() {
  static const IDSet set = makeSet(kReasoningEffortDenyList);
  return set;
}

}  // namespace

// The span views the constexpr array, which has static storage, so a caller may keep it for the
// life of the program. It shows the ids in source order, which the hash set does not keep, and
// reading it does not build the set.
std::span<const std::string_view> VendorCapabilities::toolsAllowList() { return kToolsAllowList; }
std::span<const std::string_view> VendorCapabilities::toolsDenyList() { return kToolsDenyList; }
std::span<const std::string_view> VendorCapabilities::reasoningEffortAllowList() { return kReasoningEffortAllowList; }
std::span<const std::string_view> VendorCapabilities::reasoningEffortDenyList() { return kReasoningEffortDenyList; }

// Lowercases the id, cuts everything up to the first slash and tests what is left.
// "OpenAI/O3-Mini" becomes "openai/o3-mini", then "o3-mini", which begins with "o3-": true.
// "gpt-4o" has no slash, stays whole and is false. An empty id, or one that ends at its first
// slash, leaves an empty name and gives false. The vendor is not looked at, so "qwen/o1-x" would
// be true as well; both vendor rules therefore check for OpenAI before they ask.
bool VendorCapabilities::isOpenAIReasoningSeries(std::string_view model) {
  // The lowered text needs a named variable: `name` below is a view into it, and a view into a
  // temporary would dangle once the statement ended.
  const std::string lowered = providerkit::lowercased(model);
  const std::string_view name = providerkit::afterFirstSlash(lowered);
  // The bare ids need their own test because the prefixes below end in a dash: "o3" does not begin
  // with "o3-".
  if (name == "o1" || name == "o3" || name == "o4") return true;
  // The dash keeps out names that merely start with the same two characters: "o1-pro" matches,
  // "o10" does not. The comparison is by whole characters, so a combining mark attached to the
  // dash makes it fail.
  return providerkit::hasCharacterPrefix(name, "o1-") || providerkit::hasCharacterPrefix(name, "o3-") ||
         providerkit::hasCharacterPrefix(name, "o4-");
}

bool VendorCapabilities::vendorSupportsTools(std::string_view model, const VendorID& vendor) {
  // The vendor test comes first and short-circuits, so other vendors skip the string work, and a
  // model of theirs whose name begins with "o1-" is not caught by the OpenAI rule.
  if (vendor == VendorCatalog::openai() && isOpenAIReasoningSeries(model)) return false;
  const auto& known = VendorCatalog::all();
  // VendorID::unknown() is not in the catalogue, so a model the resolver cannot place ends here as
  // false. A vendor added to the resolver's tables but not to VendorCatalog::all() would get false
  // too.
  return std::find(known.begin(), known.end(), vendor) != known.end();
}

// Traced with vendor openai: "openai/GPT-5-mini" is lowered and cut to "gpt-5-mini" and passes the
// prefix test; "o4-mini" fails it and passes the series test; "gpt-4.1" fails both and gives
// false. The lists are not consulted here, so "openai/gpt-5-chat" is true by this rule and is
// turned down only by the deny list in supportsReasoningEffort.
bool VendorCapabilities::vendorSupportsReasoningEffort(std::string_view model, const VendorID& vendor) {
  if (!(vendor == VendorCatalog::openai())) return false;
  const std::string lowered = providerkit::lowercased(model);
  // The prefix ends without a dash, so dotted versions match too: "gpt-5", "gpt-5-nano" and
  // "gpt-5.4-pro" all pass. With "gpt-5-" the first and the last would be lost.
  if (providerkit::hasCharacterPrefix(providerkit::afterFirstSlash(lowered), "gpt-5")) return true;
  return isOpenAIReasoningSeries(model);
}

// The provider counts only when both sets miss: a listed id gets the same answer under every
// provider or none. Listed ids all carry an organisation, so a bare id goes on to the vendor rule.
// "o3" with provider "openai" is in neither set, resolves to openai through the bare ids, is
// o-series and gives false; "openai/o3" is in the allow set and gives true. "gpt-4o" with the same
// provider resolves by its "gpt-" prefix and gives true.
bool VendorCapabilities::supportsTools(std::string_view model, std::optional<std::string_view> providerId) {
  // Must come before the vendor rule, which would turn some of these ids down.
  // "~openai/gpt-latest" has an organisation the resolver does not know and matches no model
  // prefix, so it would end as unknown and false.
  if (toolsAllowSet().contains(model)) return true;
  // The lookup compares bytes, case included. An id with capitals, or with a suffix no list has,
  // misses both sets and is judged by the vendor rule instead.
  if (toolsDenySet().contains(model)) return false;
  return vendorSupportsTools(model, VendorResolver::resolve(providerId, model));
}

// Runs like supportsTools but on its own pair of sets and with a much narrower rule at the end.
// "anthropic/claude-opus-4.5" is in the allow set: true. "claude-opus-4.5" is in neither set,
// resolves to anthropic and gives false, as the rule accepts OpenAI only. "gpt-5-mini" is in
// neither set, resolves to openai and passes on its "gpt-5" prefix.
bool VendorCapabilities::supportsReasoningEffort(std::string_view model, std::optional<std::string_view> providerId) {
  if (reasoningEffortAllowSet().contains(model)) return true;
  if (reasoningEffortDenySet().contains(model)) return false;
  // Only an unlisted id pays for the resolver, which copies and lowercases strings.
  return vendorSupportsReasoningEffort(model, VendorResolver::resolve(providerId, model));
}

// Asks the descriptor's own models first and the shared tables second. If an entry for
// "openai/gpt-4o" carries supportsTools false, the result is false although kToolsAllowList has
// that id. With no models, or none that matches, the answer is that of VendorCapabilities for this
// descriptor's id.
bool ProviderDescriptor::supportsTools(std::string_view model) const {
  for (const auto& info : models) {
    // The first match decides, whether its flag is true or false, so a later entry with the same
    // id is never read. Ids go through textEqual here, while the sets compare bytes.
    if (textEqual(info.id, model)) return info.supportsTools;
  }
  // The provider is handed over as a view of the descriptor's own id, which lives through the
  // call. It can affect the result only for a model on neither tools list.
  return VendorCapabilities::supportsTools(model, std::string_view(id.rawValue));
}

}  // namespace quorvex
