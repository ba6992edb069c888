// One highlight token: a range of a text and the name of the query capture that matched it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorvex {

/// A range of a text in UTF-16 code units.
struct HighlightRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const HighlightRange&, const HighlightRange&) = default;
};

struct HighlightToken {
  HighlightRange range;
  /// The capture's name as the query writes it, dotted ("function.builtin").
  std::string captureName;

  /// Capture names compare by canonical equivalence.
  friend bool operator==(const HighlightToken& a, const HighlightToken& b);
};

/// Captures that mark text for other tools and never colour it: "spell", "nospell", "none",
/// "conceal" (and their dotted forms) and helper captures whose name begins with "_".
[[nodiscard]] bool isNonVisualCapture(std::string_view captureName);

}  // namespace quorvex

template <>
struct std::hash<quorvex::HighlightToken> {
  std::size_t operator()(const quorvex::HighlightToken& token) const;
};
