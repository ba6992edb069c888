// A model vendor's avatar: its tint (one colour per appearance), its glyph and its maker name. Vendors
// match by their exact id, case kept; any other id, "unknown" included, gets the neutral grey tint, the
// "questionmark" symbol and "Unknown".
//
// The eight vendor pictures are compiled-in SVG resources (":/quorvex/vendors/vendor-<id>.svg", simple
// shapes from the lucide icon set drawn white on the tint); each is read once on first use, and one that
// does not read is logged and replaced by the fallback symbol. Callable from any thread.
//
//   VendorAvatar a = VendorAvatarStyles::avatar(VendorID("openai"));
//   new BrandAvatar(a.tint, a.glyph, BrandAvatar::Size::m());
#pragma once

#include "CoreDomain/Reviewer.h"
#include "DesignSystemTokens/DynamicColor.h"

#include <QString>

#include <optional>
#include <string>

namespace quorvex {

struct VendorAvatar {
  DynamicColor tint;
  /// The resource path of an image Qt reads; always set.
  QString glyph;

  friend bool operator==(const VendorAvatar&, const VendorAvatar&) = default;
};

struct VendorAvatarStyles {
  [[nodiscard]] static VendorAvatar avatar(const VendorID& vendor);
  [[nodiscard]] static std::string makerName(const VendorID& vendor);

  /// The picture's name ("vendor-openai") of a known vendor; absent for every other id.
  [[nodiscard]] static std::optional<std::string> imageName(const VendorID& vendor);
  /// The resource path of the fallback glyph, the "questionmark" symbol.
  [[nodiscard]] static QString fallbackGlyph();
  /// `path` when it holds a readable SVG, else the fallback glyph (the failure is logged).
  [[nodiscard]] static QString readableGlyph(const QString& path);

  VendorAvatarStyles() = delete;
};

}  // namespace quorvex
