// Builds a QTextDocument from a parsed Markdown document and its theme, treating the text as
// untrusted.
//
// The document is built block by block through a text cursor, never through Qt's HTML or Markdown
// readers, so:
// - raw HTML (HTML blocks and inline HTML) is shown as its literal text;
// - an image is shown as its alt text, and no image format is ever inserted, so nothing is loaded;
// - a link whose address passes isOpenableLinkAddress gets the link style and an anchor; any other
//   link is shown as plain text without an anchor.
// Code blocks and block quotes become frames marked with `MarkdownFrameKind`; their rounded box and
// bar are drawn by paintMarkdownDecorations, since text frames have only square borders. The
// document margin is 0. Colours are resolved for the given appearance; a change of appearance
// builds the document again from the same parsed tree.
//
// What one document holds is bounded, whatever the text, so building, laying out and drawing it stay
// cheap and no input can exhaust the stack:
// - block containers (quotes, lists and their items) nested deeper than markdownNestingLimit, and
//   inline spans (emphasis, links, ...) deeper than markdownInlineNestingLimit, are shown flat: their
//   text in the style of the last level shown, walked without recursion;
// - at most markdownShownLengthLimit characters are shown, a block or frame counting as
//   markdownBlockCost characters and a table cell as markdownCellCost (they cost more to lay out than
//   a character); a change of style counts nothing, since every run shows a character at least; the
//   text past the limit is left out and a closing note says so;
// - a word wider than the view breaks where it must; an inline code span breaks nowhere else: its
//   spaces are no-break spaces and a markdownWordJoiner stands at each other break opportunity inside
//   it (MarkdownText copies them as spaces and leaves the joiners out);
// - only the part of the source that was parsed is shown (see MarkdownDocument); a document parsed
//   from part of its source ends with the closing note too.
// The document is built in one edit, in time linear in what it shows: its layout is told of the
// change once, at the end, and nothing is laid out while it is built.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QTextFormat>

#include <memory>

class QPainter;
class QTextDocument;
class QRectF;

namespace quorvex {

class MarkdownDocument;
struct MarkdownTheme;

/// The property of a QTextFrameFormat that marks the frames drawn by paintMarkdownDecorations.
inline constexpr int markdownFrameKindProperty = QTextFormat::UserProperty + 1;
enum class MarkdownFrameKind { codeBlock = 1, blockQuote = 2 };
/// A block quote's nesting depth from 1; its bar stands that many quote paddings less one in.
inline constexpr int markdownQuoteDepthProperty = QTextFormat::UserProperty + 2;

/// How deep block containers are rendered as such; deeper ones are shown flat.
inline constexpr int markdownNestingLimit = 10;
/// How deep inline spans are styled as such; deeper ones are shown flat.
inline constexpr int markdownInlineNestingLimit = 16;
/// How many characters one document shows before it is cut.
inline constexpr int markdownShownLengthLimit = 10'000;
/// What a block or frame, and a table cell, count against the limit.
inline constexpr int markdownBlockCost = 8;
inline constexpr int markdownCellCost = 50;
/// What stands inside an inline code span wherever a line could otherwise break in it (U+2060).
inline constexpr char16_t markdownWordJoiner = u'\u2060';
/// The closing note of a document that was cut.
inline constexpr const char* markdownCutNote = "This text is too long to show in full; the rest of it is left out.";

/// Builds into `document`, which must be empty (and may have a layout already): what
/// makeMarkdownTextDocument does to the document it makes.
void buildMarkdownTextDocument(QTextDocument& document, const MarkdownDocument& markdown, const MarkdownTheme& theme,
                               Appearance appearance);

[[nodiscard]] std::unique_ptr<QTextDocument> makeMarkdownTextDocument(const MarkdownDocument& markdown,
                                                                      const MarkdownTheme& theme,
                                                                      Appearance appearance);

/// Draws the code-block boxes (surfaceMuted fill, 1-point border outline, radius 6) and the quote
/// bars (2 points of border) of a laid-out document, in document coordinates; call before drawing
/// the text. `clip` limits the frames visited to those it touches.
void paintMarkdownDecorations(QPainter& painter, QTextDocument& document, const MarkdownTheme& theme,
                              Appearance appearance, const QRectF& clip);

}  // namespace quorvex
