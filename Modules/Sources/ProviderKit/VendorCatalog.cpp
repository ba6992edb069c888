/*
 * Maps a provider and model id to a vendor and holds the text helpers that the capability rules
 * share. Resolving works on lowercased text in stages, and the first match ends the search: after
 * an aggregator's own prefix is cut, the organisation is looked up, then the model prefixes, then
 * the bare ids. The tables are constexpr, so the spans handed out stay valid; the vendor names in
 * them must be spelled like the raw values the catalogue functions build.
 */
#include "ProviderKit/VendorCatalog.h"

#include "PlatformFoundation/Text.h"
#include "ProviderKit/VendorText.h"

#include <algorithm>
#include <array>
#include <string>

namespace quorvex {

namespace providerkit {

bool isASCII(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Non-ASCII text may change its byte length when lowercased, so an offset found in the result need
// not fit the input.
std::string lowercased(std::string_view text) {
  if (!isASCII(text)) return text::lowercased(text);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t firstSlash(std::string_view text) {
  if (isASCII(text)) return text.find('/');
  for (const auto& g : text::graphemes(text)) {
    // Accepts a slash only if it is a character by itself; one with a combining mark attached is
    // longer than one byte and is passed over.
    if (g.length == 1 && text[g.offset] == '/') return g.offset;
  }
  return std::string_view::npos;
}

// Needs an ASCII prefix, since the last line equates characters with bytes. For "o1-" followed by
// a combining mark, the first three characters take more than 3 bytes, so the result is false
// although the bytes match.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  if (text.size() == prefix.size() || isASCII(text)) return true;
  // Every byte of the prefix is a character of its own, so the prefix ends on a character boundary
  // exactly when nothing that follows (a combining mark, say) attaches to its last character.
  return text::prefixGraphemes(text, prefix.size()).size() == prefix.size();
}

// Returns a view into the argument, whose text must outlive it. "a/b/c" gives "b/c".
std::string_view afterFirstSlash(std::string_view text) {
  const std::size_t slash = firstSlash(text);
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

}  // namespace providerkit

VendorID VendorCatalog::openai() { return VendorID("openai"); }
VendorID VendorCatalog::anthropic() { return VendorID("anthropic"); }
VendorID VendorCatalog::xai() { return VendorID("xai"); }
VendorID VendorCatalog::qwen() { return VendorID("qwen"); }
VendorID VendorCatalog::google() { return VendorID("google"); }
VendorID VendorCatalog::mistral() { return VendorID("mistral"); }
VendorID VendorCatalog::meta() { return VendorID("meta"); }
VendorID VendorCatalog::deepseek() { return VendorID("deepseek"); }

const std::vector<VendorID>& VendorCatalog::all() {
  static const std::vector<VendorID> vendors{openai(), anthropic(), xai(),     qwen(),
                                             google(), mistral(),   meta(),    deepseek()};
  return vendors;
}

namespace {

constexpr std::array<std::string_view, 3> kAggregatorProviderIDs{"openrouter", "openai", "anthropic"};

// The right-hand names must equal catalogue raw values: the organisation "x-ai" maps to "xai", and
// a vendor spelled otherwise would not be found in VendorCatalog::all(), so vendorSupportsTools
// would say no.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kOrganizationVendors{{
    {"openai", "openai"},
    {"anthropic", "anthropic"},
    {"qwen", "qwen"},
    {"x-ai", "xai"},
    {"xai", "xai"},
    {"google", "google"},
    {"mistralai", "mistral"},
    {"deepseek", "deepseek"},
    {"meta-llama", "meta"},
}};

constexpr std::array<std::string_view, 6> kOpenAIPrefixes{"gpt-", "chatgpt-", "o1-", "o3-", "o4-", "codex"};
constexpr std::array<std::string_view, 1> kAnthropicPrefixes{"claude-"};
constexpr std::array<std::string_view, 1> kQwenPrefixes{"qwen"};
constexpr std::array<std::string_view, 1> kXAIPrefixes{"grok-"};
constexpr std::array<std::string_view, 1> kGooglePrefixes{"gemini"};
constexpr std::array<std::string_view, 3> kMistralPrefixes{"mistral-", "codestral-", "mixtral-"};
constexpr std::array<std::string_view, 2> kMetaPrefixes{"llama-", "meta-llama"};
constexpr std::array<std::string_view, 1> kDeepSeekPrefixes{"deepseek-"};

// Rows hold spans over the arrays above, so those need static storage.
constexpr std::array<VendorResolver::PrefixRow, 8> kModelPrefixes{{
    {"openai", kOpenAIPrefixes},
    {"anthropic", kAnthropicPrefixes},
    {"qwen", kQwenPrefixes},
    {"xai", kXAIPrefixes},
    {"google", kGooglePrefixes},
    {"mistral", kMistralPrefixes},
    {"meta", kMetaPrefixes},
    {"deepseek", kDeepSeekPrefixes},
}};

constexpr std::array<std::string_view, 3> kBareOpenAIModelIDs{"o1", "o3", "o4"};

template <typename Range>
bool contains(const Range& range, std::string_view value) {
  return std::find(range.begin(), range.end(), value) != range.end();
}

}  // namespace

std::span<const std::string_view> VendorResolver::aggregatorProviderIDs() { return kAggregatorProviderIDs; }
std::span<const std::pair<std::string_view, std::string_view>> VendorResolver::organizationVendors() {
  return kOrganizationVendors;
}
std::span<const VendorResolver::PrefixRow> VendorResolver::modelPrefixes() { return kModelPrefixes; }
std::span<const std::string_view> VendorResolver::bareOpenAIModelIDs() { return kBareOpenAIModelIDs; }

// The tables are ASCII without any character that has a canonically equivalent non-ASCII form, so
// comparing bytes is comparing text here.
VendorID VendorResolver::resolve(std::optional<std::string_view> providerId, std::string_view model) {
  std::string_view rest = model;
  if (providerId) {
    const std::string p = providerkit::lowercased(*providerId);
    // "openrouter/openai/gpt-4o" at provider "openrouter" loses 10 + 1 bytes, and "openai/gpt-4o"
    // goes on.
    if (contains(kAggregatorProviderIDs, p)) {
      // The first characters of `model` lowercase to an ASCII prefix, so they are ASCII themselves,
      // one byte each (none of these names has a letter with a non-ASCII capital, like the Kelvin sign).
      if (providerkit::hasCharacterPrefix(providerkit::lowercased(model), p + "/")) rest.remove_prefix(p.size() + 1);
    }
  }
  const std::string m = providerkit::lowercased(rest);
  const std::size_t slash = providerkit::firstSlash(m);
  if (slash != std::string::npos) {
    const std::string_view organization = std::string_view(m).substr(0, slash);
    for (const auto& [name, vendor] : kOrganizationVendors) {
      if (name == organization) return VendorID(std::string(vendor));
    }
  }
  // Also reached with an organisation the table lacks, which is then still in front of the name:
  // "deepseek-ai/x" matches "deepseek-", while "foo/gpt-4" matches nothing.
  for (const auto& row : kModelPrefixes) {
    for (std::string_view prefix : row.prefixes) {
      if (providerkit::hasCharacterPrefix(m, prefix)) return VendorID(std::string(row.vendor));
    }
  }
  // Compared whole, as "o3" has no dash for the prefixes above to match.
  if (contains(kBareOpenAIModelIDs, m)) return VendorCatalog::openai();
  return VendorID::unknown();
}

}  // namespace quorvex
