// The closed list of source languages that the highlighter and the symbol extractor understand, and
// how a file name or extension selects one.
//
// A language's raw value (its lower-case case name, "cpp", "typescript") is its only name: results,
// messages and cache keys use it. A language hashes like its raw value string. The absence of a
// language is an empty optional; callers show such files without highlighting or symbols.
//
//   auto language = languageForPath("src/App.TSX");   // HighlighterLanguage::tsx
//   rawValue(*language);                              // "tsx"
#pragma once

#include "PlatformFoundation/Json.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace quorvex {

/// The 29 languages, in declaration order (the order of allHighlighterLanguages()).
enum class HighlighterLanguage {
  astro,
  bash,
  c,
  cpp,
  css,
  dart,
  dockerfile,
  go,
  graphql,
  hcl,
  html,
  java,
  javascript,
  json,
  kotlin,
  markdown,
  php,
  python,
  ruby,
  rust,
  scss,
  sql,
  svelte,
  swift,
  toml,
  tsx,
  typescript,
  vue,
  yaml,
};

inline constexpr std::size_t highlighterLanguageCount = 29;

/// Every language in declaration order.
[[nodiscard]] const std::array<HighlighterLanguage, highlighterLanguageCount>& allHighlighterLanguages();

/// The case name, all lower case ("astro" ... "yaml").
[[nodiscard]] std::string_view rawValue(HighlighterLanguage language);

/// Exact, case-sensitive match with the raw values: "swift" is swift, "Swift" is nothing.
[[nodiscard]] std::optional<HighlighterLanguage> languageFromRawValue(std::string_view raw);

/// The language of a file extension given without its dot, in any letter case ("JSON", "h++"). The
/// empty extension and unknown ones give nothing. File names are not considered: "Dockerfile" has no
/// extension and gives nothing here.
[[nodiscard]] std::optional<HighlighterLanguage> languageForFileExtension(std::string_view extension);

/// The language of a path, from its last component: the exact file names "dockerfile" (dockerfile) and
/// "gemfile", "rakefile", "guardfile", "podfile" (ruby) in any letter case, else its extension.
/// "Dockerfile.dev" and "Makefile" give nothing; "app.Dockerfile" gives dockerfile.
[[nodiscard]] std::optional<HighlighterLanguage> languageForPath(std::string_view path);

/// The name of the resource bundle of the language's grammar package ("TreeSitterBash_TreeSitterBash"),
/// under which its published highlight query is looked for.
[[nodiscard]] std::string_view grammarBundleName(HighlighterLanguage language);

/// The folder of the language's query override under "queries/" of the module's own resources: the
/// raw value.
[[nodiscard]] std::string_view queryName(HighlighterLanguage language);

template <>
struct JsonEnumNames<HighlighterLanguage> {
  static constexpr std::array names{
      "astro", "bash", "c",          "cpp",   "css",    "dart",     "dockerfile", "go",     "graphql", "hcl",
      "html",  "java", "javascript", "json",  "kotlin", "markdown", "php",        "python", "ruby",    "rust",
      "scss",  "sql",  "svelte",     "swift", "toml",   "tsx",      "typescript", "vue",    "yaml"};
};

}  // namespace quorvex

/// A language hashes like its raw value string.
template <>
struct std::hash<quorvex::HighlighterLanguage> {
  std::size_t operator()(quorvex::HighlighterLanguage language) const noexcept {
    return std::hash<std::string_view>{}(quorvex::rawValue(language));
  }
};
