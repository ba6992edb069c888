#include "UITestSupport/LayoutChecks.h"

#include "DesignSystemComponents/ElidingText.h"
#include "UITestSupport/ToolTips.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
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
  // A scroll area scrolls what it has no room for: the height it would like for its width is no need.
  // A label that wraps needs the height of its lines at its width, whatever its size policy says.
  const auto* label = qobject_cast<const QLabel*>(&widget);
  const bool wraps = label != nullptr && label->wordWrap();
  const int hintedHeight = [&] {
    if (wraps) {
      const int forWidth = label->heightForWidth(widget.width());
      return forWidth >= 0 ? forWidth : hint.height();
    }
    if (!widget.hasHeightForWidth() || qobject_cast<const QAbstractScrollArea*>(&widget) != nullptr) {
      return hint.height();
    }
    const int forWidth = widget.heightForWidth(widget.width());
    return forWidth >= 0 ? forWidth : hint.height();
  }();
  return {least(widget.minimumWidth(), policy.horizontalPolicy(), hint.width()),
          least(widget.minimumHeight(), policy.verticalPolicy(), hintedHeight)};
}

/// Shown, or for a root not shown (laid out by a grab), shown with it: what a grab paints.
bool drawn(const QWidget& widget, const QWidget& root) {
  if (root.isVisible()) return widget.isVisible();
  return &widget == &root || widget.isVisibleTo(&root);
}

/// Where the widget stands: its ancestors below the root, nearest first.
std::string ancestry(const QWidget& widget, const QWidget& root) {
  std::string path;
  for (const QWidget* up = widget.parentWidget(); up != nullptr && up != &root; up = up->parentWidget()) {
    path += path.empty() ? " in " : " < ";
    path += up->metaObject()->className();
    if (!up->objectName().isEmpty()) path += " '" + up->objectName().toStdString() + "'";
  }
  return path;
}

/// The text a one-line label holds when it draws less of it (cut with "…", or a plain label narrower
/// than its text) and its tooltip does not show it whole; none when it is whole or reachable.
std::optional<QString> elidedUnreachable(const QWidget& widget) {
  QString whole;
  bool cut = false;
  if (const auto* eliding = dynamic_cast<const ElidingText*>(&widget)) {
    whole = eliding->wholeText();
    cut = eliding->drawnText() != whole;
  } else if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    const bool oneLine = !label->wordWrap() && label->pixmap().isNull() && !label->text().contains(QLatin1Char('\n')) &&
                         label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text());
    if (!oneLine || label->text().isEmpty()) return std::nullopt;
    whole = label->text();
    const int room = label->contentsRect().width() - 2 * label->margin();
    cut = std::ceil(QFontMetricsF(label->font()).horizontalAdvance(whole)) > room + 1;
  }
  if (!cut || shownToolTip(widget) == whole) return std::nullopt;
  return whole;
}

void check(const QWidget& widget, const QWidget& root, std::vector<std::string>& found) {
  const bool isRoot = &widget == &root;
  if (!drawn(widget, root) || widget.isWindow() != isRoot) return;
  // A widget laid out by a layout is cut only where a widget it holds is (its layout keeps them inside
  // it, squeezed below their own minimum when room is short), and each of those is checked itself. Its
  // own minimum is no measure: it counts the hidden pages of a stack, and the preferred height of a
  // nested layout as its least.
  const QSize minimum = leastSize(widget);
  const bool tooSmall =
      widget.layout() == nullptr && (widget.width() < minimum.width() || widget.height() < minimum.height());
  const QWidget* parent = widget.parentWidget();
  // A widget of no size draws nothing that could be cut: it is outside only when its place is (its
  // place may be on the far edge, as after the last widget of a full column).
  const QRect g = widget.geometry();
  const QRect edges(0, 0, parent != nullptr ? parent->width() + 1 : 0, parent != nullptr ? parent->height() + 1 : 0);
  const bool outside = !isRoot && parent != nullptr && !scrolls(widget) &&
                       (g.isEmpty() ? !edges.contains(g.topLeft()) : !parent->rect().contains(g));
  const std::optional<QString> elided = elidedUnreachable(widget);
  if (tooSmall || outside || elided) {
    std::ostringstream line;
    line << describe(widget);
    if (tooSmall) line << " below its minimum " << minimum.width() << "x" << minimum.height();
    if (outside) line << " outside its parent " << parent->width() << "x" << parent->height();
    if (elided) line << " elided, its whole text \"" << elided->left(60).toStdString() << "\" shown nowhere";
    line << ancestry(widget, root);
    found.push_back(line.str());
  }
  for (const QObject* child : widget.children()) {
    if (const auto* childWidget = qobject_cast<const QWidget*>(child)) check(*childWidget, root, found);
  }
}

}  // namespace

std::vector<std::string> clippedWidgets(const QWidget& root) {
  std::vector<std::string> found;
  check(root, root, found);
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

bool animationsEnd(const QWidget& root, std::chrono::milliseconds bound) {
  return QTest::qWaitFor(
      [&] {
        const auto animations = root.findChildren<QAbstractAnimation*>();
        return std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation* animation) {
          // One with no total duration (a busy bar's, a loop) runs for as long as its state lasts.
          return animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0;
        });
      },
      static_cast<int>(bound.count()));
}

}  // namespace quorvex::testing
