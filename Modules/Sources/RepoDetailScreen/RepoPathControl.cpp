/*
 * Shows a path as a row of clickable crumbs divided by chevrons, with an optional accessory at the
 * far end, and provides the strip that frames such a row. The control turns its item list into
 * widgets and builds them anew whenever it is given a different list. A click goes from the crumb
 * to the control, which finds the item by position and passes its selection to the handler.
 * Colours are resolved at each paint, so the widgets hold no colour of a past appearance.
 */
#include "RepoDetailScreen/RepoPathControl.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"

namespace quorvex {
namespace {

constexpr double crumbHeight = 22;
constexpr double crumbPadding = 4;
constexpr double crumbIconSide = 16;
constexpr double crumbIconGap = 6;
constexpr int crumbSpacing = 4;
constexpr int barSpacing = 8;
constexpr int accessoryLeadSpace = 12;
// Two more than crumbHeight, which leaves a 22-point crumb one point above and below.
constexpr int pathControlHeight = 24;
constexpr int stripPaddingX = 12;
constexpr int stripPaddingY = 4;

QColor pathResolved(const DynamicColor& colour) { return toQColor(colour, AppearanceSource::shared().appearance()); }

/// The chevron before every crumb but the first: 11 pt semibold in textQuaternary, centred in 10 × 16.
class RepoPathSeparator : public QWidget {
 public:
  RepoPathSeparator(const Palette& palette, QWidget* parent) : QWidget(parent), ink_(palette.textQuaternary) {
    // separatorCount() recognises separators by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("RepoPathSeparator"));
    setFixedSize(10, 16);
    setAccessibleName(QString());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The icon's square is wider than the frame; the chevron itself sits in its middle third.
    const double side = symbolSide(Typography::pointSize11);
    // A side larger than the frame gives a negative origin: with 16 in a width of 10, x is -3, and
    // the overhang on both edges is clipped.
    paintSymbol(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), "chevron.right",
                pathResolved(ink_), FontWeight::semibold);
  }

 private:
  // Held by value, so the separator does not depend on the palette it was built from.
  DynamicColor ink_;
};

}  // namespace

// MARK: RepoPathCrumb

RepoPathCrumb::RepoPathCrumb(RepoPathItem item, const Palette& palette, QWidget* parent)
    : QAbstractButton(parent), item_(std::move(item)), palette_(palette) {
  setFont(quorvex::font(Typography::size13()));
  setFocusPolicy(Qt::NoFocus);
  // The preferred width lets the layout squeeze a crumb from sizeHint() down to minimumSizeHint();
  // shownTitle() shortens the text to match.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  const QString title = QString::fromStdString(item_.title);
  setText(title);
  // Carries the full title, since the painted one may be shortened.
  setPlainToolTip(*this, title);
  setAccessibleName(title);
}

double RepoPathCrumb::titleWidth() const { return QFontMetricsF(font()).horizontalAdvance(text()); }

QSize RepoPathCrumb::sizeHint() const {
  // A title 50.3 wide gives 2 × 4 + 16 + 6 + 50.3 = 80.3, rounded up to 81. Rounding down would
  // shorten a title that is meant to fit.
  const double width = 2 * crumbPadding + crumbIconSide + crumbIconGap + titleWidth();
  return {static_cast<int>(std::ceil(width)), static_cast<int>(crumbHeight)};
}

// A title narrower than the sample text asks only for its own width, so the minimum never exceeds
// sizeHint() and short titles stay whole.
QSize RepoPathCrumb::minimumSizeHint() const {
  // Enough for a few characters around the ellipsis.
  const double few = std::min(titleWidth(), QFontMetricsF(font()).horizontalAdvance(QStringLiteral("Mw…wM")));
  return {static_cast<int>(std::ceil(2 * crumbPadding + crumbIconSide + crumbIconGap + few)),
          static_cast<int>(crumbHeight)};
}

