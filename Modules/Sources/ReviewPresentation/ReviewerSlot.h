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
#include "ReviewPresentation/VendorAvatarStyles.h"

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

/// An external agent's name, by its reviewer id.
struct AgentName {
  ReviewerID reviewerId;
  std::string name;
};

/// Who a reviewer is on screen: its vendor's maker name and avatar when the vendor is known; else an
/// external agent's own name (from `agentNames`, else its id) with the "terminal" glyph, or the name
/// the catalogue gives the reviewer's provider (a custom provider) with the "cube.fill" glyph; "Unknown"
/// with the question mark only when none of them knows the reviewer.
struct ReviewerIdentity {
  std::string makerName;
  VendorAvatar avatar;
};
[[nodiscard]] ReviewerIdentity reviewerIdentity(const Reviewer& reviewer, const VendorID& vendor,
                                                std::span<const ProviderDescriptor> catalogue,
                                                std::span<const AgentName> agentNames = {});

/// One slot per reviewer, in order; maker names and avatars by reviewerIdentity.
[[nodiscard]] std::vector<ReviewerSlot> reviewerSlots(std::span<const Reviewer> reviewers,
                                                      std::span<const ProviderDescriptor> catalogue,
                                                      std::span<const AgentName> agentNames = {});

/// A reviewer that is the model of an MCP client, reached through sampling: its maker name is
/// "MCP client" and its model the name the client gave.
[[nodiscard]] bool isMCPClientModel(const Reviewer& reviewer);

[[nodiscard]] std::string gatewayTag(std::string_view providerId, const VendorID& vendor,
                                     std::span<const ProviderDescriptor> catalogue);

}  // namespace quorvex
