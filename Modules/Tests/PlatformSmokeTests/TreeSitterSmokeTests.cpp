// The tree-sitter runtime built from the npm sources links and runs.
#include <tree_sitter/api.h>

#include <gtest/gtest.h>

#include <memory>

namespace quorvex {
namespace tree_sitter_smoke_tests {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

TEST(TreeSitterSmoke, CreatesAParserWithoutALanguage) {
  ParserPtr parser(ts_parser_new());
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(ts_parser_language(parser.get()), nullptr);
  // Without a language there is nothing to parse with: the runtime answers with no tree.
  EXPECT_EQ(ts_parser_parse_string(parser.get(), nullptr, "x", 1), nullptr);
}

}  // namespace
}  // namespace quorvex
