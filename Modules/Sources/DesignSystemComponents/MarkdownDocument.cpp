#include "DesignSystemComponents/MarkdownDocument.h"

#include "DesignSystemComponents/MarkdownTree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <algorithm>
#include <mutex>

namespace quorvex {
namespace {

struct CmarkParserDeleter {
  void operator()(cmark_parser* parser) const noexcept { cmark_parser_free(parser); }
};

CmarkNodePtr parseTree(std::string_view markdown) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  std::unique_ptr<cmark_parser, CmarkParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  for (const char* name : {"table", "tasklist", "strikethrough"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  return CmarkNodePtr(cmark_parser_finish(parser.get()));
}

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The line without what may open the containers it stands in: blanks, quote marks and list markers.
std::string_view withoutContainerMarks(std::string_view line) {
  for (;;) {
    std::size_t i = 0;
    while (i < line.size() && isBlankByte(line[i])) ++i;
    if (i < line.size() && line[i] == '>') {
      line.remove_prefix(i + 1);
      continue;
    }
    std::size_t marker = i;
    if (marker < line.size() && (line[marker] == '-' || line[marker] == '+' || line[marker] == '*')) {
      ++marker;
    } else {
      while (marker < line.size() && marker - i < 9 && line[marker] >= '0' && line[marker] <= '9') ++marker;
      if (marker == i || marker == line.size() || (line[marker] != '.' && line[marker] != ')')) return line.substr(i);
      ++marker;
    }
    if (marker == line.size() || !isBlankByte(line[marker])) return line.substr(i);
    line.remove_prefix(marker);
  }
}

// A line that may be a table's delimiter row: after its container marks, only dashes (one at least),
// pipes, colons and blanks.
bool mayBeDelimiterRow(std::string_view line) {
  bool dash = false;
  for (const char c : withoutContainerMarks(line)) {
    if (c == '-') {
      dash = true;
    } else if (c != '|' && c != ':' && !isBlankByte(c)) {
      return false;
    }
  }
  return dash;
}

// The bytes of `markdown` to parse: up to the character past markdownParsedLengthLimit, and up to the
// line at which the work of the parser's tables would pass markdownParsedTableWorkLimit. The table
// extension lays out the cells of a row in time quadratic in their number, and fills a short row up
// to its table's width; and at every delimiter row it tries every line of the paragraph before it as
// the header. So, counted over-generously, with a line's cells its pipes and one more:
// - a line after a possible delimiter row (up to a blank line) costs the square of its own cells or
//   of the widest such delimiter row's, whichever is more;
// - a possible delimiter row costs the square of its cells and the length and squared cells of every
//   line since the last blank one.
std::size_t parsedPrefixLength(std::string_view markdown) {
  std::size_t characters = 0;
  std::size_t work = 0;
  std::size_t columns = 0;    // of the table that may be open; 0 while none is
  std::size_t paragraph = 0;  // what trying the lines since the last blank one as a header costs
  std::size_t lineStart = 0;
  // Ends the line [lineStart, end); false when its work does not fit.
  const auto endLine = [&](std::size_t end) {
    std::string_view line = markdown.substr(lineStart, end - lineStart);
    if (line.ends_with('\r')) line.remove_suffix(1);  // of a CR LF
    if (std::all_of(line.begin(), line.end(), isBlankByte)) {
      columns = 0;
      paragraph = 0;
      return true;
    }
    const std::size_t cells = static_cast<std::size_t>(std::count(line.begin(), line.end(), '|')) + 1;
    std::size_t cost = 0;
    if (mayBeDelimiterRow(line)) {
      columns = std::max(columns, cells);
      cost = paragraph + cells * cells;
    } else if (columns > 0) {
      cost = std::max(columns, cells) * std::max(columns, cells);
    }
    if (cost > markdownParsedTableWorkLimit - work) return false;
    work += cost;
    paragraph = std::min(paragraph + line.size() + cells * cells, markdownParsedTableWorkLimit + 1);
    return true;
  };
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    const char c = markdown[i];
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && characters++ == markdownParsedLengthLimit) {
      return endLine(i) ? i : lineStart;
    }
    // A line ends at LF, CR or CR LF.
    if (c == '\n' || (c == '\r' && (i + 1 == markdown.size() || markdown[i + 1] != '\n'))) {
      if (!endLine(i)) return lineStart;
      lineStart = i + 1;
    }
  }
  if (lineStart < markdown.size() && !endLine(markdown.size())) return lineStart;
  return markdown.size();
}

std::shared_ptr<const MarkdownTree> makeTree(std::string_view markdown) {
  const std::size_t parsed = parsedPrefixLength(markdown);
  return std::make_shared<const MarkdownTree>(
      MarkdownTree{std::string(markdown), parseTree(markdown.substr(0, parsed)), parsed});
}

const std::shared_ptr<const MarkdownTree>& emptyTree() {
  static const auto tree = makeTree("");
  return tree;
}

}  // namespace

MarkdownDocument::MarkdownDocument() : tree_(emptyTree()) {}

MarkdownDocument MarkdownDocument::parse(std::string_view markdown) {
  if (markdown.empty()) {
    return MarkdownDocument();
  }
  return MarkdownDocument(makeTree(markdown));
}

const std::string& MarkdownDocument::source() const noexcept { return tree_->source; }
std::size_t MarkdownDocument::parsedLength() const noexcept { return tree_->parsedLength; }
bool MarkdownDocument::isCut() const noexcept { return tree_->parsedLength < tree_->source.size(); }

}  // namespace quorvex
