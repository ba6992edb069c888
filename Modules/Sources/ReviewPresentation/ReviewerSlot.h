// The numbered positions of a reviewer panel as every screen shows them: ordinal (from 1), the reviewer,
// its vendor's tint, glyph and maker name, the gateway tag (through which provider the model is reached)
// and the model id. Pure values; callable from any thread.
//
// The gateway tag is "direct" when the provider id equals the vendor id ignoring case; else the
// catalogue's display name, lower-cased, of the first provider whose id equals the provider id exactly;
// else the provider id as it stands.
//
//   auto panel = reviewerSlots(reviewers, catalogue);   // ordinals 1…n in list order
//   panel[0].id() == "1.openai/gpt-5"
#pragma once

#include "CoreDomain/Reviewer.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <QString>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct ReviewerSlot {
  int ordinal;
  Reviewer reviewer;
  DynamicColor tint;
  /// The vendor picture's or the fallback symbol's resource path; always set.
  QString glyph;
  std::string makerName;
  std::string gatewayTag;
  /// The reviewer's model id, unchanged.
  std::string modelSlug;

  /// The ordinal, "." and the reviewer id: the same reviewer at two positions has two identities.
  [[nodiscard]] std::string id() const;

  /// Every field but the tint and the glyph.
  friend bool operator==(const ReviewerSlot& a, const ReviewerSlot& b);
};

/// One slot per reviewer, in order.
[[nodiscard]] std::vector<ReviewerSlot> reviewerSlots(std::span<const Reviewer> reviewers,
                                                      std::span<const ProviderDescriptor> catalogue);

[[nodiscard]] std::string gatewayTag(std::string_view providerId, const VendorID& vendor,
                                     std::span<const ProviderDescriptor> catalogue);

}  // namespace quorvex
