// A parsed Markdown text: GitHub-flavoured CommonMark (with tables, task lists and strikethrough)
// parsed once by cmark-gfm and kept, immutable, for every later rendering.
//
// Parsing never fails: any text, the empty one included, yields a document. Copies share the one
// parsed tree; a document may be parsed on any thread and then read on one thread at a time.
//
// Only what a view can show is parsed, so no text costs more than that: the parser is handed at most
// markdownParsedLengthLimit characters (the view shows markdownShownLengthLimit of them, the rest is
// room for markup), and is stopped before the line at which the work its tables may take (quadratic
// in the cells of a row, which is as wide as its table however short it is written, and in the
// lines tried as a header) would pass markdownParsedTableWorkLimit; a view shows a row of at most
// markdownShownLengthLimit / markdownCellCost cells, far below that. A document parsed from less than
// its whole source is cut: its view ends with the note that says so.
//
//   MarkdownDocument doc = MarkdownDocument::parse("**Bold** and `code`");
//   auto text = makeMarkdownTextDocument(doc, theme, Appearance::dark);   // MarkdownTextDocument.h
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex {

struct MarkdownTree;

/// How many characters (Unicode scalars) of a source the parser is handed at most.
inline constexpr std::size_t markdownParsedLengthLimit = 20'000;
/// How much work the parsed part of a source may ask of the parser's tables: the squared cells of
/// each row, and the length and squared cells of the lines tried as a header (over-counted).
inline constexpr std::size_t markdownParsedTableWorkLimit = 1'000'000;

class MarkdownDocument {
 public:
  /// The empty document.
  MarkdownDocument();
  [[nodiscard]] static MarkdownDocument parse(std::string_view markdown);

  /// The text it was parsed from, whole.
  [[nodiscard]] const std::string& source() const noexcept;
  /// How many bytes of the source, from its start, were handed to the parser.
  [[nodiscard]] std::size_t parsedLength() const noexcept;
  /// True when less than the whole source was parsed.
  [[nodiscard]] bool isCut() const noexcept;
  /// The parsed tree; for the module's converter.
  [[nodiscard]] const MarkdownTree& tree() const noexcept { return *tree_; }

 private:
  explicit MarkdownDocument(std::shared_ptr<const MarkdownTree> tree) : tree_(std::move(tree)) {}

  std::shared_ptr<const MarkdownTree> tree_;
};

}  // namespace quorvex
