/*
 * Checks the language name that LanguageGuesser::guess gives for a file path, with one table row
 * for each path and no state shared between rows.
 */
#include "FeaturesAIReview/LanguageGuesser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvex {
namespace language_guesser_tests {

struct Case {
  std::string path;
  std::optional<std::string> language;
};

class LanguageGuesserTest : public ::testing::TestWithParam<Case> {};

TEST_P(LanguageGuesserTest, NamesTheLanguageOfTheExtension) {
  EXPECT_EQ(LanguageGuesser::guess(GetParam().path), GetParam().language) << GetParam().path;
}

// Case is ignored, and the last dot of the file name counts: "App.SWIFT" is swift, while
// "pkg.tar.gz" is read as gz and has no language. In "dir.d/noext" the dot belongs to the folder,
// so there is no extension. Several extensions may share a language, as sass and scss do.
INSTANTIATE_TEST_SUITE_P(
    Paths, LanguageGuesserTest,
    ::testing::Values(Case{"Sources/App.SWIFT", "swift"}, Case{"web/view.tsx", "tsx"}, Case{"web/a.ts", "typescript"},
                      Case{"lib/x.mjs", "javascript"}, Case{"lib/x.cjs", "javascript"}, Case{"ui/x.jsx", "jsx"},
                      Case{"include/x.h", "c"}, Case{"src/x.hpp", "cpp"}, Case{"src/x.cc", "cpp"},
                      Case{"style/x.sass", "scss"}, Case{"style/x.scss", "scss"}, Case{"run.zsh", "shell"},
                      Case{"Makefile", std::nullopt}, Case{"dist/pkg.tar.gz", std::nullopt},
                      Case{"Cargo.lock", std::nullopt}, Case{"trailing.", std::nullopt},
                      Case{"dir.d/noext", std::nullopt}, Case{"a/b.MM", "objective-c++"}, Case{"a/b.m", "objective-c"},
                      Case{"docs/README.markdown", "markdown"}, Case{"conf.yml", "yaml"}, Case{"x.kts", "kotlin"},
                      Case{"q.sql", "sql"}, Case{"p.xml", "xml"}, Case{"i.htm", "html"}, Case{"t.toml", "toml"}));

}  // namespace
}  // namespace quorvex
