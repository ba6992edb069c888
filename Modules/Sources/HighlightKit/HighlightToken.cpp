#include "HighlightKit/HighlightToken.h"

#include "HighlightKit/HashSupport.h"
#include "PlatformFoundation/Text.h"

namespace quorvex {

bool operator==(const HighlightToken& a, const HighlightToken& b) {
  return a.range == b.range && text::canonicallyEqual(a.captureName, b.captureName);
}

bool isNonVisualCapture(std::string_view captureName) {
  if (captureName.starts_with('_')) return true;
  std::string_view head = captureName.substr(0, captureName.find('.'));
  return head == "spell" || head == "nospell" || head == "none" || head == "conceal";
}

}  // namespace quorvex

std::size_t std::hash<quorvex::HighlightToken>::operator()(const quorvex::HighlightToken& token) const {
  std::size_t seed = 0;
  quorvex::detail::hashCombineValue(seed, token.range.location);
  quorvex::detail::hashCombineValue(seed, token.range.length);
  quorvex::detail::hashCombine(seed, quorvex::text::canonicalHash(token.captureName));
  return seed;
}
