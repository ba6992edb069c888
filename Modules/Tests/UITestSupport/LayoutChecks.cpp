#include "UITestSupport/LayoutChecks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <sstream>

namespace quorvex::testing {

namespace {

std::string describe(const QWidget& widget) {
  std::ostringstream out;
  out << widget.metaObject()->className();
  if (!widget.objectName().isEmpty()) out << " '" << widget.objectName().toStdString() << "'";
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) out << " \"" << label->text().left(40).toStdString() << "\"";
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    const QString text = button->text().isEmpty() ? button->accessibleName() : button->text();
    out << " \"" << text.left(40).toStdString() << "\"";
  }
  const QRect g = widget.geometry();
  out << " at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
  return out.str();
}

/// A widget that scrolls: the contents of a scroll area's viewport may lie outside it.
bool scrolls(const QWidget& widget) {
  const QWidget* parent = widget.parentWidget();
  if (parent == nullptr) return false;
  const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
  return area != nullptr && area->viewport() == parent;
}

/// The size below which a layout would not squeeze the widget: its explicit minimum, else nothing for
/// an ignored size policy, else its minimum size hint (as Qt's layouts decide), whose height is the
/// height for its width when it has one.
QSize leastSize(const QWidget& widget) {
  const QSize hint = widget.minimumSizeHint();
  const QSizePolicy policy = widget.sizePolicy();
  const auto least = [](int explicitMinimum, QSizePolicy::Policy direction, int hinted) {
    if (explicitMinimum > 0) return explicitMinimum;
    if (direction == QSizePolicy::Ignored) return 0;
    return std::max(hinted, 0);
  };
  // A height that follows the width needs only the height of the width it got (its minimum size hint
  // gives the height at its narrowest, where the text wraps most).
  const int hintedHeight =
      widget.hasHeightForWidth() && widget.heightForWidth(widget.width()) >= 0 ? widget.heightForWidth(widget.width())
                                                                               : hint.height();
  return {least(widget.minimumWidth(), policy.horizontalPolicy(), hint.width()),
          least(widget.minimumHeight(), policy.verticalPolicy(), hintedHeight)};
}

void check(const QWidget& widget, bool isRoot, std::vector<std::string>& found) {
  if (!widget.isVisible() || widget.isWindow() != isRoot) return;
  const QSize minimum = leastSize(widget);
  const bool tooSmall = widget.width() < minimum.width() || widget.height() < minimum.height();
  const QWidget* parent = widget.parentWidget();
  // A widget of no size draws nothing that could be cut: it is outside only when its place is.
  const QRect g = widget.geometry();
  const bool outside = !isRoot && parent != nullptr && !scrolls(widget) &&
                       (g.isEmpty() ? !parent->rect().contains(g.topLeft()) : !parent->rect().contains(g));
  if (tooSmall || outside) {
    std::ostringstream line;
    line << describe(widget);
    if (tooSmall) line << " below its minimum " << minimum.width() << "x" << minimum.height();
    if (outside) line << " outside its parent " << parent->width() << "x" << parent->height();
    found.push_back(line.str());
  }
  for (const QObject* child : widget.children()) {
    if (const auto* childWidget = qobject_cast<const QWidget*>(child)) check(*childWidget, false, found);
  }
}

}  // namespace

std::vector<std::string> clippedWidgets(const QWidget& root) {
  std::vector<std::string> found;
  check(root, true, found);
  return found;
}

bool layoutsSettleUnclipped(const QWidget& root, std::chrono::milliseconds bound) {
  return QTest::qWaitFor(
      [&] {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return clippedWidgets(root).empty();
      },
      static_cast<int>(bound.count()));
}

}  // namespace quorvex::testing
