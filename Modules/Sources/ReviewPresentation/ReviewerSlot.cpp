#include "ReviewPresentation/ReviewerSlot.h"

#include "PlatformFoundation/Text.h"
#include "ReviewPresentation/VendorAvatarStyles.h"

namespace quorvex {

std::string ReviewerSlot::id() const { return std::to_string(ordinal) + "." + reviewer.id().rawValue; }

bool operator==(const ReviewerSlot& a, const ReviewerSlot& b) {
  return a.ordinal == b.ordinal && a.reviewer == b.reviewer && a.makerName == b.makerName &&
         a.gatewayTag == b.gatewayTag && a.modelSlug == b.modelSlug;
}

std::vector<ReviewerSlot> reviewerSlots(std::span<const Reviewer> reviewers,
                                        std::span<const ProviderDescriptor> catalogue) {
  std::vector<ReviewerSlot> result;
  result.reserve(reviewers.size());
  int ordinal = 0;
  for (const Reviewer& reviewer : reviewers) {
    VendorAvatar avatar = VendorAvatarStyles::avatar(reviewer.vendor);
    result.push_back(ReviewerSlot{++ordinal, reviewer, avatar.tint, std::move(avatar.glyph),
                                  VendorAvatarStyles::makerName(reviewer.vendor),
                                  gatewayTag(reviewer.providerId, reviewer.vendor, catalogue), reviewer.model});
  }
  return result;
}

std::string gatewayTag(std::string_view providerId, const VendorID& vendor,
                       std::span<const ProviderDescriptor> catalogue) {
  if (text::lowercased(providerId) == text::lowercased(vendor.rawValue)) return "direct";
  for (const ProviderDescriptor& descriptor : catalogue) {
    if (descriptor.id.rawValue == providerId) return text::lowercased(descriptor.displayName);
  }
  return std::string(providerId);
}

}  // namespace quorvex
