// Text predicates that a capture's own first unit or length can fail: the patterns around them still
// match exactly as the full evaluation decides.
#include "HighlightKit/HighlightResources.h"
#include "HighlightKit/Highlighter.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
namespace {

TEST(PredicateShortcutTest, PatternsMatchAsTheirWholePredicatesDecide) {
  TemporaryDirectory root;
  root.writeFile("Modules_HighlightKit.bundle/queries/json/highlights.scm", R"(
((number) @both (#match? @both "[05]$") (#match? @both "^[1-3]"))
((string) @sameLength (#eq? @sameLength "\"z\""))
((string) @notFirst (#not-match? @notFirst "^\"[a-m]"))
(pair key: (string) @_key value: (number) @keyed (#eq? @_key "\"n\""))
(pair key: (string) @keyFirst (#match? @keyFirst "^\"[A-Z]") value: (_) @_any)
((string_content) @content (#match? @content "^[a-z]"))
)");
  // ASCII apart from the "é" key, whose content starts beyond ASCII and so passes no shortcut.
  std::string source = R"({"n": 10, "m": 15, "Ab": "z", "a": 25, "é": 30, "": 5, "n": 7})";
  Highlighter highlighter(HighlighterLanguage::json, HighlightResources(root.path()));
  std::vector<HighlightToken> tokens = highlighter.tokens(source);
  std::u16string source16 = text::toUTF16(source);
  auto texts = [&](std::string_view capture) {
    std::vector<std::string> result;
    for (const auto& token : tokens) {
      if (token.captureName != capture) continue;
      result.push_back(text::fromUTF16(std::u16string_view(source16).substr(
          static_cast<std::size_t>(token.range.location), static_cast<std::size_t>(token.range.length))));
    }
    return result;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts("both"), (V{"10", "15", "25", "30"}));
  EXPECT_EQ(texts("sameLength"), V{"\"z\""});
  EXPECT_EQ(texts("notFirst"), (V{"\"n\"", "\"Ab\"", "\"z\"", "\"é\"", "\"\"", "\"n\""}));
  EXPECT_EQ(texts("keyed"), (V{"10", "7"}));
  EXPECT_EQ(texts("keyFirst"), V{"\"Ab\""});
  EXPECT_EQ(texts("content"), (V{"n", "m", "z", "a", "n"}));
}

}  // namespace
}  // namespace quorvex
