/*
 * Looks up a vendor's tint, glyph and maker name in one constant table. row() turns the vendor id
 * into an index, and that index also selects the entry in the glyph cache, so the cache must keep
 * the table's order. An id without a row takes its values from the fallback style.
 */
#include "ReviewPresentation/VendorAvatarStyles.h"

#include "DesignSystemComponents/Symbols.h"
#include "PlatformFoundation/Logger.h"

#include <QSvgRenderer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvex {
namespace {

struct Style {
  std::string_view vendor;
  std::uint32_t light;
  std::uint32_t dark;
  std::string_view makerName;
};

// A new row also needs an SVG resource named after its vendor id; without one, the vendor keeps
// its tint and name but shows the fallback glyph.
constexpr std::array styles{
    Style{"openai", 0x10A37F, 0x10A37F, "OpenAI"},       Style{"anthropic", 0xCC785C, 0xCC785C, "Anthropic"},
    Style{"xai", 0x1A1A1A, 0x48484A, "xAI"},             Style{"qwen", 0x615CED, 0x615CED, "Qwen"},
    Style{"google", 0x4285F4, 0x4285F4, "Google"},       Style{"mistral", 0xFA520F, 0xFA520F, "Mistral"},
    Style{"meta", 0x0866FF, 0x0866FF, "Meta"},           Style{"deepseek", 0x4D6BFE, 0x4D6BFE, "DeepSeek"},
};
constexpr Style fallback{"", 0x8E8E93, 0x98989D, "Unknown"};

std::optional<std::size_t> row(const VendorID& vendor) {
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (styles[i].vendor == vendor.rawValue) return i;
  }
  return std::nullopt;
}

const Logger& log() {
  static const Logger logger(std::string(kLogSubsystem), "ReviewPresentation.Vendors");
  return logger;
}

QString pictureName(std::size_t i) { return QStringLiteral("vendor-") + QString::fromUtf8(styles[i].vendor); }

/// The glyph of each known vendor, read once.
const std::array<QString, styles.size()>& vendorGlyphs() {
  // Initialisation of a local static runs once even with several threads calling, so each picture
  // is checked, and a failure logged, a single time here.
  static const std::array<QString, styles.size()> glyphs = [] {
    std::array<QString, styles.size()> result;
    for (std::size_t i = 0; i < styles.size(); ++i) {
      result[i] = VendorAvatarStyles::readableGlyph(QStringLiteral(":/quorvex/vendors/") + pictureName(i) +
                                                    QStringLiteral(".svg"));
    }
    return result;
  }();
  return glyphs;
}

}  // namespace

VendorAvatar VendorAvatarStyles::avatar(const VendorID& vendor) {
  if (auto i = row(vendor)) return {DynamicColor::dynamic(styles[*i].light, styles[*i].dark), vendorGlyphs()[*i]};
  return {DynamicColor::dynamic(fallback.light, fallback.dark), fallbackGlyph()};
}

std::string VendorAvatarStyles::makerName(const VendorID& vendor) {
  auto i = row(vendor);
  return std::string(i ? styles[*i].makerName : fallback.makerName);
}

// Tells whether the vendor has a table row, not whether its picture could be read.
// reviewerIdentity uses it as the test for a known vendor.
std::optional<std::string> VendorAvatarStyles::imageName(const VendorID& vendor) {
  if (auto i = row(vendor)) return pictureName(*i).toStdString();
  return std::nullopt;
}

QString VendorAvatarStyles::fallbackGlyph() { return symbolResourcePath("questionmark"); }

QString VendorAvatarStyles::readableGlyph(const QString& path) {
  // The renderer serves only to test that the file parses; callers get the path back, not an
  // image.
  QSvgRenderer renderer(path);
  if (renderer.isValid()) return path;
  log().error("vendor picture unreadable: path={}", path.toStdString());
  return fallbackGlyph();
}

}  // namespace quorvex
