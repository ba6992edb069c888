/*
 * Compares and hashes tokens by the same three values and decides which captures paint nothing.
 */
#include "HighlightKit/HighlightToken.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

bool operator==(const HighlightToken& a, const HighlightToken& b) {
  return a.range == b.range && text::canonicallyEqual(a.captureName, b.captureName);
}

bool isNonVisualCapture(std::string_view captureName) {
  if (captureName.starts_with('_')) return true;
  // Without a dot, find returns npos and substr keeps the whole name, so "spell.x" is cut to
  // "spell" while "spelling" stays whole and paints.
  std::string_view head = captureName.substr(0, captureName.find('.'));
  return head == "spell" || head == "nospell" || head == "none" || head == "conceal";
}

}  // namespace quorvex

std::size_t std::hash<quorvex::HighlightToken>::operator()(const quorvex::HighlightToken& token) const {
  return quorvex::Hasher()
      .add(token.range.location)
      .add(token.range.length)
      .addText(token.captureName)
      .finish();
}
