// The numbered reviewers of a run as the banner and the timeline show them: ordinal, vendor tint and
// glyph, maker name, gateway tag and model slug. A minimal stand-in for the shared reviewer slots: the
// vendor table's tints and maker names and the gateway rule; known vendors get no picture yet (the
// avatar draws its dot), any other vendor the "questionmark" symbol.
//
//   auto slots = runReviewerSlots(roster, catalog);   // ordinals 1…n in roster order
#pragma once

#include "CoreDomain/Reviewer.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct RunReviewerSlot {
  std::int64_t ordinal = 1;
  Reviewer reviewer;
  DynamicColor tint;
  /// An image path for the avatar; none draws the avatar's dot.
  std::optional<QString> glyph;
  std::string makerName;
  std::string gatewayTag;
  std::string modelSlug;

  /// The decimal ordinal, "." and the reviewer id.
  [[nodiscard]] std::string identity() const;
};

/// The tint and maker name of a vendor (matched exactly, with case; any other vendor is "Unknown").
[[nodiscard]] DynamicColor vendorTint(const VendorID& vendor);
[[nodiscard]] std::string vendorMakerName(const VendorID& vendor);
/// "direct" when the provider is the vendor (ignoring case), else the catalogue's display name in lower
/// case, else the provider id as it is.
[[nodiscard]] std::string gatewayTag(const std::string& providerId, const VendorID& vendor,
                                     const std::vector<ProviderDescriptor>& catalog);
[[nodiscard]] std::vector<RunReviewerSlot> runReviewerSlots(const std::vector<Reviewer>& roster,
                                                            const std::vector<ProviderDescriptor>& catalog);

}  // namespace quorvex