QString RepoPathCrumb::shownTitle() const {
  // What the paddings, icon and gap leave: a width of 60 leaves 60 - 8 - 16 - 6 = 30. Below 30 the
  // result is negative, hence the clamp to zero.
  const double room = width() - 2 * crumbPadding - crumbIconSide - crumbIconGap;
  return QFontMetricsF(font()).elidedText(text(), Qt::ElideMiddle, std::max(0.0, room));
}

// QAbstractButton asks this before it accepts a mouse press, so a crumb that is not interactive
// neither dims nor emits clicked from the mouse.
bool RepoPathCrumb::hitButton(const QPoint& pos) const { return isInteractive() && rect().contains(pos); }

void RepoPathCrumb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A plain button dims its label while pressed.
  if (isDown()) painter.setOpacity(0.6);
  const QColor ink = pathResolved(palette_.textSecondary);
  const double top = (height() - crumbIconSide) / 2;
  const double side = symbolSide(Typography::pointSize13);
  // The symbol's square can differ in size from the 16-point slot, so it is centred on the slot's
  // middle, x = 4 + 8 = 12, and not placed at its corner.
  const double iconCentreX = crumbPadding + crumbIconSide / 2;
  paintSymbol(painter, QRectF(iconCentreX - side / 2, top + crumbIconSide / 2 - side / 2, side, side),
              item_.systemImage, ink);
  painter.setFont(font());
  painter.setPen(ink);
  const double textX = crumbPadding + crumbIconSide + crumbIconGap;
  // Has the same width that shownTitle() shortens to; if one changes without the other, the text
  // is clipped or cut too early.
  const QRectF textRect(textX, 0, std::max(0.0, width() - textX - crumbPadding), height());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
}

// MARK: RepoPathButton

RepoPathButton::RepoPathButton(std::string systemImage, const QString& help, const QString& accessibleName,
                               const Palette& palette, QWidget* parent)
    : QAbstractButton(parent), systemImage_(std::move(systemImage)), palette_(palette) {
  setFixedSize(22, 22);
  setFocusPolicy(Qt::NoFocus);
  setToolTip(help);
  setAccessibleName(accessibleName);
}

// Changes only the ink. Whether the button takes clicks depends on its enabled state, which is set
// apart from this.
void RepoPathButton::setHasTarget(bool hasTarget) {
  if (hasTarget == hasTarget_) return;
  hasTarget_ = hasTarget;
  update();
}

void RepoPathButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown()) painter.setOpacity(0.6);
  const double side = symbolSide(Typography::pointSize11);
  paintSymbol(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), systemImage_,
              pathResolved(hasTarget_ ? palette_.textSecondary : palette_.textQuaternary), FontWeight::semibold);
}

void RepoPathButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  // The base class must still see the event: it releases a button that is disabled while held
  // down.
  QAbstractButton::changeEvent(event);
}

// MARK: RepoPathControl

