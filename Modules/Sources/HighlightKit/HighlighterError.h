// The error of the highlighter and its query lookup.
//
// Only highlighter creation throws it: a highlight query that cannot be found, read or compiled, or
// a grammar the parser cannot take. Token production and colouring never throw it; the symbol
// extractor reports the same situations as diagnostics instead.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorvex {

class HighlighterError : public std::runtime_error {
 public:
  enum class Kind {
    /// No highlights.scm for `language()`: a grammar bundle name ("TreeSitterBash_TreeSitterBash"), or
    /// "markdown_inline" when our own Markdown inline query is missing.
    missingHighlightsQuery,
    /// The query file at `path()` could not be read.
    unreadableQuery,
    /// The query file at `path()` does not compile for its grammar (`offset()` is the byte offset of
    /// the fault, `detail()` says what is wrong), or one of its #match? patterns is no valid regex.
    invalidQuery,
    /// The parser refuses the grammar of `language()` (a raw value): none is compiled in, or its ABI
    /// version is one this tree-sitter runtime cannot read.
    languageRefused,
  };

  static HighlighterError missingHighlightsQuery(std::string language);
  static HighlighterError unreadableQuery(std::string path, std::string detail);
  static HighlighterError invalidQuery(std::string path, std::uint32_t offset, std::string detail);
  static HighlighterError languageRefused(std::string language, std::string detail);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The name the query or grammar was looked for under; empty for the two query-file cases.
  [[nodiscard]] const std::string& language() const noexcept { return language_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] std::uint32_t offset() const noexcept { return offset_; }
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }

 private:
  HighlighterError(Kind kind, std::string language, std::string path, std::uint32_t offset, std::string detail);

  Kind kind_;
  std::string language_;
  std::string path_;
  std::uint32_t offset_ = 0;
  std::string detail_;
};

}  // namespace quorvex
