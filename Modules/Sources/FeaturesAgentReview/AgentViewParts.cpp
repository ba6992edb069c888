/*
 * Provides the labels, layouts and small painted widgets that the agent views are assembled from.
 * Colours are looked up by palette role: labels get theirs written into their palette when the
 * appearance is reported, whereas painted widgets only ask for a repaint and look the ink up while
 * painting. `DeferredRefresh` gathers repeated requests into one call on the event loop.
 */
#include "FeaturesAgentReview/AgentViewParts.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/PlainText.h"

#include <QPainter>
#include <QTimer>

namespace quorvex {

QColor inkOf(Palette::Role role) {
  return toQColor(Palette::standard().color(role), AppearanceSource::shared().appearance());
}

void styleLabel(QLabel* label, const FontDescriptor& descriptor, Palette::Role ink) {
  label->setFont(font(descriptor));
  // Plain text keeps Qt from detecting markup in the string and rendering it.
  label->setTextFormat(Qt::PlainText);
  AppearanceSource::shared().follow(label, [label, ink](Appearance appearance) {
    // Starts from the label's own palette, so only the text colour changes.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, toQColor(Palette::standard().color(ink), appearance));
    label->setPalette(colours);
  });
}

QLabel* makeLabel(const QString& text, const FontDescriptor& descriptor, Palette::Role ink, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  styleLabel(label, descriptor, ink);
  return label;
}

// Giving the layout its owner installs it there, so `owner` must not have a layout yet.
QVBoxLayout* columnIn(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QHBoxLayout* rowIn(QWidget* owner, int spacing) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QPushButton* makeCancelButton(QDialog* dialog, const char* objectName) {
  auto* cancel = new QPushButton(QObject::tr("Cancel"));
  cancel->setObjectName(QString::fromLatin1(objectName));
  // Push buttons in a QDialog are auto-default, which would let Enter press this one.
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return cancel;
}

void DeferredRefresh::request() {
  if (scheduled_) return;
  scheduled_ = true;
  // The timer is dropped if `context_` is destroyed first. The callback uses this object, so it
  // must live as long as the context does.
  QTimer::singleShot(0, context_, [this] {
    // Cleared before the call, so a request made during the refresh schedules another one instead
    // of being lost.
    scheduled_ = false;
    refresh_();
  });
}

AgentSymbolView::AgentSymbolView(std::string symbol, double pointSize, Palette::Role ink, double frameWidth, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), pointSize_(pointSize), ink_(ink), frameWidth_(frameWidth) {
  // The size depends on the point size and the frame but not on the symbol, which is why
  // `setSymbol` only repaints.
  setFixedSize(sizeHint());
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

void AgentSymbolView::setSymbol(std::string symbol) {
  if (symbol == symbol_) return;
  symbol_ = std::move(symbol);
  update();
}

void AgentSymbolView::setRotation(double degrees) {
  rotation_ = degrees;
  update();
}

QSize AgentSymbolView::sizeHint() const {
  const double side = symbolSide(pointSize_);
  // Rounded up so that nothing is clipped: a side of 10.4 in a frame of 14 gives 14 by 11, and
  // with a frame of 0 it gives 11 by 11.
  return QSize(static_cast<int>(std::ceil(std::max(frameWidth_, side))), static_cast<int>(std::ceil(side)));
}

void AgentSymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = symbolSide(pointSize_);
  // Taken in floating point, since the centre of a 15 pixel wide widget is 7.5 and QRect would
  // round it.
  const QPointF centre = QRectF(rect()).center();
  // Moving the origin to the centre first makes the rotation turn the symbol in place.
  painter.translate(centre);
  painter.rotate(rotation_);
  paintSymbol(painter, QRectF(-side / 2, -side / 2, side, side), symbol_, inkOf(ink_));
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), inkOf(Palette::Role::border));
}

}  // namespace quorvex
