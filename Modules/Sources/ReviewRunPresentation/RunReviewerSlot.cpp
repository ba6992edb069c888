/*
 * Builds the display slots of a run from its roster, with one static vendor table as the source of
 * tint and maker name. Each lookup goes through styleOf, which falls back to a single shared entry
 * for a vendor not in the table.
 */
#include "ReviewRunPresentation/RunReviewerSlot.h"

#include "DesignSystemComponents/Symbols.h"
#include "PlatformFoundation/Text.h"

#include <array>

namespace quorvex {

namespace {

struct VendorStyle {
  std::string_view vendor;
  std::uint32_t light;
  std::uint32_t dark;
  std::string_view makerName;
};

constexpr std::array<VendorStyle, 8> vendorStyles{{
    {"openai", 0x10A37F, 0x10A37F, "OpenAI"},
    {"anthropic", 0xCC785C, 0xCC785C, "Anthropic"},
    {"xai", 0x1A1A1A, 0x48484A, "xAI"},
    {"qwen", 0x615CED, 0x615CED, "Qwen"},
    {"google", 0x4285F4, 0x4285F4, "Google"},
    {"mistral", 0xFA520F, 0xFA520F, "Mistral"},
    {"meta", 0x0866FF, 0x0866FF, "Meta"},
    {"deepseek", 0x4D6BFE, 0x4D6BFE, "DeepSeek"},
}};
constexpr VendorStyle unknownStyle{"", 0x8E8E93, 0x98989D, "Unknown"};

// Returns a reference to a static entry, never to a copy: runReviewerSlots recognises an unknown
// vendor by the address of the result.
const VendorStyle& styleOf(const VendorID& vendor) {
  for (const auto& style : vendorStyles) {
    if (vendor.rawValue == style.vendor) return style;
  }
  return unknownStyle;
}

}  // namespace

// The ordinal keeps identities distinct when one reviewer is in the roster twice, as "1.a" and
// "2.a".
std::string RunReviewerSlot::identity() const { return std::to_string(ordinal) + "." + reviewer.id().rawValue; }

DynamicColor vendorTint(const VendorID& vendor) {
  const auto& style = styleOf(vendor);
  return DynamicColor::dynamic(style.light, style.dark);
}

std::string vendorMakerName(const VendorID& vendor) { return std::string(styleOf(vendor).makerName); }

std::string gatewayTag(const std::string& providerId, const VendorID& vendor,
                       const std::vector<ProviderDescriptor>& catalog) {
  // Checked before the catalogue, so a provider named like its vendor reads "direct" even if it
  // has a catalogue entry. This comparison ignores case; the catalogue lookup below needs an exact
  // id.
  if (text::lowercased(providerId) == text::lowercased(vendor.rawValue)) return "direct";
  for (const auto& descriptor : catalog) {
    if (descriptor.id.rawValue == providerId) return text::lowercased(descriptor.displayName);
  }
  return providerId;
}

std::vector<RunReviewerSlot> runReviewerSlots(const std::vector<Reviewer>& roster,
                                              const std::vector<ProviderDescriptor>& catalog) {
  std::vector<RunReviewerSlot> made;
  for (std::size_t i = 0; i < roster.size(); ++i) {
    const Reviewer& reviewer = roster[i];
    const bool known = &styleOf(reviewer.vendor) != &unknownStyle;
    // The values are positional and must stay in the field order of RunReviewerSlot. Only an
    // unknown vendor gets a glyph path.
    made.push_back(RunReviewerSlot{static_cast<std::int64_t>(i + 1), reviewer, vendorTint(reviewer.vendor),
                                    known ? std::nullopt : std::optional(symbolResourcePath("questionmark")),
                                    vendorMakerName(reviewer.vendor),
                                    gatewayTag(reviewer.providerId, reviewer.vendor, catalog), reviewer.model});
  }
  return made;
}

}  // namespace quorvex
