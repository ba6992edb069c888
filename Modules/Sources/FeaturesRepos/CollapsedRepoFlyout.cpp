/*
 * Shows a repository's recent reviews in a floating panel beside its sidebar entry. Hovering over
 * anchor or panel feeds the shared timers, which ask the owner to open or close through
 * onPresentedChange; the panel is created or dropped only when the owner answers with
 * setPresented. While open, an application-wide event filter watches for Escape and outside
 * clicks. The panel rebuilds its widgets when values change, and between rebuilds a ticker updates
 * the existing rows.
 */
#include "FeaturesRepos/CollapsedRepoFlyout.h"

#include "DesignSystemComponents/RepoTile.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/InlineReviewRow.h"
#include "FeaturesRepos/RepoLibraryPainting.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvex {

namespace {

constexpr int panelWidth = 280;

// Tile, name and branch line at the top of the panel.
class FlyoutHeader final : public QWidget {
 public:
  FlyoutHeader(const Repo& repo, QString branch, QWidget* parent) : QWidget(parent), repo_(repo), branch_(std::move(branch)) {
    tile_ = makeRepoTile(repo_, 28, 8, this);
    // 38 high: the 28 tile with 6 above and 4 below.
    setFixedHeight(28 + 6 + 4);
    tile_->move(8, 6);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Palette& palette = Palette::standard();
    QPainter painter(this);
    const QFont nameFont = scaleFont(13, FontWeight::semibold);
    const QFont branchFont = scaleFont(11, FontWeight::regular, true);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const double branchHeight = QFontMetricsF(branchFont).height();
    // Text starts at 42, after the tile's offset of 8, its 28 width and a gap of 6. In a 280 wide
    // panel that leaves 230 for the text, with 8 kept free on the right.
    const double left = 8 + 28 + 6;
    // Centers both lines, with 1 between them, on the tile. Line heights of 14 and 11 make 26, so
    // the text starts at 6 + 1 = 7.
    const double top = 6 + (28 - (nameHeight + 1 + branchHeight)) / 2;
    const double textWidth = width() - left - 8;
    drawElidedText(painter, QRectF(left, top, textWidth, nameHeight), QString::fromStdString(repo_.name), nameFont,
                   drawnColor(palette.textPrimary));
    drawElidedText(painter, QRectF(left, top + nameHeight + 1, textWidth, branchHeight), branch_, branchFont,
                   drawnColor(palette.textTertiary));
  }

 private:
  Repo repo_;
  QString branch_;
  RepoTile* tile_;
};

}  // namespace

CollapsedRepoFlyoutPanel::CollapsedRepoFlyoutPanel(FlyoutValues values, FlyoutActions actions, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), actions_(std::move(actions)) {
  setFixedWidth(panelWidth);
  setAttribute(Qt::WA_Hover);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Ties the panel's size to the layout's size hint, so it grows and shrinks with the number of
  // rows.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ticker_.setInterval(inlineReviewClockTickMs);
  QObject::connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
  ticker_.start();
  rebuild();
}

void CollapsedRepoFlyoutPanel::setValues(FlyoutValues values) {
  values_ = std::move(values);
  rebuild();
}

QString CollapsedRepoFlyoutPanel::branchText() const {
  // Without a known current branch the repository's default branch is shown.
  return QString::fromStdString(values_.currentBranch.value_or(values_.repo.defaultBranch));
}

void CollapsedRepoFlyoutPanel::rebuild() {
  // The cast relies on the constructor having installed a QVBoxLayout.
  auto* column = static_cast<QVBoxLayout*>(layout());
  // Later: a click inside one of them may be what asked for the rebuild.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // Hidden at once, because the old widgets live on until the event loop deletes them and
      // would otherwise show beside the new ones.
      old->hide();
      old->deleteLater();
    }
    // takeAt hands over the layout item, which is separate from the widget it managed, so it is
    // freed here.
    delete item;
  }
  // These pointers refer to rows about to be deleted with their list; clearing them keeps tick()
  // from reaching them.
  rows_.clear();
  empty_ = nullptr;
  header_ = new FlyoutHeader(values_.repo, branchText(), this);
  header_->setFixedWidth(panelWidth);
  column->addWidget(header_);
  // One timestamp for the whole rebuild, so all rows are judged and drawn at the same moment.
  const Timestamp at = now();
  if (values_.reviews.empty()) {
    auto* label = new QLabel(QStringLiteral("No recent reviews"), this);
    label->setFont(scaleFont(11));
    label->setContentsMargins(8, 6, 8, 6);
    label->setFixedWidth(panelWidth);
    followTextColor(label, Palette::standard().textTertiary);
    empty_ = label;
    column->addWidget(label);
  } else {
    auto* list = new QWidget(this);
    list->setFixedWidth(panelWidth);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(4, 0, 4, 4);
    rows->setSpacing(0);
    for (const Review& review : values_.reviews) {
      auto* row = new InlineReviewRow(
          review, actions_.isActive && actions_.isActive(review, at), values_.activeReviewId == review.id, at,
          [actions = actions_](const ReviewID& id) {
            // Asks for closing first, then opens the review. The actions are captured by value, so
            // the row's callback does not go through the panel.
            if (actions.onPresentedChange) actions.onPresentedChange(false);
            if (actions.onSelectReview) actions.onSelectReview(id);
          },
          list);
      rows->addWidget(row);
      rows_.push_back(row);
    }
    column->addWidget(list);
  }
  retime();
  adjustSize();
}

