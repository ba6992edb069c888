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

[[nodiscard]] std::unique_ptr<QTextDocument> makeMarkdownTextDocument(const MarkdownDocument& markdown,
                                                                      const MarkdownTheme& theme,
                                                                      Appearance appearance);

/// Draws the code-block boxes (surfaceMuted fill, 1-point border outline, radius 6) and the quote
/// bars (2 points of border) of a laid-out document, in document coordinates; call before drawing
/// the text. `clip` limits the frames visited to those it touches.
void paintMarkdownDecorations(QPainter& painter, QTextDocument& document, const MarkdownTheme& theme,
                              Appearance appearance, const QRectF& clip);

}  // namespace quorvex
