#include "DesignSystemComponents/MarkdownTextDocument.h"

#include "DesignSystemComponents/LinkPolicy.h"
#include "DesignSystemComponents/MarkdownDocument.h"
#include "DesignSystemComponents/MarkdownTheme.h"
#include "DesignSystemComponents/MarkdownTree.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/Metrics.h"

#include <cmark-gfm-core-extensions.h>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace quorvex {
namespace {

QString qString(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

bool hasTypeString(cmark_node* node, const char* name) {
  const char* type = cmark_node_get_type_string(node);
  return type && std::strcmp(type, name) == 0;
}

QStringList families(FontFamily family) { return {QString::fromUtf8(familyName(family).data(), static_cast<qsizetype>(familyName(family).size()))}; }

// Inline state: the character format in effect and its size before rounding, so nested relative
// sizes (inline code in a heading) do not compound rounding.
struct CmarkIterDeleter {
  void operator()(cmark_iter* iter) const noexcept { cmark_iter_free(iter); }
};
using CmarkIterPtr = std::unique_ptr<cmark_iter, CmarkIterDeleter>;

bool isLeafBlock(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK:
      return true;
    default:
      return hasTypeString(node, "table");
  }
}

bool isLeafInline(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
    case CMARK_NODE_CODE:
      return true;
    default:
      return false;
  }
}

// Calls `visit` for every node under `parent` (not `parent` itself) that `isLeaf` accepts, in
// document order and without recursion; the leaves' own children are skipped. Stops when `stop`
// returns true.
template <typename IsLeaf, typename Visit, typename Stop>
void forEachLeaf(cmark_node* parent, IsLeaf isLeaf, Visit visit, Stop stop) {
  CmarkIterPtr iter(cmark_iter_new(parent));
  for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE && !stop();
       event = cmark_iter_next(iter.get())) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (event != CMARK_EVENT_ENTER || node == parent || !isLeaf(node)) continue;
    visit(node);
    cmark_iter_reset(iter.get(), node, CMARK_EVENT_EXIT);
  }
}

// A code span whose spaces are no-break spaces (a line breaks at any other space) with a word joiner
// at each other place a line could break inside it ("/", "-"), so it wraps only where it must: when
// it is wider than the line by itself.
QString unbreakableCode(QString code) {
  code.replace(u' ', QChar::Nbsp);
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, code);
  QString joined;
  joined.reserve(code.size() + code.size() / 4);
  qsizetype from = 0;
  for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < code.size(); at = breaks.toNextBoundary()) {
    joined += QStringView(code).sliced(from, at - from);
    joined += markdownWordJoiner;
    from = at;
  }
  joined += QStringView(code).sliced(from);
  return joined;
}

struct InlineStyle {
  QTextCharFormat format;
  double fontSize = 0;
};

void setFontSize(InlineStyle& style, double size) {
  style.fontSize = size;
  style.format.setProperty(QTextFormat::FontPixelSize, std::max(1, static_cast<int>(std::lround(size))));
}

class Builder {
 public:
  Builder(QTextDocument& document, const MarkdownTheme& theme, Appearance appearance)
      : document_(document), theme_(theme), appearance_(appearance), cursor_(&document) {}

  void build(const MarkdownDocument& markdown) {
    InlineStyle body;
    body.format.setFontFamilies(families(FontFamily::ui));
    body.format.setForeground(color(theme_.text));
    setFontSize(body, theme_.baseSize);
    document_.setDefaultFont(QFont(families(FontFamily::ui).front()));
    // One edit: a cursor that inserts outside an edit block has the document laid out (and its
    // block itemised again) after every run, which is quadratic in the runs of a paragraph.
    QTextCursor edit(&document_);
    edit.beginEditBlock();
    blocks(markdown.tree().root.get(), body);
    if (cut_ || markdown.isCut()) {
      addCutNote(body);
    }
    edit.endEditBlock();
  }

 private:
  QColor color(const DynamicColor& c) const { return toQColor(c.resolve(appearance_)); }
  double em(double multiple) const { return multiple * theme_.baseSize; }