void CollapsedRepoFlyoutPanel::tick() {
  const Timestamp at = now();
  for (InlineReviewRow* row : rows_) {
    // Whether a review is active depends on the time passed in, so it is asked again on each tick.
    row->setActive(actions_.isActive && actions_.isActive(row->review(), at));
    row->setNow(at);
  }
  retime();
}

void CollapsedRepoFlyoutPanel::retime() { retimeInlineReviewTicker(ticker_, rows_); }

void CollapsedRepoFlyoutPanel::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), drawnColor(palette.surface));
  painter.setPen(QPen(drawnColor(palette.border), 1));
  painter.setBrush(Qt::NoBrush);
  // The half-pixel inset centers the 1 wide pen on the outermost pixels; on the bare edge half of
  // the line would be cut off.
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void CollapsedRepoFlyoutPanel::enterEvent(QEnterEvent*) {
  if (onHoverChanged) onHoverChanged(true);
}

void CollapsedRepoFlyoutPanel::leaveEvent(QEvent*) {
  if (onHoverChanged) onHoverChanged(false);
}

// Becomes a child of the anchor and so is deleted with it. The timers get two callbacks, one
// reading the open state and one asking the owner to change it; neither shows the panel itself.
CollapsedRepoFlyout::CollapsedRepoFlyout(QWidget* anchor, FlyoutValues values, FlyoutActions actions)
    : QObject(anchor),
      anchor_(anchor),
      values_(std::move(values)),
      actions_(std::move(actions)),
      timers_([this] { return presented_; },
              [this](bool open) {
                if (actions_.onPresentedChange) actions_.onPresentedChange(open);
              }) {
  anchor->setAttribute(Qt::WA_Hover);
  anchor->installEventFilter(this);
}

CollapsedRepoFlyout::~CollapsedRepoFlyout() {
  timers_.cancel();
  // The panel has no parent that would delete it, so an open one is released here.
  if (panel_) panel_->deleteLater();
}

void CollapsedRepoFlyout::setValues(FlyoutValues values) {
  // Compared before the new values are moved in. Equal values skip the rebuild, which would
  // replace the rows under the pointer.
  const bool same = values.repo == values_.repo && values.reviews == values_.reviews &&
                    values.activeReviewId == values_.activeReviewId && values.currentBranch == values_.currentBranch;
  values_ = std::move(values);
  if (panel_ && !same) panel_->setValues(values_);
}

void CollapsedRepoFlyout::setPresented(bool presented) {
  // Repeating the current state does nothing, so a second open does not create another panel.
  if (presented == presented_) return;
  presented_ = presented;
  if (!presented) {
    qApp->removeEventFilter(this);
    // Later: the click that closes it may still be running inside one of its rows.
    if (panel_) {
      panel_->hide();
      panel_->deleteLater();
    }
    // Cleared right away, so panel() is null although the hidden widget still awaits deletion.
    panel_ = nullptr;
    return;
  }
  if (!anchor_) return;
  // Without a parent it is a window of its own and can extend beyond the sidebar's window.
  panel_ = new CollapsedRepoFlyoutPanel(values_, actions_, nullptr);
  panel_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  panel_->onHoverChanged = [this](bool inside) { timers_.flyoutHoverChanged(inside); };
  // At the anchor's trailing edge, its top level with the anchor's top.
  const QPoint origin = anchor_->mapToGlobal(QPoint(anchor_->width() + 6, 0));
  panel_->move(origin);
  panel_->show();
  // Installed on the application because the closing click or key may go to any widget; it is
  // removed again on closing.
  qApp->installEventFilter(this);
}

void CollapsedRepoFlyout::dismiss() {
  // Only asks: the panel stays until the owner calls setPresented(false).
  if (presented_ && actions_.onPresentedChange) actions_.onPresentedChange(false);
}

bool CollapsedRepoFlyout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == anchor_) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
      // With WA_Hover set, the anchor gets both Enter and HoverEnter; only Enter is passed on to
      // the timers.
      if (event->type() == QEvent::Enter) timers_.anchorHoverChanged(true);
    } else if (event->type() == QEvent::Leave) {
      timers_.anchorHoverChanged(false);
    } else if (event->type() == QEvent::Hide) {
      timers_.cancel();
    }
    // Events are only observed, so the anchor still handles them itself.
    return false;
  }
  if (!panel_) return false;
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    dismiss();
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    // Compared in global coordinates, since the event's local position belongs to whichever object
    // received it. Presses on the panel or the anchor do not dismiss.
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    const bool inPanel = panel_->rect().contains(panel_->mapFromGlobal(global));
    const bool inAnchor = anchor_ && anchor_->rect().contains(anchor_->mapFromGlobal(global));
    if (!inPanel && !inAnchor) dismiss();
  }
  return false;
}

}  // namespace quorvex
