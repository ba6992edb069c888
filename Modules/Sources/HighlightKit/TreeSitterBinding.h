// Internal to HighlightKit: thin owners over the tree-sitter C API (parser, tree, query, query cursor,
// tree cursor) and the text predicates that the C API parses but leaves to its callers.
//
// Every text goes to the parser as UTF-16 (little endian), so every node range is in UTF-16 code
// units: byte offsets halved. The handles are not thread-safe; each owner uses its own.
#pragma once

#include <tree_sitter/api.h>

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct URegularExpression;

namespace quorvex::ts {

/// A range of a UTF-16 text: location and length in code units.
struct Range16 {
  std::int64_t location = 0;
  std::int64_t length = 0;
};

[[nodiscard]] inline Range16 nodeRange(TSNode node) {
  std::uint32_t start = ts_node_start_byte(node) / 2;
  std::uint32_t end = ts_node_end_byte(node) / 2;
  return {start, static_cast<std::int64_t>(end) - start};
}

/// The node's text cut from the UTF-16 source it was parsed from; empty when its range lies outside.
[[nodiscard]] std::u16string_view nodeText(TSNode node, std::u16string_view source);

/// The node's type, or an empty view when it has none.
[[nodiscard]] inline std::string_view nodeType(TSNode node) {
  const char* type = ts_node_type(node);
  return type == nullptr ? std::string_view() : std::string_view(type);
}

/// The child in a named field, or nothing.
[[nodiscard]] std::optional<TSNode> childByField(TSNode node, std::string_view field);

class Tree {
 public:
  Tree() = default;
  explicit Tree(TSTree* tree) : tree_(tree) {}
  [[nodiscard]] bool empty() const noexcept { return tree_ == nullptr; }
  /// The root node; nothing for an empty tree.
  [[nodiscard]] std::optional<TSNode> root() const;

 private:
  struct Deleter {
    void operator()(TSTree* tree) const noexcept { ts_tree_delete(tree); }
  };
  std::unique_ptr<TSTree, Deleter> tree_;
};

class Parser {
 public:
  Parser();
  /// Throws HighlighterError(languageRefused) naming `name` when `language` is null or of an ABI
  /// version this runtime cannot read.
  void setLanguage(const TSLanguage* language, std::string_view name);
  /// A parse of the whole text, without a previous tree. An empty tree when the parser gives none.
  [[nodiscard]] Tree parse(std::u16string_view text);

 private:
  struct Deleter {
    void operator()(TSParser* parser) const noexcept { ts_parser_delete(parser); }
  };
  std::unique_ptr<TSParser, Deleter> parser_;
};

/// A compiled query with its text predicates (#eq?, #not-eq?, #match?, #not-match?, #any-of?,
/// #not-any-of? and their #any- forms). Other predicates and directives (#is-not? local, #set!,
/// #lua-match? ...) do not decide whether a pattern matches: they are ignored.
class Query {
 public:
  /// Compiles `source`; `origin` names it in errors. Throws HighlighterError(invalidQuery), also for a
  /// #match? pattern that is not a valid regular expression.
  Query(const TSLanguage* language, std::string_view source, std::string origin);
  /// Reads and compiles a query file. Throws HighlighterError(unreadableQuery or invalidQuery).
  [[nodiscard]] static Query fromFile(const TSLanguage* language, const std::filesystem::path& path);

  Query(Query&&) noexcept;
  Query& operator=(Query&&) noexcept;
  ~Query();