  struct ListContext {
    QTextList* list = nullptr;
    QTextListFormat format;
    bool tight = true;
    /// Qt's lists count from 1, so a list that starts elsewhere writes each item's number as text.
    std::optional<int> nextNumber;
  };

  void blocks(cmark_node* parent, const InlineStyle& style) {
    if (nesting_ >= markdownNestingLimit) {
      forEachLeaf(parent, isLeafBlock, [&](cmark_node* leaf) { block(leaf, style); }, [this] { return cut_; });
      return;
    }
    ++nesting_;
    for (cmark_node* node = cmark_node_first_child(parent); node && !cut_; node = cmark_node_next(node)) {
      block(node, style);
    }
    --nesting_;
  }

  // Takes `units` of what is left to show; false (and the document is cut) when too little is left.
  bool take(int units) {
    if (cut_ || units > remaining_) {
      cut_ = true;
      return false;
    }
    remaining_ -= units;
    return true;
  }

  // Inserts as much of `text` as is left to show.
  void insert(const QString& text, const QTextCharFormat& format) {
    if (cut_ || text.isEmpty()) return;
    if (text.size() <= remaining_) {
      remaining_ -= static_cast<int>(text.size());
      cursor_.insertText(text, format);
      return;
    }
    qsizetype shown = remaining_;
    if (shown > 0 && text[shown - 1].isHighSurrogate()) --shown;
    cursor_.insertText(text.left(shown), format);
    remaining_ = 0;
    cut_ = true;
  }

  void addCutNote(const InlineStyle& body) {
    cursor_ = QTextCursor(&document_);
    cursor_.movePosition(QTextCursor::End);
    InlineStyle note = body;
    note.format.setForeground(color(theme_.textSecondary));
    note.format.setFontItalic(true);
    note.format.setAnchor(false);
    QTextBlockFormat format = paragraphFormat();
    format.setTopMargin(em(MarkdownTheme::paragraphMarginBottomEm));
    if (freshBlock_ && document_.characterCount() <= 1) {
      cursor_.setBlockFormat(format);
    } else {
      cursor_.insertBlock(format, note.format);
    }
    cursor_.insertText(QString::fromUtf8(markdownCutNote), note.format);
  }

  // The block to write into next: the unused empty block the cursor stands in (at the start, inside a
  // new frame or cell, after a frame) or a new one.
  void beginBlock(QTextBlockFormat format, const QTextCharFormat& charFormat) {
    // Counted before it is made; a document that is cut makes no more blocks.
    if (!take(markdownBlockCost)) return;
    QString number;
    if (pendingItem_) {
      format.setTopMargin(em(MarkdownTheme::listItemMarginEm));
      format.setBottomMargin(em(MarkdownTheme::listItemMarginEm));
      number = itemNumber(*pendingItem_, format, charFormat);
    } else if (listDepth_ > 0) {
      format.setIndent(listDepth_);
    }
    // Frames have no per-side padding, so quoted blocks are moved right themselves.
    format.setLeftMargin(format.leftMargin() + quoteDepth_ * MarkdownTheme::quotePadding);
    afterFrame_ = false;
    if (freshBlock_) {
      cursor_.setBlockFormat(format);
      cursor_.setBlockCharFormat(charFormat);
      freshBlock_ = false;
    } else {
      cursor_.insertBlock(format, charFormat);
    }
    cursor_.setCharFormat(charFormat);
    if (!number.isEmpty()) {
      cursor_.insertText(number, charFormat);
      pendingItem_ = nullptr;
    } else if (pendingItem_) {
      ListContext& context = *pendingItem_;
      if (!context.list) {
        context.list = cursor_.createList(context.format);
      } else {
        context.list->add(cursor_.block());
      }
      if (pendingMarker_ != QTextBlockFormat::MarkerType::NoMarker) {
        QTextBlockFormat marked = cursor_.blockFormat();
        marked.setMarker(pendingMarker_);
        cursor_.setBlockFormat(marked);
      }
      pendingItem_ = nullptr;
      pendingMarker_ = QTextBlockFormat::MarkerType::NoMarker;
    }
  }

