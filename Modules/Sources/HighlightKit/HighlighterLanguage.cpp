/*
 * Maps file names and extensions to languages, and languages to their raw names and grammar bundle
 * names. The lookups from a language index tables by the enumerator's value, so these tables must
 * follow the declaration order of the enumeration. The lookups from a path go the other way: they
 * lower the case of the text and scan small tables of lower-case keys, whole file names before
 * extensions. Everything here is constant data, so no call depends on an earlier one.
 */
#include "HighlightKit/HighlighterLanguage.h"

#include "PlatformFoundation/Text.h"

#include <string>
#include <utility>

namespace quorvex {

namespace {

// The language is stored beside its bundle name only so that the order of the rows can be checked
// at compile time and the full list derived from them.
struct LanguageInfo {
  HighlighterLanguage language;
  std::string_view bundleName;
};

// Read by position through info(), so a new language needs its row at the same place as in the
// enumeration. The two TypeScript grammars share one package, which is why tsx and typescript
// differ only in the second half of the name.
constexpr std::array<LanguageInfo, highlighterLanguageCount> infos{{
    {HighlighterLanguage::astro, "TreeSitterAstro_TreeSitterAstro"},
    {HighlighterLanguage::bash, "TreeSitterBash_TreeSitterBash"},
    {HighlighterLanguage::c, "TreeSitterC_TreeSitterC"},
    {HighlighterLanguage::cpp, "TreeSitterCPP_TreeSitterCPP"},
    {HighlighterLanguage::css, "TreeSitterCSS_TreeSitterCSS"},
    {HighlighterLanguage::dart, "TreeSitterDart_TreeSitterDart"},
    {HighlighterLanguage::dockerfile, "TreeSitterDockerfile_TreeSitterDockerfile"},
    {HighlighterLanguage::go, "TreeSitterGo_TreeSitterGo"},
    {HighlighterLanguage::graphql, "TreeSitterGraphQL_TreeSitterGraphQL"},
    {HighlighterLanguage::hcl, "TreeSitterHCL_TreeSitterHCL"},
    {HighlighterLanguage::html, "TreeSitterHTML_TreeSitterHTML"},
    {HighlighterLanguage::java, "TreeSitterJava_TreeSitterJava"},
    {HighlighterLanguage::javascript, "TreeSitterJavaScript_TreeSitterJavaScript"},
    {HighlighterLanguage::json, "TreeSitterJSON_TreeSitterJSON"},
    {HighlighterLanguage::kotlin, "TreeSitterKotlin_TreeSitterKotlin"},
    {HighlighterLanguage::markdown, "TreeSitterMarkdown_TreeSitterMarkdown"},
    {HighlighterLanguage::php, "TreeSitterPHP_TreeSitterPHP"},
    {HighlighterLanguage::python, "TreeSitterPython_TreeSitterPython"},
    {HighlighterLanguage::ruby, "TreeSitterRuby_TreeSitterRuby"},
    {HighlighterLanguage::rust, "TreeSitterRust_TreeSitterRust"},
    {HighlighterLanguage::scss, "TreeSitterSCSS_TreeSitterSCSS"},
    {HighlighterLanguage::sql, "TreeSitterSql_TreeSitterSql"},
    {HighlighterLanguage::svelte, "TreeSitterSvelte_TreeSitterSvelte"},
    {HighlighterLanguage::swift, "TreeSitterSwift_TreeSitterSwift"},
    {HighlighterLanguage::toml, "TreeSitterTOML_TreeSitterTOML"},
    {HighlighterLanguage::tsx, "TreeSitterTypeScript_TreeSitterTSX"},
    {HighlighterLanguage::typescript, "TreeSitterTypeScript_TreeSitterTypeScript"},
    {HighlighterLanguage::vue, "TreeSitterVue_TreeSitterVue"},
    {HighlighterLanguage::yaml, "TreeSitterYAML_TreeSitterYAML"},
}};
// Fails the build when a row is out of place: with c and cpp swapped, infos[2].language would be
// 3. A forgotten row is caught too, because the array's last element would then be
// zero-initialised to astro, which is 0 and not 28.
static_assert(
    [] {
      for (std::size_t i = 0; i < infos.size(); ++i) {
        if (static_cast<std::size_t>(infos[i].language) != i) return false;
      }
      return true;
    }(),
    "one row per language, in declaration order");

// 56 entries; disjoint, so their order does not matter.
constexpr std::pair<std::string_view, HighlighterLanguage> extensions[] = {
    {"astro", HighlighterLanguage::astro},
    {"sh", HighlighterLanguage::bash},
    {"bash", HighlighterLanguage::bash},
    {"zsh", HighlighterLanguage::bash},
    {"c", HighlighterLanguage::c},
    {"h", HighlighterLanguage::c},
    {"cc", HighlighterLanguage::cpp},
    {"cpp", HighlighterLanguage::cpp},
    {"cxx", HighlighterLanguage::cpp},
    {"c++", HighlighterLanguage::cpp},
    {"hh", HighlighterLanguage::cpp},
    {"hpp", HighlighterLanguage::cpp},
    {"hxx", HighlighterLanguage::cpp},
    {"h++", HighlighterLanguage::cpp},
    {"ipp", HighlighterLanguage::cpp},
    {"css", HighlighterLanguage::css},
    {"dart", HighlighterLanguage::dart},
    {"dockerfile", HighlighterLanguage::dockerfile},
    {"go", HighlighterLanguage::go},
    {"graphql", HighlighterLanguage::graphql},
    {"gql", HighlighterLanguage::graphql},
    {"hcl", HighlighterLanguage::hcl},
    {"tf", HighlighterLanguage::hcl},
    {"tfvars", HighlighterLanguage::hcl},
    {"html", HighlighterLanguage::html},
    {"htm", HighlighterLanguage::html},
    {"java", HighlighterLanguage::java},
    {"js", HighlighterLanguage::javascript},
    {"mjs", HighlighterLanguage::javascript},
    {"cjs", HighlighterLanguage::javascript},
    {"jsx", HighlighterLanguage::javascript},
    {"json", HighlighterLanguage::json},
    {"kt", HighlighterLanguage::kotlin},
    {"kts", HighlighterLanguage::kotlin},
    {"md", HighlighterLanguage::markdown},
    {"markdown", HighlighterLanguage::markdown},
    {"php", HighlighterLanguage::php},
    {"phtml", HighlighterLanguage::php},
    {"py", HighlighterLanguage::python},
    {"pyi", HighlighterLanguage::python},
    {"rb", HighlighterLanguage::ruby},
    {"rake", HighlighterLanguage::ruby},
    {"gemspec", HighlighterLanguage::ruby},
    {"rs", HighlighterLanguage::rust},
    {"scss", HighlighterLanguage::scss},
    {"sql", HighlighterLanguage::sql},
    {"svelte", HighlighterLanguage::svelte},
    {"swift", HighlighterLanguage::swift},
    {"toml", HighlighterLanguage::toml},
    {"tsx", HighlighterLanguage::tsx},
    {"ts", HighlighterLanguage::typescript},
    {"mts", HighlighterLanguage::typescript},
    {"cts", HighlighterLanguage::typescript},
    {"vue", HighlighterLanguage::vue},
    {"yml", HighlighterLanguage::yaml},
    {"yaml", HighlighterLanguage::yaml},
};
// The array takes its size from its rows, so this count has to change with every row added or
// removed.
static_assert(std::size(extensions) == 56);

// Keys must be lower case, as they are compared with the lowered file name.
constexpr std::pair<std::string_view, HighlighterLanguage> exactFileNames[] = {
    {"dockerfile", HighlighterLanguage::dockerfile}, {"gemfile", HighlighterLanguage::ruby},
    {"rakefile", HighlighterLanguage::ruby},         {"guardfile", HighlighterLanguage::ruby},
    {"podfile", HighlighterLanguage::ruby},
};

// The index is not checked: the value must be one of the enumerators.
const LanguageInfo& info(HighlighterLanguage language) { return infos[static_cast<std::size_t>(language)]; }

// Foundation's lastPathComponent: the text after the last slash, trailing slashes ignored; a path of
// slashes only is "/".
std::string_view lastPathComponent(std::string_view path) {
  // Finds nothing both for an empty path and for one made of slashes only; the next line tells the
  // two apart.
  auto end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? path : std::string_view("/");
  // For "a/b.cpp//" the last character that is no slash is at 6, which leaves "a/b.cpp"; the slash
  // at 1 then gives "b.cpp". The result is a view into the caller's text.
  path = path.substr(0, end + 1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Foundation's pathExtension of one component: the text after its last dot; a dot that begins the
// component (".bashrc") starts no extension.
std::string_view pathExtension(std::string_view component) {
  auto dot = component.rfind('.');
  // A dot at the end needs no case of its own: "name." gives an empty view from the substr below,
  // the same as no extension. "x.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return component.substr(dot + 1);
}

}  // namespace

const std::array<HighlighterLanguage, highlighterLanguageCount>& allHighlighterLanguages() {
  // Computed at compile time from infos, so the list cannot drift from the table; the static
  // storage keeps the returned reference valid until the process ends.
  static constexpr auto all = [] {
    std::array<HighlighterLanguage, highlighterLanguageCount> result{};
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = infos[i].language;
    return result;
  }();
  return all;
}

std::string_view rawValue(HighlighterLanguage language) {
  // Indexes the name table by the enumerator's value, so that table must keep declaration order
  // just as infos does.
  return JsonEnumNames<HighlighterLanguage>::names[static_cast<std::size_t>(language)];
}

std::optional<HighlighterLanguage> languageFromRawValue(std::string_view raw) {
  return enumFromName<HighlighterLanguage>(raw);
}

std::optional<HighlighterLanguage> languageForFileExtension(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  // The table holds lower-case keys only, so "JSON" has to become "json" before the exact
  // comparison.
  std::string lowered = text::lowercased(extension);
  for (const auto& [ext, language] : extensions) {
    if (ext == lowered) return language;
  }
  return std::nullopt;
}

// Tries the whole last component first, then its extension. "src/Gemfile" becomes "gemfile" and
// matches as ruby, although it has no extension; "Dockerfile.dev" is no exact name, and its
// extension "dev" is not in the table, so it gives nothing.
std::optional<HighlighterLanguage> languageForPath(std::string_view path) {
  std::string_view component = lastPathComponent(path);
  std::string lowered = text::lowercased(component);
  for (const auto& [name, language] : exactFileNames) {
    if (name == lowered) return language;
  }
  // Taken from the component in its original case, since languageForFileExtension() does the
  // lowering itself.
  std::string_view extension = pathExtension(component);
  if (extension.empty()) return std::nullopt;
  return languageForFileExtension(extension);
}

std::string_view grammarBundleName(HighlighterLanguage language) { return info(language).bundleName; }

// Tied to the raw value, so renaming a language also moves the folder in which its override is
// looked up.
std::string_view queryName(HighlighterLanguage language) { return rawValue(language); }

}  // namespace quorvex
