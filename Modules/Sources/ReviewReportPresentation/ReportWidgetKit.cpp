/*
 * Supplies labels, shapes, symbols and cards that draw themselves in palette roles instead of
 * fixed colours. The painted widgets look their role up on each paint, so an appearance change
 * needs just a repaint, while the QLabel-based ones hold a colour in their palette and have it
 * rewritten. HoverCard adds behaviour to the drawing: enter and leave events set the hover state,
 * which drives the copy button's opacity and clickability, and a left press followed by a release
 * inside the card runs the click action. The button and the action are attached after
 * construction, the action once the content exists.
 */
#include "ReviewReportPresentation/ReportWidgetKit.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemComponents/Symbols.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBrowser>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

// Resolves the role against the appearance of this moment. Call it while painting and don't keep
// the result, which goes stale when the appearance changes.
QColor inkOf(Palette::Role role) {
  return toQColor(Palette::standard().color(role), AppearanceSource::shared().appearance());
}

void repaintOnAppearance(QWidget* widget) {
  AppearanceSource::shared().follow(widget, [widget](Appearance) { widget->update(); });
}

}  // namespace

FontDescriptor uiFont(double size, FontWeight weight) { return FontDescriptor{FontFamily::ui, size, weight}; }

FontDescriptor codeFont(double size, FontWeight weight) { return FontDescriptor{FontFamily::code, size, weight}; }

QLabel* makeReportLabel(const QString& text, const FontDescriptor& descriptor, Palette::Role ink, bool wraps) {
  auto* label = new QLabel(text);
  label->setFont(font(descriptor));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wraps);
  if (wraps) {
    // The height follows the width, as the word wrap set it: a policy without it would lay the label out
    // at the height of its narrowest form and cut its last lines.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
  }
  // The ink sits in the label's palette as a finished colour, so a repaint alone would keep the
  // old one. Starting from the label's current palette leaves its other roles as they are.
  AppearanceSource::shared().follow(label, [label, ink](Appearance appearance) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, toQColor(Palette::standard().color(ink), appearance));
    label->setPalette(colours);
  });
  return label;
}

WrappingLabel::WrappingLabel(const QString& text, const FontDescriptor& descriptor, Palette::Role ink) : QLabel(text) {
  setFont(quorvex::font(descriptor));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  AppearanceSource::shared().follow(this, [this, ink](Appearance appearance) {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, toQColor(Palette::standard().color(ink), appearance));
    setPalette(colours);
  });
}

// Measuring and painting both go through here, so the height reported to the layout belongs to the
// same line breaks that are drawn. Changing the wrap mode or font in just one of them would cut
// lines off or leave a gap.
int WrappingLabel::layOut(QTextLayout& layout, int width) const {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setFont(font());
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Keeps the line width positive when a layout asks with width 0 or less.
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  // Rounds up so the last line isn't clipped: three lines of 16.4 make 49.2, reported as 50.
  return static_cast<int>(std::ceil(y));
}

int WrappingLabel::heightForWidth(int width) const {
  QTextLayout layout(text());
  return layOut(layout, width);
}

QSize WrappingLabel::sizeHint() const {
  // As wide as the text on one line, up to the width a wrapping label asks for at most.
  constexpr int widest = 480;
  // A text 300.2 wide asks for 301 and stays on one line; one 900 wide asks for 480, and the
  // height is then that of its wrapped lines.
  const int width = std::min(widest, static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))));
  return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const {
  // One character wide at the least: the text breaks anywhere.
  const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).maxWidth()));
  return {width, heightForWidth(width)};
}

// Replaces QLabel's drawing, whose line breaks would differ from the measured ones. The text
// starts at the top left, so an alignment set on the label has no effect.
void WrappingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  QTextLayout layout(text());
  layOut(layout, width());
  layout.draw(&painter, QPointF(0, 0));
}

ElidedLabel::ElidedLabel(QString text, const FontDescriptor& descriptor, Palette::Role ink, Qt::TextElideMode mode)
    : text_(std::move(text)), ink_(ink), mode_(mode) {
  setFont(quorvex::font(descriptor));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setPlainToolTip(*this, text_);
  repaintOnAppearance(this);
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, mode_, width()); }