  // The number of an item of a list counted as text, empty for any other item; the block then hangs
  // the number in the indent where Qt draws its markers: right-aligned, a space before the text. A
  // task item keeps its list and checkbox, and still takes its number.
  QString itemNumber(ListContext& context, QTextBlockFormat& format, const QTextCharFormat& charFormat) const {
    if (!context.nextNumber) return {};
    const int value = (*context.nextNumber)++;
    if (pendingMarker_ != QTextBlockFormat::MarkerType::NoMarker) return {};
    QString number = QString::number(value) + QStringLiteral(". ");
    format.setIndent(context.format.indent());
    format.setTextIndent(-QFontMetricsF(charFormat.font()).horizontalAdvance(number));
    return number;
  }

  QTextBlockFormat paragraphFormat() const {
    QTextBlockFormat format;
    format.setTopMargin(0);
    format.setBottomMargin(em(MarkdownTheme::paragraphMarginBottomEm));
    format.setLineHeight(MarkdownTheme::paragraphLineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
  }

  // Qt keeps a block before and after every frame and table; while unused they take no height.
  void collapseFreshBlock() {
    QTextBlockFormat collapsed;
    collapsed.setLineHeight(0, QTextBlockFormat::FixedHeight);
    cursor_.setBlockFormat(collapsed);
  }

  void leaveFrame(QTextFrame* frame) {
    cursor_ = frame->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    freshBlock_ = true;
    afterFrame_ = true;
    collapseFreshBlock();
  }

  template <typename Body>
  void inFrame(const QTextFrameFormat& format, Body&& body) {
    if (!take(markdownBlockCost)) return;
    if (freshBlock_) {
      collapseFreshBlock();
    }
    QTextFrame* frame = cursor_.insertFrame(format);
    freshBlock_ = true;
    body();
    leaveFrame(frame);
  }

  void literalBlock(const QString& text, const QTextBlockFormat& format, const InlineStyle& style) {
    QString literal = text;
    while (literal.endsWith(u'\n')) {
      literal.chop(1);
    }
    const QStringList lines = literal.split(u'\n');
    for (const QString& line : lines) {
      if (cut_) return;
      beginBlock(format, style.format);
      insert(line, style.format);
    }
  }

  void block(cmark_node* node, const InlineStyle& style) {
    if (cut_) return;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH: {
        QTextBlockFormat format = paragraphFormat();
        if (inTightList_) {
          format.setBottomMargin(0);
        }
        beginBlock(format, style.format);
        inlines(node, style);
        return;
      }
      case CMARK_NODE_HEADING: {
        const MarkdownTheme::Heading heading = theme_.heading(cmark_node_get_heading_level(node));
        InlineStyle styled = style;
        styled.format.setFontWeight(QFont::DemiBold);
        setFontSize(styled, heading.fontSize);
        if (heading.secondaryInk) {
          styled.format.setForeground(color(theme_.textSecondary));
        }
        QTextBlockFormat format;
        format.setTopMargin(em(heading.marginTopEm));
        format.setBottomMargin(em(heading.marginBottomEm));
        beginBlock(format, styled.format);
        inlines(node, styled);
        return;
      }
      case CMARK_NODE_CODE_BLOCK: {
        QTextFrameFormat frame;
        frame.setProperty(markdownFrameKindProperty, static_cast<int>(MarkdownFrameKind::codeBlock));
        frame.setPadding(MarkdownTheme::codeBlockPadding);
        frame.setBorder(0);
        frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        frame.setLeftMargin(quoteDepth_ * MarkdownTheme::quotePadding);
        frame.setTopMargin(em(MarkdownTheme::codeBlockMarginEm));
        frame.setBottomMargin(em(MarkdownTheme::codeBlockMarginEm));
        InlineStyle code = style;
        code.format.setFontFamilies(families(FontFamily::code));
        code.format.setFontFixedPitch(true);
        code.format.setForeground(color(theme_.text));
        setFontSize(code, MarkdownTheme::inlineCodeSize(style.fontSize));
        QTextBlockFormat line;
        line.setLineHeight(MarkdownTheme::codeLineSpacingEm * code.fontSize, QTextBlockFormat::LineDistanceHeight);
        if (pendingItem_) {
          // A list item that opens with code still gets its marker, on an empty line of its own.
          beginBlock(QTextBlockFormat(), style.format);
        }
        inFrame(frame, [&] { literalBlock(qString(cmark_node_get_literal(node)), line, code); });
        return;
      }
      case CMARK_NODE_HTML_BLOCK:
        literalBlock(qString(cmark_node_get_literal(node)), paragraphFormat(), style);
        return;
      case CMARK_NODE_BLOCK_QUOTE: {
        QTextFrameFormat frame;
        frame.setProperty(markdownFrameKindProperty, static_cast<int>(MarkdownFrameKind::blockQuote));
        frame.setProperty(markdownQuoteDepthProperty, quoteDepth_ + 1);
        frame.setBorder(0);
        frame.setPadding(0);
        InlineStyle quoted = style;
        quoted.format.setForeground(color(theme_.textSecondary));
        ++quoteDepth_;
        inFrame(frame, [&] { blocks(node, quoted); });
        --quoteDepth_;
        return;
      }
      case CMARK_NODE_LIST: {
        ListContext context;
        static constexpr QTextListFormat::Style bullets[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                            QTextListFormat::ListSquare};
        context.format.setStyle(cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? QTextListFormat::ListDecimal
                                                                                     : bullets[listDepth_ % 3]);
        context.format.setIndent(listDepth_ + 1);
        if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST && cmark_node_get_list_start(node) != 1) {
          context.nextNumber = cmark_node_get_list_start(node);
        }
        context.tight = cmark_node_get_list_tight(node) != 0;
        const bool outerTight = inTightList_;
        inTightList_ = context.tight;
        ++listDepth_;
        for (cmark_node* item = cmark_node_first_child(node); item && !cut_; item = cmark_node_next(item)) {
          pendingItem_ = &context;
          if (hasTypeString(item, "tasklist")) {
            pendingMarker_ = cmark_gfm_extensions_get_tasklist_item_checked(item) ? QTextBlockFormat::MarkerType::Checked
                                                                                 : QTextBlockFormat::MarkerType::Unchecked;
          }
          blocks(item, style);
          if (pendingItem_) {
            beginBlock(QTextBlockFormat(), style.format);  // an empty item keeps its marker
          }
        }
        --listDepth_;
        inTightList_ = outerTight;
        return;
      }
      case CMARK_NODE_THEMATIC_BREAK: {
        QTextBlockFormat format;
        format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                           QTextLength(QTextLength::PercentageLength, 100));
        format.setTopMargin(em(MarkdownTheme::paragraphMarginBottomEm));
        format.setBottomMargin(em(MarkdownTheme::paragraphMarginBottomEm));
        // Not the collapsed block after a table or frame: Qt draws a ruler there beside the frame.
        if (afterFrame_) {
          freshBlock_ = false;
        }
        beginBlock(format, style.format);
        return;
      }
      default:
        break;
    }
    if (hasTypeString(node, "table")) {
      table(node, style);
      return;
    }
    // Anything else that holds blocks (footnote definitions are not parsed) renders its children.
    blocks(node, style);
  }

  void table(cmark_node* node, const InlineStyle& style) {
    std::vector<cmark_node*> rows;
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
      rows.push_back(row);
    }
    const int columns = cmark_gfm_extensions_get_table_columns(node);
    if (rows.empty() || columns <= 0) {
      return;
    }
    // Every cell counts; rows past what is left to show are left out.
    const std::size_t shownRows = std::min(rows.size(), static_cast<std::size_t>(remaining_ / (columns * markdownCellCost)));
    if (shownRows < rows.size()) {
      cut_ = true;
      if (shownRows == 0) return;
      rows.resize(shownRows);
    }
    remaining_ -= static_cast<int>(shownRows) * columns * markdownCellCost;
    const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
    QTextTableFormat format;
    format.setBorder(MarkdownTheme::outlineWidth);
    format.setBorderBrush(color(theme_.border));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellPadding(4);
    format.setCellSpacing(0);
    format.setHeaderRowCount(1);
    format.setBottomMargin(em(MarkdownTheme::paragraphMarginBottomEm));
    if (freshBlock_) {
      collapseFreshBlock();
    }
    QTextTable* textTable = cursor_.insertTable(static_cast<int>(rows.size()), columns, format);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      InlineStyle cellStyle = style;
      if (cmark_gfm_extensions_get_table_row_is_header(rows[static_cast<std::size_t>(r)])) {
        cellStyle.format.setFontWeight(QFont::DemiBold);
      }
      int c = 0;
      for (cmark_node* cell = cmark_node_first_child(rows[static_cast<std::size_t>(r)]); cell && c < columns;
           cell = cmark_node_next(cell), ++c) {
        cursor_ = textTable->cellAt(r, c).firstCursorPosition();
        QTextBlockFormat align;
        switch (alignments ? alignments[c] : 0) {
          case 'c':
            align.setAlignment(Qt::AlignHCenter);
            break;
          case 'r':
            align.setAlignment(Qt::AlignRight);
            break;
          default:
            align.setAlignment(Qt::AlignLeft);
            break;
        }
        cursor_.setBlockFormat(align);
        cursor_.setBlockCharFormat(cellStyle.format);
        inlines(cell, cellStyle);
      }
    }
    leaveFrame(textTable);
  }

  void inlines(cmark_node* parent, const InlineStyle& style) {
    if (inlineNesting_ >= markdownInlineNestingLimit) {
      forEachLeaf(parent, isLeafInline, [&](cmark_node* leaf) { inlineNode(leaf, style); }, [this] { return cut_; });
      return;
    }
    ++inlineNesting_;
    for (cmark_node* node = cmark_node_first_child(parent); node && !cut_; node = cmark_node_next(node)) {
      inlineNode(node, style);
    }
    --inlineNesting_;
  }

  void inlineNode(cmark_node* node, const InlineStyle& style) {
    if (cut_) return;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_HTML_INLINE:  // raw HTML: its literal text, never markup
        insert(qString(cmark_node_get_literal(node)), style.format);
        return;
      case CMARK_NODE_SOFTBREAK:
        insert(QStringLiteral(" "), style.format);
        return;
      case CMARK_NODE_LINEBREAK:
        insert(QString(QChar::LineSeparator), style.format);
        return;
      case CMARK_NODE_CODE: {
        InlineStyle code = style;
        code.format.setFontFamilies(families(FontFamily::code));
        code.format.setFontFixedPitch(true);
        code.format.setBackground(color(theme_.surfaceMuted));
        code.format.setForeground(color(theme_.text));
        setFontSize(code, MarkdownTheme::inlineCodeSize(style.fontSize));
        insert(unbreakableCode(qString(cmark_node_get_literal(node))), code.format);
        return;
      }
      case CMARK_NODE_EMPH: {
        InlineStyle emphasised = style;
        emphasised.format.setFontItalic(true);
        inlines(node, emphasised);
        return;
      }
      case CMARK_NODE_STRONG: {
        InlineStyle strong = style;
        strong.format.setFontWeight(QFont::DemiBold);
        inlines(node, strong);
        return;
      }
      case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        if (!url || !isOpenableLinkAddress(url)) {
          inlines(node, style);
          return;
        }
        InlineStyle link = style;
        link.format.setForeground(color(theme_.tint));
        link.format.setFontUnderline(true);
        link.format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        link.format.setAnchor(true);
        link.format.setAnchorHref(QString::fromStdString(linkAddressToOpen(url)));
        inlines(node, link);
        return;
      }
      case CMARK_NODE_IMAGE:
        // Never fetched: the alt text (the image's children) stands in for it.
        inlines(node, style);
        return;
      default:
        break;
    }
    if (hasTypeString(node, "strikethrough")) {
      InlineStyle struck = style;
      struck.format.setFontStrikeOut(true);
      inlines(node, struck);
      return;
    }
    inlines(node, style);
  }

  QTextDocument& document_;
  const MarkdownTheme& theme_;
  Appearance appearance_;
  QTextCursor cursor_;
  bool freshBlock_ = true;
  /// The cursor stands in the block Qt keeps after a frame or table.
  bool afterFrame_ = false;
  int listDepth_ = 0;
  int quoteDepth_ = 0;
  /// The block containers and inline spans being rendered around the cursor.
  int nesting_ = 0;
  int inlineNesting_ = 0;
  /// What is left to show, and whether the document was cut for want of it.
  int remaining_ = markdownShownLengthLimit;
  bool cut_ = false;
  bool inTightList_ = false;
  ListContext* pendingItem_ = nullptr;
  QTextBlockFormat::MarkerType pendingMarker_ = QTextBlockFormat::MarkerType::NoMarker;
};

