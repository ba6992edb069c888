// Shared helpers of the HighlightKit tests: fixtures, the winning capture of a piece of text, and
// temporary resource folders.
#pragma once

#include "HighlightKit/HighlightToken.h"
#include "HighlightKit/Highlighter.h"
#include "PlatformFoundation/Text.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::testing {

inline std::filesystem::path fixturePath(std::string_view name) {
  return std::filesystem::path(QUORVEX_HIGHLIGHT_FIXTURES) / std::string(name);
}

inline std::string fixture(std::string_view name) { return readFile(fixturePath(name)); }

/// The UTF-16 range of the `occurrence`-th (0-based) appearance of `needle` in `text`.
inline std::optional<HighlightRange> rangeOf(std::string_view text, std::string_view needle, int occurrence = 0) {
  std::size_t at = std::string_view::npos;
  std::size_t from = 0;
  for (int i = 0; i <= occurrence; ++i) {
    at = text.find(needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
  }
  auto location = static_cast<std::int64_t>(text::toUTF16(text.substr(0, at)).size());
  return HighlightRange{location, static_cast<std::int64_t>(text::toUTF16(needle).size())};
}

/// The capture that colours a range: the last token (tokens apply in order, later ones win) whose
/// range covers it; empty when none does.
inline std::string winningCapture(const std::vector<HighlightToken>& tokens, HighlightRange range) {
  std::string winner;
  for (const auto& token : tokens) {
    if (token.range.location <= range.location &&
        token.range.location + token.range.length >= range.location + range.length) {
      winner = token.captureName;
    }
  }
  return winner;
}

/// One installed highlighter per language for the whole test binary: creation compiles the queries,
/// which is slow under the sanitizers. Main thread only.
inline Highlighter& highlighterFor(HighlighterLanguage language) {
  static std::map<HighlighterLanguage, std::unique_ptr<Highlighter>> highlighters;
  auto& slot = highlighters[language];
  if (!slot) slot = std::make_unique<Highlighter>(language);
  return *slot;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) result += '\n';
    result += lines[i];
  }
  return result;
}

inline std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  for (auto line : text::splitLines(text)) lines.emplace_back(line);
  return lines;
}

}  // namespace quorvex::testing