QSize ElidedLabel::sizeHint() const {
  // The spare pixel leaves room beyond the measured text, so a label given its hint width shows it
  // whole.
  return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  // Never shrinks below four ellipses' width unless the whole text is shorter. With an ellipsis of
  // 12, a long text can go down to 48, while a text of 30 stops at its own hint of 31.
  return {std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4),
          fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(inkOf(ink_));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// A side of 0 means "stretch along this axis": {3, 3} is a fixed dot, {0, 1} a horizontal line
// that grows in width, {2, 0} a vertical one that grows in height. At least one side has to be
// positive, since {0, 0} ends in the last branch with a fixed width of 0.
FilledShape::FilledShape(Shape shape, Palette::Role fill, QSize size) : shape_(shape), fill_(fill) {
  if (size.width() > 0 && size.height() > 0) {
    setFixedSize(size);
  } else if (size.height() > 0) {
    setFixedHeight(size.height());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(size.width());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
  repaintOnAppearance(this);
}

void FilledShape::setFill(Palette::Role fill) {
  fill_ = fill;
  update();
}

void FilledShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(inkOf(fill_));
  QRectF box = rect();
  switch (shape_) {
    case Shape::rectangle: painter.fillRect(box, inkOf(fill_)); break;
    case Shape::rail: painter.drawRoundedRect(box, 1, 1); break;
    case Shape::circle: painter.drawEllipse(box); break;
    case Shape::capsule: {
      // Half the shorter side rounds the ends fully: a 20 by 6 box gets a radius of 3.
      double r = std::min(box.width(), box.height()) / 2;
      painter.drawRoundedRect(box, r, r);
      break;
    }
  }
}

FilledShape* makeRule() { return new FilledShape(FilledShape::Shape::rectangle, Palette::Role::border, {0, 1}); }

FilledShape* makeSeparatorDot() {
  return new FilledShape(FilledShape::Shape::circle, Palette::Role::inlineSeparator, {3, 3});
}

SymbolView::SymbolView(std::string name, double pointSize, Palette::Role ink, FontWeight weight)
    : name_(std::move(name)), pointSize_(pointSize), ink_(ink), weight_(weight) {
  // The side is rounded up to whole pixels, so a symbol of side 13.2 gets a 14 by 14 widget and
  // isn't cut at its edge.
  int side = static_cast<int>(std::ceil(symbolSide(pointSize_)));
  setFixedSize(side, side);
  repaintOnAppearance(this);
}

QSize SymbolView::sizeHint() const {
  int side = static_cast<int>(std::ceil(symbolSide(pointSize_)));
  return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSymbol(painter, QRectF(rect()), name_, inkOf(ink_), weight_);
}

CardFrame::CardFrame(double radius, Palette::Role fill) : radius_(radius), fill_(fill) { repaintOnAppearance(this); }

void CardFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so the path is drawn half a pixel inside the edge. In a widget
  // 100 wide it runs from 0.5 to 99.5 and the stroke fills the outermost pixels; on the edge
  // itself, half of it would be clipped.
  QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(inkOf(Palette::Role::border), 1));
  painter.setBrush(inkOf(fill_));
  painter.drawRoundedRect(box, radius_, radius_);
}

HoverCard::HoverCard(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  repaintOnAppearance(this);
}

// Starts the button in the state that fits the current hover, without a fade. The button takes
// ownership of the opacity effect, while the animation belongs to the card and writes to that
// effect, so the button has to live as long as the card can still be hovered.
void HoverCard::revealOnHover(CopyButton* button) {
  copy_ = button;
  opacity_ = new QGraphicsOpacityEffect(button);
  opacity_->setOpacity(hovering_ ? 1 : 0);
  button->setGraphicsEffect(opacity_);
  button->setAttribute(Qt::WA_TransparentForMouseEvents, !hovering_);
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(120);
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  connect(fade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { opacity_->setOpacity(value.toDouble()); });
}

void HoverCard::setClickAction(std::function<void()> action) {
  click_ = std::move(action);
  setCursor(click_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Text views take their clicks for selection; a plain click on them still opens the card.
  for (auto* text : findChildren<QTextBrowser*>()) text->viewport()->installEventFilter(this);
}

bool HoverCard::eventFilter(QObject* watched, QEvent* event) {
  if (click_ && event->type() == QEvent::MouseButtonRelease) {
    auto* viewport = qobject_cast<QWidget*>(watched);
    auto* text = viewport != nullptr ? qobject_cast<QTextBrowser*>(viewport->parentWidget()) : nullptr;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The event's position is in viewport coordinates, which is what anchorAt expects. A release
    // that ends a selection or lands on a link is left to the text view.
    if (text != nullptr && mouse->button() == Qt::LeftButton && !text->textCursor().hasSelection() &&
        text->anchorAt(mouse->position().toPoint()).isEmpty()) {
      pressed_ = false;   // a release the text view passes on must not open the card twice
      click_();
    }
  }
  // The base answers false, so the text view still handles the release itself.
  return QWidget::eventFilter(watched, event);
}

void HoverCard::setBackground(std::optional<Palette::Role> fill, double radius) {
  fill_ = fill;
  radius_ = radius;
  update();
}

void HoverCard::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QWidget::enterEvent(event);
}

void HoverCard::leaveEvent(QEvent* event) {
  setHovering(false);
  QWidget::leaveEvent(event);
}

void HoverCard::mousePressEvent(QMouseEvent* event) {
  // A left press on a clickable card stays accepted here, which is what brings the matching
  // release to this widget. Other presses go on to the base class, which lets them reach the
  // parent.
  pressed_ = click_ && event->button() == Qt::LeftButton;
  if (!pressed_) QWidget::mousePressEvent(event);
}

void HoverCard::mouseReleaseEvent(QMouseEvent* event) {
  // A press that slides off the card and is released outside does nothing.
  bool clicked = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (clicked) {
    click_();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void HoverCard::paintEvent(QPaintEvent*) {
  if (!fill_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(inkOf(Palette::Role::border), 1));
  painter.setBrush(inkOf(*fill_));
  painter.drawRoundedRect(box, radius_, radius_);
}

void HoverCard::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  // Recorded even without a button, because revealOnHover reads it to choose the button's first
  // state.
  hovering_ = hovering;
  if (copy_ == nullptr) return;
  // Clicks stop at once; only the look fades.
  copy_->setAttribute(Qt::WA_TransparentForMouseEvents, !hovering);
  fade_->stop();
  // Starts from the opacity reached so far. If the pointer leaves when the button is at 0.4, it
  // fades from 0.4 to 0 instead of jumping to 1 first.
  fade_->setStartValue(opacity_->opacity());
  fade_->setEndValue(hovering ? 1.0 : 0.0);
  fade_->start();
}

// Installs the layout on `owner` and sets margins and spacing explicitly, since a new Qt layout
// would otherwise take both from the style.
QVBoxLayout* reportColumn(QWidget* owner, int spacing, QMargins margins) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return layout;
}

QHBoxLayout* reportRow(QWidget* owner, int spacing, QMargins margins) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace quorvex
