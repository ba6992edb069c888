// The language of a file named by its path, from its extension alone.
//
//   LanguageGuesser::guess("Sources/App.SWIFT") == "swift";  LanguageGuesser::guess("Makefile") == nullopt
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class LanguageGuesser {
 public:
  LanguageGuesser() = delete;

  /// The language of the path's extension (the text after the last dot of the last component, in any
  /// letter case); none for an unknown or empty extension. Pure; any thread.
  [[nodiscard]] static std::optional<std::string> guess(std::string_view path);
};

}  // namespace quorvex
