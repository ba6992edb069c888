/*
 * Turns a list of reviewers into numbered display slots. For each reviewer, reviewerSlots asks
 * reviewerIdentity for the name and avatar and gatewayTag for the route to the model, then copies
 * the model id. Both helpers search the provider catalogue in order and fall back step by step
 * when nothing matches.
 */
#include "ReviewPresentation/ReviewerSlot.h"

#include "DesignSystemComponents/Symbols.h"
#include "PlatformFoundation/Text.h"

namespace quorvex {

namespace {

// The provider of a review through MCP sampling: the model is the MCP client's own.
constexpr std::string_view kSamplingProviderId = "mcp-sampling";
constexpr std::string_view kSamplingMakerName = "MCP client";

}  // namespace

bool isMCPClientModel(const Reviewer& reviewer) { return reviewer.providerId == kSamplingProviderId; }

std::string ReviewerSlot::id() const { return std::to_string(ordinal) + "." + reviewer.id().rawValue; }

bool operator==(const ReviewerSlot& a, const ReviewerSlot& b) {
  return a.ordinal == b.ordinal && a.reviewer == b.reviewer && a.makerName == b.makerName &&
         a.gatewayTag == b.gatewayTag && a.modelSlug == b.modelSlug;
}

// The order of the tests decides the result: a vendor with a picture wins over everything else,
// then an agent's name, the catalogue, the MCP client and finally the vendor fallback.
ReviewerIdentity reviewerIdentity(const Reviewer& reviewer, const VendorID& vendor,
                                  std::span<const ProviderDescriptor> catalogue, std::span<const AgentName> agentNames) {
  // For a vendor without a picture this holds the neutral tint, which the branches below keep
  // while replacing the glyph.
  VendorAvatar avatar = VendorAvatarStyles::avatar(vendor);
  if (VendorAvatarStyles::imageName(vendor)) return {VendorAvatarStyles::makerName(vendor), std::move(avatar)};
  const ReviewerID id = reviewer.id();
  if (id.isACP()) {
    std::string name = reviewer.model;
    for (const AgentName& agent : agentNames) {
      // The search does not stop at a match, so the last non-empty name for this id wins. An empty
      // name leaves the model id in place.
      if (agent.reviewerId == id && !agent.name.empty()) name = agent.name;
    }
    // An agent with neither a name nor a model id falls through to the catalogue.
    if (!name.empty()) return {std::move(name), {avatar.tint, symbolResourcePath("terminal")}};
  }
  for (const ProviderDescriptor& descriptor : catalogue) {
    if (descriptor.id.rawValue == reviewer.providerId && !descriptor.displayName.empty()) {
      return {descriptor.displayName, {avatar.tint, symbolResourcePath("cube.fill")}};
    }
  }
  if (isMCPClientModel(reviewer)) {
    return {std::string(kSamplingMakerName), {avatar.tint, symbolResourcePath("cube.fill")}};
  }
  return {VendorAvatarStyles::makerName(vendor), std::move(avatar)};
}

std::vector<ReviewerSlot> reviewerSlots(std::span<const Reviewer> reviewers,
                                        std::span<const ProviderDescriptor> catalogue,
                                        std::span<const AgentName> agentNames) {
  std::vector<ReviewerSlot> result;
  result.reserve(reviewers.size());
  int ordinal = 0;
  for (const Reviewer& reviewer : reviewers) {
    ReviewerIdentity identity = reviewerIdentity(reviewer, reviewer.vendor, catalogue, agentNames);
    // Braced initialisers are evaluated left to right, so the members must stay in the struct's
    // declaration order. The tint is copied, while the glyph and the name are moved out of the
    // local identity.
    result.push_back(ReviewerSlot{++ordinal, reviewer, identity.avatar.tint, std::move(identity.avatar.glyph),
                                  std::move(identity.makerName),
                                  gatewayTag(reviewer.providerId, reviewer.vendor, catalogue), reviewer.model});
  }
  return result;
}

std::string gatewayTag(std::string_view providerId, const VendorID& vendor,
                       std::span<const ProviderDescriptor> catalogue) {
  // Tested before the catalogue, so a provider named like its vendor reads "direct" even when the
  // catalogue has a display name for it.
  if (text::lowercased(providerId) == text::lowercased(vendor.rawValue)) return "direct";
  for (const ProviderDescriptor& descriptor : catalogue) {
    if (descriptor.id.rawValue == providerId) return text::lowercased(descriptor.displayName);
  }
  // Only repeats the maker name, so it is not shown.
  if (providerId == kSamplingProviderId) return text::lowercased(kSamplingMakerName);
  return std::string(providerId);
}

}  // namespace quorvex
