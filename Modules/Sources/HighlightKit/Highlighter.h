// The syntax highlighter of one language: parses a text with the language's tree-sitter grammar, runs
// its highlight query and returns the matched captures as tokens, with the tokens of embedded
// languages (script and style elements, Markdown inline text) added in host coordinates; and colours
// the lines of a file with a theme.
//
// Contract:
//  - One highlighter serves one language and is immutable after creation; keep one per language and
//    reuse it (shared() keeps one per language for the whole process). Creation reads and compiles the queries (ours first, then the published one; see
//    HighlightResources) and throws HighlighterError when one cannot be found, read or compiled, or a
//    grammar is refused; nothing is left behind then and the caller shows the file uncoloured.
//  - Calls may come from any thread. They run one at a time on the highlighter's own serial executor
//    and block the caller until done. language() needs no waiting.
//  - tokens() and highlightLines() never throw HighlighterError: an unparsable text gives fewer tokens
//    or none. Captures that do not paint (isNonVisualCapture) are not tokens.
//  - Ranges are UTF-16 code units of the text given. Tokens come in the query cursor's capture order
//    (by node start; the captures of one node by pattern index), host tokens first, then each
//    injection's. Where tokens overlap, the later one's colour wins, so the last pattern that
//    captures a node decides its colour and injected text takes its own language's colours.
//
//   Highlighter highlighter(HighlighterLanguage::cpp);
//   std::vector<AttributedText> lines = highlighter.highlightLines(headLines, HighlightTheme::dark());
#pragma once

#include "HighlightKit/HighlightResources.h"
#include "HighlightKit/HighlightTheme.h"
#include "HighlightKit/HighlightToken.h"
#include "HighlightKit/HighlightedText.h"
#include "HighlightKit/HighlighterLanguage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class Highlighter {
 public:
  /// With the installed resources.
  explicit Highlighter(HighlighterLanguage language);
  Highlighter(HighlighterLanguage language, const HighlightResources& resources);
  ~Highlighter();
  Highlighter(const Highlighter&) = delete;
  Highlighter& operator=(const Highlighter&) = delete;

  [[nodiscard]] HighlighterLanguage language() const noexcept { return language_; }

  /// The process's highlighter of the language with the installed resources, made by the first call
  /// (which compiles its queries; a concurrent call for the same language waits for it) and kept until
  /// the process ends; null when it cannot be made, and the next call tries again. Any thread.
  [[nodiscard]] static std::shared_ptr<Highlighter> shared(HighlighterLanguage language);

  /// The tokens of a UTF-8 text.
  [[nodiscard]] std::vector<HighlightToken> tokens(std::string_view text);

  /// Colours a file given as its lines (without line breaks): the lines are joined with "\n" and
  /// tokenised once, so constructs spanning lines colour every line they cover; the result has one
  /// text per line, in order, line breaks uncoloured.
  [[nodiscard]] std::vector<AttributedText> highlightLines(const std::vector<std::string>& lines,
                                                           const HighlightTheme& theme);
  /// highlightLines on the calling thread rather than the executor's, for measuring the work apart from
  /// the hand-off. No other thread may use the highlighter meanwhile.
  [[nodiscard]] std::vector<AttributedText> highlightLinesOnCallingThread(const std::vector<std::string>& lines,
                                                                          const HighlightTheme& theme);

  /// Query locations in the installed resources (see HighlightResources).
  [[nodiscard]] static std::optional<std::filesystem::path> moduleQueryURL(std::string_view name);
  [[nodiscard]] static std::filesystem::path grammarQueryURL(std::string_view bundleName);

 private:
  struct Impl;
  HighlighterLanguage language_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex
