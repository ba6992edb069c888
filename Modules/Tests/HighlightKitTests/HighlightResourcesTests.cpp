/*
 * Checks how query files are looked up under a resource root and how a failed lookup or an
 * unusable query surfaces as a HighlighterError. Many of the tests lay out small bundle folders in
 * a temporary directory, build a HighlightResources on its path, and ask it for a query or
 * construct a Highlighter from it. Failures go through kindOf, which turns the thrown error into a
 * kind and a language name that can be compared.
 */
#include "HighlightKit/HighlightResources.h"
#include "HighlightKit/Highlighter.h"
#include "HighlightKit/HighlighterError.h"
#include "PlatformFoundation/AppPaths.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace highlight_resources_tests {

namespace fs = std::filesystem;

// Runs f and returns the kind of the HighlighterError it throws, copying the error's language into
// the optional out-parameter. If f returns normally, the failure is recorded without leaving the
// function, because a value must still be returned; that value is arbitrary, and the recorded
// failure fails the test even where it equals the expected kind. Exceptions of other types pass
// through to the test framework.
HighlighterError::Kind kindOf(const std::function<void()>& f, std::string* language = nullptr) {
  try {
    f();
  } catch (const HighlighterError& error) {
    if (language) *language = error.language();
    return error.kind();
  }
  ADD_FAILURE() << "no HighlighterError";
  return HighlighterError::Kind::languageRefused;
}

TEST(HighlightResourcesTest, InstalledResourcesLieBesideTheExecutable) {
  const auto& resources = HighlightResources::installed();
  EXPECT_EQ(resources.root(), (executableDirectory() / ".." / "share" / "quorvex").lexically_normal());
  EXPECT_TRUE(fs::is_directory(resources.root() / "Modules_HighlightKit.bundle"));
  // Our own Markdown inline query is required; the published Bash one is beside it.
  EXPECT_TRUE(resources.moduleQueryURL("markdown_inline").has_value());
  EXPECT_EQ(Highlighter::grammarQueryURL("TreeSitterBash_TreeSitterBash"),
            resources.root() / "TreeSitterBash_TreeSitterBash.bundle" / "queries" / "highlights.scm");
  EXPECT_EQ(Highlighter::moduleQueryURL("no-such-language"), std::nullopt);
}

// A holds its query only under Contents/Resources, so the lookup has to reach that layout; B holds
// both, and the flat queries folder wins.
TEST(HighlightResourcesTest, GrammarQueryIsFoundInEitherLayout) {
  TemporaryDirectory root;
  root.writeFile("A.bundle/Contents/Resources/queries/highlights.scm", "(x) @y");
  root.writeFile("B.bundle/queries/highlights.scm", "(x) @y");
  root.writeFile("B.bundle/Contents/Resources/queries/highlights.scm", "(x) @y");
  HighlightResources resources(root.path());
  EXPECT_EQ(resources.grammarQueryURL("A"), root / "A.bundle/Contents/Resources/queries/highlights.scm");
  EXPECT_EQ(resources.grammarQueryURL("B"), root / "B.bundle/queries/highlights.scm");
}

TEST(HighlightResourcesTest, BundleWithoutQueryFailsWithItsName) {
  TemporaryDirectory root;
  // The README makes the bundle and its queries folder exist, so what fails is the lookup of
  // highlights.scm itself, not of the bundle.
  root.writeFile("TreeSitterGo_TreeSitterGo.bundle/queries/README", "no query here");
  HighlightResources resources(root.path());
  std::string language;
  EXPECT_EQ(kindOf([&] { (void)resources.grammarQueryURL("TreeSitterGo_TreeSitterGo"); }, &language),
            HighlighterError::Kind::missingHighlightsQuery);
  EXPECT_EQ(language, "TreeSitterGo_TreeSitterGo");
}

