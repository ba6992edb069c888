/*
 * Checks the mapping from file paths and extensions to highlighter languages, and the names
 * derived from a language: raw value, query name, hash and grammar bundle. A path is reduced to
 * its last component, which is matched as a whole name or by its extension; nullopt means that the
 * file has no language. The enum tests guard the properties that let a language be stored or
 * indexed: dense values, unique names and a lossless round trip through the raw value.
 */
#include "HighlightKit/HighlighterLanguage.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace quorvex {
namespace highlighter_language_tests {

struct PathCase {
  std::string name;
  std::string path;
  std::optional<HighlighterLanguage> expected;
};

class LanguageForPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(LanguageForPathTest, MapsTheLastComponent) {
  EXPECT_EQ(languageForPath(GetParam().path), GetParam().expected) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LanguageForPathTest,
    ::testing::Values(PathCase{"Dockerfile", "Dockerfile", HighlighterLanguage::dockerfile},
                      PathCase{"DockerfileUpperCase", "DOCKERFILE", HighlighterLanguage::dockerfile},
                      PathCase{"DockerfileInFolder", "src/dockerfile", HighlighterLanguage::dockerfile},
                      PathCase{"Gemfile", "Gemfile", HighlighterLanguage::ruby},
                      PathCase{"Rakefile", "Rakefile", HighlighterLanguage::ruby},
                      PathCase{"Guardfile", "Guardfile", HighlighterLanguage::ruby},
                      PathCase{"Podfile", "ios/Podfile", HighlighterLanguage::ruby},
                      PathCase{"GemfileLock", "Gemfile.lock", std::nullopt},
                      PathCase{"DockerfileDev", "Dockerfile.dev", std::nullopt},
                      PathCase{"NamedDockerfile", "app.Dockerfile", HighlighterLanguage::dockerfile},
                      PathCase{"Makefile", "Makefile", std::nullopt},
                      PathCase{"UpperCaseTsx", "a/b/c.TSX", HighlighterLanguage::tsx},
                      PathCase{"HeaderIsC", "include/x.h", HighlighterLanguage::c},
                      PathCase{"HppIsCpp", "include/x.hpp", HighlighterLanguage::cpp},
                      PathCase{"Mjs", "a.mjs", HighlighterLanguage::javascript},
                      PathCase{"Jsx", "a.jsx", HighlighterLanguage::javascript},
                      PathCase{"Cts", "a.cts", HighlighterLanguage::typescript},
                      PathCase{"Tfvars", "prod.tfvars", HighlighterLanguage::hcl},
                      PathCase{"Yml", "ci.yml", HighlighterLanguage::yaml},
                      PathCase{"TrailingDot", "name.", std::nullopt},
                      PathCase{"TrailingSlash", "dir/main.go/", HighlighterLanguage::go},
                      PathCase{"AbsolutePath", "/repo/Sources/App.swift", HighlighterLanguage::swift},
                      PathCase{"HiddenFileHasNoExtension", ".bash", std::nullopt},
                      PathCase{"Readme", "README", std::nullopt}, PathCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(LanguageForFileExtensionTest, LowerCasesAndMatchesExactly) {
  EXPECT_EQ(languageForFileExtension("JSON"), HighlighterLanguage::json);
  EXPECT_EQ(languageForFileExtension("dockerfile"), HighlighterLanguage::dockerfile);
  EXPECT_EQ(languageForFileExtension("h++"), HighlighterLanguage::cpp);
  EXPECT_EQ(languageForFileExtension("Gql"), HighlighterLanguage::graphql);
  EXPECT_EQ(languageForFileExtension(""), std::nullopt);
  // The caller must strip the dot; an extension that still has it does not match.
  EXPECT_EQ(languageForFileExtension(".json"), std::nullopt);
  // File names are not extensions.
  EXPECT_EQ(languageForFileExtension("gemfile"), std::nullopt);
}

TEST(HighlighterLanguageTest, RawValuesAreTheCaseNamesInDeclarationOrder) {
  const auto& all = allHighlighterLanguages();
  ASSERT_EQ(all.size(), 29U);
  EXPECT_EQ(rawValue(all.front()), "astro");
  EXPECT_EQ(rawValue(all.back()), "yaml");
  std::set<std::string> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Each enumerator's value must equal its position in the list, so a language added to the enum
    // has to go into the list at the same place.
    EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
    EXPECT_EQ(languageFromRawValue(rawValue(all[i])), all[i]);
    EXPECT_EQ(queryName(all[i]), rawValue(all[i]));
    names.insert(std::string(rawValue(all[i])));
  }
  EXPECT_EQ(names.size(), 29U);
  EXPECT_EQ(languageFromRawValue("swift"), HighlighterLanguage::swift);
  // Unlike extensions, raw values are case-sensitive, and markdown_inline is a query name without
  // a language of its own.
  EXPECT_EQ(languageFromRawValue("Swift"), std::nullopt);
  EXPECT_EQ(languageFromRawValue("markdown_inline"), std::nullopt);
}

TEST(HighlighterLanguageTest, HashesLikeItsRawValue) {
  for (auto language : allHighlighterLanguages()) {
    // The hash must be that of the raw string; hashing the enum's integer value would fail here.
    EXPECT_EQ(std::hash<HighlighterLanguage>{}(language), std::hash<std::string>{}(std::string(rawValue(language))));
  }
}

TEST(HighlighterLanguageTest, GrammarBundleNamesKeepTheirIrregularSpelling) {
  EXPECT_EQ(grammarBundleName(HighlighterLanguage::sql), "TreeSitterSql_TreeSitterSql");
  EXPECT_EQ(grammarBundleName(HighlighterLanguage::cpp), "TreeSitterCPP_TreeSitterCPP");
  // TSX and TypeScript share the first half of the name and differ in the second, so a bundle name
  // cannot be built by repeating one word.
  EXPECT_EQ(grammarBundleName(HighlighterLanguage::tsx), "TreeSitterTypeScript_TreeSitterTSX");
  EXPECT_EQ(grammarBundleName(HighlighterLanguage::typescript), "TreeSitterTypeScript_TreeSitterTypeScript");
  EXPECT_EQ(grammarBundleName(HighlighterLanguage::markdown), "TreeSitterMarkdown_TreeSitterMarkdown");
}

}  // namespace
}  // namespace quorvex
