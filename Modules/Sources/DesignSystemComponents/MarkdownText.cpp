#include "DesignSystemComponents/MarkdownText.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/LinkPolicy.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>

namespace quorvex {

MarkdownText::MarkdownText(MarkdownDocument content, double baseSize, std::optional<DynamicColor> primaryColor,
                           const Palette& palette, LinkOpener* opener, QWidget* parent)
    : QTextBrowser(parent),
      content_(std::move(content)),
      theme_(MarkdownTheme::make(baseSize, primaryColor, palette)),
      opener_(opener ? opener : &desktopLinkOpener()) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setViewportMargins(0, 0, 0, 0);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet(QString());
  // Links are handled here, never by navigation; keyboard activation is off so only a click opens one.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
  setUndoRedoEnabled(false);
  setAcceptDrops(false);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  connect(this, &QTextBrowser::anchorClicked, this, &MarkdownText::openClicked);
  AppearanceSource::shared().follow(this, [this](Appearance appearance) { rebuild(appearance); });
}

MarkdownText::MarkdownText(const QString& markdown, double baseSize, std::optional<DynamicColor> primaryColor,
                           QWidget* parent)
    : MarkdownText(MarkdownDocument::parse(markdown.toStdString()), baseSize, primaryColor, Palette::standard(), nullptr,
                   parent) {}

void MarkdownText::rebuild(Appearance appearance) {
  appearance_ = appearance;
  std::unique_ptr<QTextDocument> built = makeMarkdownTextDocument(content_, theme_, appearance);
  // The control deletes its own first document when it is replaced; the ones made here are ours.
  QTextDocument* previous = document();
  const bool ownPrevious = previous && previous->parent() == this;
  built->setParent(this);
  forgetMeasures();
  setDocument(built.release());
  connect(document(), &QTextDocument::contentsChanged, this, [this] { forgetMeasures(); });
  // List markers and the caret are drawn in the palette's text colour, not the runs' own; a thematic
  // break in its Dark colour, which the application palette makes the canvas in the dark appearance.
  QPalette colours = palette();
  colours.setColor(QPalette::Text, toQColor(theme_.text, appearance));
  colours.setColor(QPalette::Dark, toQColor(theme_.border, appearance));
  colours.setColor(QPalette::Base, Qt::transparent);
  colours.setColor(QPalette::Highlight, toQColor(Palette::standard().selected, appearance));
  colours.setColor(QPalette::HighlightedText, toQColor(theme_.text, appearance));
  setPalette(colours);
  if (ownPrevious) {
    delete previous;
  }
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { updateGeometry(); });
  updateGeometry();
  viewport()->update();
}

void MarkdownText::openClicked(const QUrl& url) {
  // The document anchors only allowed links; checked again in case a future builder does not.
  const QByteArray address = url.toEncoded();
  const std::string_view encoded(address.constData(), static_cast<std::size_t>(address.size()));
  if (isOpenableLinkAddress(encoded)) {
    opener_->open(QUrl::fromEncoded(QByteArray::fromStdString(linkAddressToOpen(encoded))));
  }
}

QVariant MarkdownText::loadResource(int, const QUrl&) { return {}; }

QMimeData* MarkdownText::createMimeDataFromSelection() const {
  const QTextDocumentFragment selection = textCursor().selection();
  auto* data = new QMimeData;
  data->setText(selection.toPlainText().remove(QChar(markdownWordJoiner)));
  data->setHtml(selection.toHtml().remove(QChar(markdownWordJoiner)));
  return data;
}

void MarkdownText::forgetMeasures() {
  measures_.clear();
  measuring_.reset();
}

int MarkdownText::heightForWidth(int width) const {
  QTextDocument* doc = document();
  if (doc->isEmpty()) {
    return 0;
  }
  const auto known =
      std::find_if(measures_.begin(), measures_.end(), [width](const auto& m) { return m.first == width; });
  if (known != measures_.end()) return known->second;
  // Measured on a copy: laying the shown document out at another width would announce a new size, and a
  // layout that follows it would measure again.
  if (!measuring_) measuring_.reset(doc->clone());
  measuring_->setTextWidth(width);
  const int height = static_cast<int>(std::ceil(measuring_->size().height()));
  if (measures_.size() == measuresKept) measures_.erase(measures_.begin());
  measures_.emplace_back(width, height);
  return height;
}

QSize MarkdownText::sizeHint() const {
  // The same whatever width the text was given: a hint that followed it would move the widths a
  // layout hands out, which would change the width again.
  return QSize(hintWidth, heightForWidth(hintWidth));
}

QSize MarkdownText::minimumSizeHint() const { return QSize(0, 0); }

void MarkdownText::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  updateGeometry();
}

void MarkdownText::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(viewport());
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    paintMarkdownDecorations(painter, *document(), theme_, appearance_, QRectF(event->rect()).translated(offset));
  }
  QTextBrowser::paintEvent(event);
}

}  // namespace quorvex