TEST(HighlightResourcesTest, OwnQueryComesBeforeThePublishedOne) {
  TemporaryDirectory root;
  root.writeFile("Modules_HighlightKit.bundle/queries/json/highlights.scm", "(number) @own");
  root.writeFile("TreeSitterJSON_TreeSitterJSON.bundle/queries/highlights.scm", "(number) @published");
  root.writeFile("TreeSitterGo_TreeSitterGo.bundle/queries/highlights.scm", "(identifier) @published");
  HighlightResources resources(root.path());
  EXPECT_EQ(resources.highlightsQueryURL(HighlighterLanguage::json),
            root / "Modules_HighlightKit.bundle/queries/json/highlights.scm");
  EXPECT_EQ(resources.highlightsQueryURL(HighlighterLanguage::go),
            root / "TreeSitterGo_TreeSitterGo.bundle/queries/highlights.scm");
  // The two JSON queries capture the same node under different names, so the capture name of the
  // single token proves which file the highlighter really compiled.
  Highlighter json(HighlighterLanguage::json, resources);
  auto tokens = json.tokens("[1]");
  ASSERT_EQ(tokens.size(), 1U);
  EXPECT_EQ(tokens[0].captureName, "own");
}

TEST(HighlightResourcesTest, MarkdownNeedsOurInlineQuery) {
  TemporaryDirectory root;
  const auto& installed = HighlightResources::installed();
  // Only the block query is copied, so creation gets past it and fails on the inline one; the
  // error then carries the query name markdown_inline, not a grammar bundle name.
  fs::create_directories(root / "Modules_HighlightKit.bundle/queries/markdown");
  fs::copy_file(installed.highlightsQueryURL(HighlighterLanguage::markdown),
                root / "Modules_HighlightKit.bundle/queries/markdown/highlights.scm");
  std::string language;
  EXPECT_EQ(kindOf([&] { Highlighter(HighlighterLanguage::markdown, HighlightResources(root.path())); }, &language),
            HighlighterError::Kind::missingHighlightsQuery);
  EXPECT_EQ(language, "markdown_inline");
}

TEST(HighlightResourcesTest, InjectedLanguageQueryMustBeFound) {
  TemporaryDirectory root;
  const auto& installed = HighlightResources::installed();
  // HTML and JavaScript get their queries while CSS gets none. The error names the CSS bundle
  // although HTML was asked for, which shows that injected languages are resolved when the host
  // highlighter is created.
  for (auto language : {HighlighterLanguage::html, HighlighterLanguage::javascript}) {
    fs::path to = root / (std::string(grammarBundleName(language)) + ".bundle") / "queries" / "highlights.scm";
    fs::create_directories(to.parent_path());
    fs::copy_file(installed.highlightsQueryURL(language), to);
  }
  std::string language;
  EXPECT_EQ(kindOf([&] { Highlighter(HighlighterLanguage::html, HighlightResources(root.path())); }, &language),
            HighlighterError::Kind::missingHighlightsQuery);
  EXPECT_EQ(language, "TreeSitterCSS_TreeSitterCSS");
}

TEST(HighlightResourcesTest, LanguagesWithoutGrammarFailAtCreation) {
  for (auto language : {HighlighterLanguage::astro, HighlighterLanguage::dockerfile, HighlighterLanguage::graphql}) {
    std::string payload;
    EXPECT_EQ(kindOf([&] { Highlighter highlighter(language); }, &payload),
              HighlighterError::Kind::missingHighlightsQuery);
    EXPECT_EQ(payload, grammarBundleName(language));
  }
}

TEST(HighlightResourcesTest, BrokenQueriesFailWithTheBindingError) {
  TemporaryDirectory root;
  // The first pattern is valid and the second names a node type that the JSON grammar lacks, so
  // one bad pattern rejects the whole query.
  auto path = root.writeFile("Modules_HighlightKit.bundle/queries/json/highlights.scm", "(number) @n\n(nosuchnode) @x");
  EXPECT_EQ(kindOf([&] { Highlighter(HighlighterLanguage::json, HighlightResources(root.path())); }),
            HighlighterError::Kind::invalidQuery);
  // Here the node type is fine and the regex inside #match? is not; that too must fail at
  // creation, not at first use.
  writeFile(path, "((number) @n (#match? @n \"[unclosed\"))");
  EXPECT_EQ(kindOf([&] { Highlighter(HighlighterLanguage::json, HighlightResources(root.path())); }),
            HighlighterError::Kind::invalidQuery);
  fs::remove(path);
  fs::create_directories(path);  // a folder where the file should be is not readable as a query
  root.writeFile("TreeSitterJSON_TreeSitterJSON.bundle/queries/highlights.scm", "(number) @n");
  Highlighter fallback(HighlighterLanguage::json, HighlightResources(root.path()));
  EXPECT_EQ(fallback.tokens("[1]").size(), 1U);
}

}  // namespace
}  // namespace quorvex