RepoPathControl::RepoPathControl(std::vector<RepoPathItem> items, OnSelect onSelect, const AccessoryBuilder& accessory,
                                 const Palette& palette, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), onSelect_(std::move(onSelect)), palette_(palette) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(barSpacing);
  crumbRow_ = new QWidget(this);
  crumbRow_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  crumbLayout_ = new QHBoxLayout(crumbRow_);
  crumbLayout_->setContentsMargins(0, 0, 0, 0);
  crumbLayout_->setSpacing(crumbSpacing);
  layout->addWidget(crumbRow_, 0, Qt::AlignVCenter);
  // At least 12; takes every width the crumbs and the accessory leave.
  // Qt leaves out the spacing on one side of a spacer item: its minimum carries it.
  layout->addSpacerItem(
      new QSpacerItem(accessoryLeadSpace + barSpacing, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
  // An empty builder and one that returns null both leave the control without an accessory.
  if (accessory) accessory_ = accessory();
  if (accessory_) {
    accessory_->setParent(this);
    layout->addWidget(accessory_, 0, Qt::AlignVCenter);
  }
  rebuildCrumbs();
}

RepoPathControl::RepoPathControl(std::vector<RepoPathItem> items, OnSelect onSelect, const Palette& palette,
                                 QWidget* parent)
    : RepoPathControl(std::move(items), std::move(onSelect), AccessoryBuilder{}, palette, parent) {}

void RepoPathControl::setItems(std::vector<RepoPathItem> items) {
  // An equal list keeps the present crumbs, so a repeated update does not replace one in the
  // middle of a press.
  if (items == items_) return;
  items_ = std::move(items);
  rebuildCrumbs();
}

std::vector<RepoPathCrumb*> RepoPathControl::crumbs() const {
  std::vector<RepoPathCrumb*> found;
  for (int i = 0; i < crumbLayout_->count(); ++i) {
    // Separators share this layout: three items make five entries, of which the cast keeps three.
    if (auto* crumb = dynamic_cast<RepoPathCrumb*>(crumbLayout_->itemAt(i)->widget())) found.push_back(crumb);
  }
  return found;
}

// Counts what the layout holds, so separators already taken out but still waiting for deletion are
// not included.
int RepoPathControl::separatorCount() const {
  int count = 0;
  for (int i = 0; i < crumbLayout_->count(); ++i) {
    if (auto* widget = crumbLayout_->itemAt(i)->widget();
        widget && widget->objectName() == QStringLiteral("RepoPathSeparator")) {
      ++count;
    }
  }
  return count;
}

void RepoPathControl::rebuildCrumbs() {
  // Later, not now: the crumb whose click led here may still be inside its clicked signal.
  while (QLayoutItem* entry = crumbLayout_->takeAt(0)) {
    if (QWidget* widget = entry->widget()) {
      // Deletion waits for the event loop, and until then a visible old crumb would be drawn along
      // with the new ones.
      widget->hide();
      widget->deleteLater();
    }
    // takeAt() hands the layout item to the caller. Deleting it leaves the widget alone, which is
    // why the widget is dealt with separately.
    delete entry;
  }
  // Crumbs are told apart by their position, not their content: equal items are separate crumbs.
  for (std::size_t index = 0; index < items_.size(); ++index) {
    if (index > 0) crumbLayout_->addWidget(new RepoPathSeparator(palette_, crumbRow_), 0, Qt::AlignVCenter);
    auto* crumb = new RepoPathCrumb(items_[index], palette_, crumbRow_);
    connect(crumb, &QAbstractButton::clicked, this, [this, index] {
      // The lambda holds a position, not an item, and the list may have become shorter since. An
      // item without a selection leads nowhere, even if its crumb is clicked from code, where
      // hitButton() is not asked.
      if (index >= items_.size() || !items_[index].selection) return;
      // The handler may replace the items (and so this crumb): call it with a copy.
      const RepoPathSelection selection = *items_[index].selection;
      if (onSelect_) onSelect_(selection);
    });
    crumbLayout_->addWidget(crumb, 0, Qt::AlignVCenter);
  }
  crumbRow_->updateGeometry();
}

// MARK: RepoPathStrip

RepoPathStrip::RepoPathStrip(QWidget* control, const Palette& palette, QWidget* parent)
    : QWidget(parent), control_(control), palette_(palette) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(stripPaddingX, stripPaddingY, stripPaddingX, stripPaddingY);
  layout->setSpacing(0);
  // Reparenting makes the strip the control's owner. The pointer is used without a test, so it
  // must not be null.
  control_->setParent(this);
  control_->setFixedHeight(pathControlHeight);
  control_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(control_);
  // 24 + 2 × 4 = 32, exactly the control and its vertical margins.
  setFixedHeight(pathControlHeight + 2 * stripPaddingY);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RepoPathStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), pathResolved(palette_.surface));
}

}  // namespace quorvex
