/*
 * Maps a path to a language name by cutting off its extension, lowering the case and searching a
 * fixed table; the file itself is not opened.
 */
#include "FeaturesAIReview/LanguageGuesser.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace quorvex {

namespace {

// Keys must be lower case and without the dot, or guess cannot match them. An "h" file counts as
// C, even in a C++ project.
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"swift", "swift"},       {"ts", "typescript"}, {"tsx", "tsx"},        {"js", "javascript"},
    {"mjs", "javascript"},    {"cjs", "javascript"}, {"jsx", "jsx"},       {"py", "python"},
    {"rs", "rust"},           {"go", "go"},         {"rb", "ruby"},        {"md", "markdown"},
    {"markdown", "markdown"}, {"json", "json"},     {"yml", "yaml"},       {"yaml", "yaml"},
    {"toml", "toml"},         {"html", "html"},     {"htm", "html"},       {"css", "css"},
    {"scss", "scss"},         {"sass", "scss"},     {"sh", "shell"},       {"bash", "shell"},
    {"zsh", "shell"},         {"c", "c"},           {"h", "c"},            {"cpp", "cpp"},
    {"cc", "cpp"},            {"cxx", "cpp"},       {"hpp", "cpp"},        {"hxx", "cpp"},
    {"java", "java"},         {"kt", "kotlin"},     {"kts", "kotlin"},     {"m", "objective-c"},
    {"mm", "objective-c++"},  {"sql", "sql"},       {"xml", "xml"},
};

}  // namespace

std::optional<std::string> LanguageGuesser::guess(std::string_view path) {
  // Only the last suffix counts: "a.tar.gz" gives ".gz", and a dot file such as ".gitignore" has
  // no extension at all.
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.size() < 2) return std::nullopt;  // none, or a lone dot
  extension.erase(0, 1);
  // Folds ASCII letters only, independent of the locale; other bytes pass unchanged.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  for (const auto& [key, language] : kLanguages) {
    if (key == extension) return std::string(language);
  }
  return std::nullopt;
}

}  // namespace quorvex