void paintFrames(QPainter& painter, QTextDocument& document, QTextFrame* parent, const MarkdownTheme& theme,
                 Appearance appearance, const QRectF& clip) {
  for (QTextFrame* frame : parent->childFrames()) {
    // The layout's frame rectangle includes the frame's margins; the box is inside them.
    const QTextFrameFormat format = frame->frameFormat();
    const QRectF rect = document.documentLayout()->frameBoundingRect(frame).adjusted(
        format.leftMargin(), format.topMargin(), -format.rightMargin(), -format.bottomMargin());
    if (!rect.intersects(clip)) {
      continue;
    }
    const QVariant kind = format.property(markdownFrameKindProperty);
    if (kind.isValid()) {
      switch (static_cast<MarkdownFrameKind>(kind.toInt())) {
        case MarkdownFrameKind::codeBlock: {
          // The outline's stroke is centred on the box's edge, half a point inside it.
          const double inset = MarkdownTheme::outlineWidth / 2;
          QPainterPath box;
          box.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), MarkdownTheme::codeBlockRadius,
                             MarkdownTheme::codeBlockRadius);
          painter.fillPath(box, toQColor(theme.surfaceMuted.resolve(appearance)));
          QPen pen(toQColor(theme.border.resolve(appearance)), MarkdownTheme::outlineWidth);
          pen.setCapStyle(Qt::FlatCap);
          pen.setJoinStyle(Qt::MiterJoin);
          pen.setMiterLimit(10);
          painter.strokePath(box, pen);
          break;
        }
        case MarkdownFrameKind::blockQuote:
          painter.fillRect(QRectF(rect.left() + (format.property(markdownQuoteDepthProperty).toInt() - 1) *
                                                    MarkdownTheme::quotePadding,
                                  rect.top(), MarkdownTheme::quoteBarWidth, rect.height()),
                           toQColor(theme.border.resolve(appearance)));
          break;
      }
    }
    paintFrames(painter, document, frame, theme, appearance, clip);
  }
}

}  // namespace

void buildMarkdownTextDocument(QTextDocument& document, const MarkdownDocument& markdown, const MarkdownTheme& theme,
                               Appearance appearance) {
  document.setDocumentMargin(0);
  document.setUndoRedoEnabled(false);
  document.setIndentWidth(MarkdownTheme::listIndent);
  QTextOption option = document.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document.setDefaultTextOption(option);
  Builder(document, theme, appearance).build(markdown);
}

std::unique_ptr<QTextDocument> makeMarkdownTextDocument(const MarkdownDocument& markdown, const MarkdownTheme& theme,
                                                        Appearance appearance) {
  auto document = std::make_unique<QTextDocument>();
  buildMarkdownTextDocument(*document, markdown, theme, appearance);
  return document;
}

void paintMarkdownDecorations(QPainter& painter, QTextDocument& document, const MarkdownTheme& theme,
                              Appearance appearance, const QRectF& clip) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  paintFrames(painter, document, document.rootFrame(), theme, appearance, clip);
  painter.restore();
}

}  // namespace quorvex
