// A parsed Markdown text: GitHub-flavoured CommonMark (with tables, task lists and strikethrough)
// parsed once by cmark-gfm and kept, immutable, for every later rendering.
//
// Parsing never fails: any text, the empty one included, yields a document. Copies share the one
// parsed tree; a document may be parsed on any thread and then read on one thread at a time.
//
//   MarkdownDocument doc = MarkdownDocument::parse("**Bold** and `code`");
//   auto text = makeMarkdownTextDocument(doc, theme, Appearance::dark);   // MarkdownTextDocument.h
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvex {

struct MarkdownTree;

class MarkdownDocument {
 public:
  /// The empty document.
  MarkdownDocument();
  [[nodiscard]] static MarkdownDocument parse(std::string_view markdown);

  /// The text it was parsed from.
  [[nodiscard]] const std::string& source() const noexcept;
  /// The parsed tree; for the module's converter.
  [[nodiscard]] const MarkdownTree& tree() const noexcept { return *tree_; }

 private:
  explicit MarkdownDocument(std::shared_ptr<const MarkdownTree> tree) : tree_(std::move(tree)) {}

  std::shared_ptr<const MarkdownTree> tree_;
};

}  // namespace quorvex
