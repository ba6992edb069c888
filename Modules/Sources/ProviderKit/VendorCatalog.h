// What is known of a model without asking any server: which vendor (model maker) a provider and model
// pair belongs to (`VendorResolver`), whether the model may be offered tools and whether a reasoning
// effort may be sent with its requests (`VendorCapabilities`). The answers come from fixed tables
// compiled in: two pairs of allow and deny lists of aggregator model ids, and vendor rules for every
// model the lists do not name. All operations are pure functions of their arguments and the tables,
// callable from any thread.
//
//   VendorResolver::resolve("openrouter", "openai/gpt-4o") == VendorCatalog::openai()
//   VendorCapabilities::supportsTools("o3-mini", "openai") == false   // o-series rule
//
// List lookups are exact and case-sensitive on the model id as passed; the vendor rules lowercase.
#pragma once

#include "CoreDomain/Reviewer.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

/// The eight named vendors (VendorID::unknown() is the ninth answer of the resolver).
struct VendorCatalog {
  [[nodiscard]] static VendorID openai();
  [[nodiscard]] static VendorID anthropic();
  [[nodiscard]] static VendorID xai();
  [[nodiscard]] static VendorID qwen();
  [[nodiscard]] static VendorID google();
  [[nodiscard]] static VendorID mistral();
  [[nodiscard]] static VendorID meta();
  [[nodiscard]] static VendorID deepseek();

  /// The eight in this order: openai, anthropic, xai, qwen, google, mistral, meta, deepseek.
  [[nodiscard]] static const std::vector<VendorID>& all();

  VendorCatalog() = delete;
};

struct VendorResolver {
  /// One row of the model-prefix table: the vendor and its model-id prefixes, in order.
  struct PrefixRow {
    std::string_view vendor;
    std::span<const std::string_view> prefixes;
  };

  /// Provider ids whose own name may prefix a model id: "openrouter", "openai", "anthropic".
  [[nodiscard]] static std::span<const std::string_view> aggregatorProviderIDs();
  /// Organisation part of a model id (before its first "/") to vendor raw value, 9 rows.
  [[nodiscard]] static std::span<const std::pair<std::string_view, std::string_view>> organizationVendors();
  /// 8 rows in order; the first row with a matching prefix wins.
  [[nodiscard]] static std::span<const PrefixRow> modelPrefixes();
  /// OpenAI model ids without any dash: "o1", "o3", "o4".
  [[nodiscard]] static std::span<const std::string_view> bareOpenAIModelIDs();

  /// The vendor of a model: an aggregator's own prefix ("openrouter/…" at provider OpenRouter) is
  /// dropped, then the organisation before the first "/" decides, else the model-prefix table, else
  /// the bare OpenAI ids; otherwise VendorID::unknown(). Never fails.
  [[nodiscard]] static VendorID resolve(std::optional<std::string_view> providerId, std::string_view model);

  VendorResolver() = delete;
};

struct VendorCapabilities {
  /// The constant lists (all lower case, aggregator ids; no id stands in both lists of a pair).
  [[nodiscard]] static std::span<const std::string_view> toolsAllowList();
  [[nodiscard]] static std::span<const std::string_view> toolsDenyList();
  [[nodiscard]] static std::span<const std::string_view> reasoningEffortAllowList();
  [[nodiscard]] static std::span<const std::string_view> reasoningEffortDenyList();

  /// Allow list, then deny list, then the vendor rule for the resolved vendor.
  [[nodiscard]] static bool supportsTools(std::string_view model, std::optional<std::string_view> providerId);
  /// Allow list, then deny list, then the vendor rule for the resolved vendor.
  [[nodiscard]] static bool supportsReasoningEffort(std::string_view model,
                                                    std::optional<std::string_view> providerId);

  /// The vendor rule alone: false for the OpenAI o-series, else true exactly for the named vendors.
  [[nodiscard]] static bool vendorSupportsTools(std::string_view model, const VendorID& vendor);
  /// The vendor rule alone: only OpenAI models, and of them gpt-5* and the o-series.
  [[nodiscard]] static bool vendorSupportsReasoningEffort(std::string_view model, const VendorID& vendor);
  /// The model id lowercased, without any organisation, is "o1", "o3" or "o4" or begins with
  /// "o1-", "o3-" or "o4-".
  [[nodiscard]] static bool isOpenAIReasoningSeries(std::string_view model);

  VendorCapabilities() = delete;
};

}  // namespace quorvex