  [[nodiscard]] const TSQuery* get() const noexcept { return query_.get(); }
  [[nodiscard]] const std::string& captureName(std::uint32_t index) const { return captureNames_[index]; }
  /// True when every text predicate of the match's pattern holds for the match's nodes in `text`.
  /// `known` is the range of the capture `knownCapture` indexes, which the caller has at hand.
  [[nodiscard]] bool predicatesHold(const TSQueryMatch& match, std::u16string_view text, std::uint32_t knownCapture,
                                    Range16 known) const;
  /// Whether the pattern has text predicates at all; most have none, and then every match holds.
  [[nodiscard]] bool hasPredicates(std::uint32_t pattern) const { return patternHasPredicates_[pattern] != 0; }
  /// False when the capture's own text already fails one of the pattern's predicates, which then
  /// decides predicatesHold without looking further (most identifiers fail a test such as ^[A-Z] on
  /// their first character); true says nothing. `range` is the capture's node range in `text`.
  [[nodiscard]] bool mayHold(std::uint32_t pattern, std::uint32_t capture, Range16 range,
                             std::u16string_view text) const {
    const QuickTest& quick = quickTests_[pattern];
    if (quick.capture != capture) return true;
    if (range.location < 0 || range.length < 0 ||
        range.location + range.length > static_cast<std::int64_t>(text.size())) {
      range.length = 0;  // predicatesHold reads the text as empty then
    }
    if (quick.length >= 0) return range.length == quick.length;
    if (range.length == 0) return false;
    char16_t first = text[static_cast<std::size_t>(range.location)];
    return first >= 128 || quick.first.test(first);
  }

 private:
  struct Predicate;
  struct Regexes;
  /// A predicate that needs every node of `capture` to pass a test that the first unit or the length
  /// of a text can fail: a positive #match? whose regex needs one of `first` (with `length` -1), or a
  /// positive #eq? with a literal of `length` units. `capture` is none for a pattern without one.
  struct QuickTest {
    std::uint32_t capture = std::numeric_limits<std::uint32_t>::max();
    std::int64_t length = -1;
    std::bitset<128> first;
  };
  struct Deleter {
    void operator()(TSQuery* query) const noexcept { ts_query_delete(query); }
  };
  void readPredicates(const std::string& origin);

  std::unique_ptr<TSQuery, Deleter> query_;
  std::vector<std::string> captureNames_;
  std::vector<std::vector<Predicate>> predicates_;  // by pattern index
  std::vector<std::uint8_t> patternHasPredicates_;    // by pattern index; bytes, read once per capture
  std::vector<QuickTest> quickTests_;                 // by pattern index
  std::unique_ptr<Regexes> regexes_;                  // those of the #match? predicates
};

/// Runs a query over a node and hands out its matches, or their captures, in the library's order.
class QueryCursor {
 public:
  QueryCursor();
  void exec(const Query& query, TSNode node);
  [[nodiscard]] bool nextMatch(TSQueryMatch& match);
  /// Captures ordered by their node's start, those of one node by pattern index; `captureIndex`
  /// indexes the match's captures.
  [[nodiscard]] bool nextCapture(TSQueryMatch& match, std::uint32_t& captureIndex);
  /// Drops a match so that its remaining captures are not handed out.
  void removeMatch(std::uint32_t matchID);

 private:
  struct Deleter {
    void operator()(TSQueryCursor* cursor) const noexcept { ts_query_cursor_delete(cursor); }
  };
  std::unique_ptr<TSQueryCursor, Deleter> cursor_;
};

/// A tree cursor confined to the subtree of the node it starts at.
class TreeCursor {
 public:
  explicit TreeCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~TreeCursor() { ts_tree_cursor_delete(&cursor_); }
  TreeCursor(const TreeCursor&) = delete;
  TreeCursor& operator=(const TreeCursor&) = delete;

  [[nodiscard]] TSNode node() const { return ts_tree_cursor_current_node(&cursor_); }
  bool gotoFirstChild() { return ts_tree_cursor_goto_first_child(&cursor_); }
  bool gotoNextSibling() { return ts_tree_cursor_goto_next_sibling(&cursor_); }
  bool gotoParent() { return ts_tree_cursor_goto_parent(&cursor_); }

 private:
  TSTreeCursor cursor_;
};

/// Visits `root` and its descendants depth-first in pre-order, children in index order (named and
/// anonymous alike), without recursion. `visit(node)` returns whether to look inside the node.
template <typename Visit>
void walkPreOrder(TSNode root, Visit&& visit) {
  TreeCursor cursor(root);
  for (;;) {
    bool descend = visit(cursor.node());
    if (descend && cursor.gotoFirstChild()) continue;
    for (;;) {
      if (cursor.gotoNextSibling()) break;
      if (!cursor.gotoParent()) return;
    }
  }
}

}  // namespace quorvex::ts
