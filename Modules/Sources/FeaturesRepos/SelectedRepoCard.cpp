/*
 * Shows one repository either as a card with its review rows or, collapsed, as a single tile with
 * a selection bar and a flyout. setValues() is the way in for new data: it updates the child
 * widgets in place while their number and form stay the same, and otherwise has rebuild() replace
 * them all. Between such calls the ticker drives tick(), which refreshes what depends on the time
 * alone. Clicks leave through the callbacks in actions_, which are fixed at construction.
 */
#include "FeaturesRepos/SelectedRepoCard.h"

#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/InlineReviewRow.h"
#include "FeaturesRepos/RepoLibraryPainting.h"
#include "FeaturesRepos/RepoLibraryValues.h"
#include "FeaturesRepos/RepoSidebarRow.h"

#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvex {

SelectedRepoCard::SelectedRepoCard(RepoEntryValues values, RepoEntryActions actions, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), actions_(std::move(actions)) {
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  ticker_.setObjectName("selectedRepoCardTicker");
  ticker_.setInterval(inlineReviewClockTickMs);
  connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
  rebuild();
}

SelectedRepoCard::~SelectedRepoCard() = default;

void SelectedRepoCard::setValues(const RepoEntryValues& values) {
  if (values == values_) return;
  // The loop below pairs reviewRows_ with values_.reviews by index, so a different number of
  // reviews needs new rows. Other changes, even a different review at the same position, are
  // written into the existing rows.
  const bool shapeChanged = values.isCollapsed != values_.isCollapsed || values.reviews.size() != values_.reviews.size();
  values_ = values;
  if (shapeChanged) {
    rebuild();
    return;
  }
  row_->setRepo(values_.repo);
  row_->setHasRunningReview(hasRunningReview(values_.reviews));
  row_->setCurrentBranch(values_.currentBranch);
  const Timestamp at = now();
  // Collapsed there are no review rows, so this does nothing and the flyout gets the reviews
  // instead.
  for (std::size_t i = 0; i < reviewRows_.size(); ++i) {
    reviewRows_[i]->setReview(values_.reviews[i]);
    reviewRows_[i]->setSelected(values_.activeReviewId == values_.reviews[i].id);
    reviewRows_[i]->setActive(actions_.flyout.isActive && actions_.flyout.isActive(values_.reviews[i], at));
  }
  retime();
  if (flyout_) {
    flyout_->setValues(FlyoutValues{values_.repo, values_.reviews, values_.activeReviewId, values_.currentBranch});
    flyout_->setPresented(values_.isFlyoutPresented);
  }
  update();
}

void SelectedRepoCard::rebuild() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  // Later: a click inside one of them may be what asked for the rebuild.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // Deletion waits for the event loop, so without hiding, the old widgets would be seen
      // beneath the new ones until then.
      old->hide();
      old->deleteLater();
    }
    // takeAt() hands over the layout item but not its widget, so the item is deleted here
    // separately.
    delete item;
  }
  // These rows are children of the review list just scheduled for deletion, so the pointers must
  // go before anything walks them.
  reviewRows_.clear();
  reviewList_ = nullptr;
  flyout_.reset();
  // The collapsed form returns early without starting it again, as it has no review rows to keep
  // current.
  ticker_.stop();

  row_ = new RepoSidebarRow(values_.repo, this);
  row_->setSelected(true);
  row_->setCollapsed(values_.isCollapsed);
  row_->setHasRunningReview(hasRunningReview(values_.reviews));
  row_->setCurrentBranch(values_.currentBranch);

  if (values_.isCollapsed) {
    // Qt deletes the effect it replaces, so this also frees the shadow of an earlier expanded
    // form.
    setGraphicsEffect(nullptr);
    column->addWidget(row_, 0, Qt::AlignHCenter);
    flyout_ = std::make_unique<CollapsedRepoFlyout>(
        this, FlyoutValues{values_.repo, values_.reviews, values_.activeReviewId, values_.currentBranch},
        actions_.flyout);
    flyout_->setPresented(values_.isFlyoutPresented);
    update();
    return;
  }

  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(8);
  shadow->setOffset(0, 3);
  shadow->setColor(QColor(0, 0, 0, 15));
  setGraphicsEffect(shadow);
  column->addWidget(row_);
  if (!values_.reviews.empty()) {
    reviewList_ = new QWidget(this);
    auto* rows = new QVBoxLayout(reviewList_);
    rows->setContentsMargins(6, 0, 6, 6);
    rows->setSpacing(0);
    // One moment for all rows, so their ages and active states agree with each other.
    const Timestamp at = now();
    for (const Review& review : values_.reviews) {
      auto* row = new InlineReviewRow(
          review, actions_.flyout.isActive && actions_.flyout.isActive(review, at), values_.activeReviewId == review.id,
          at,
          [onSelectReview = actions_.flyout.onSelectReview](const ReviewID& id) {
            if (onSelectReview) onSelectReview(id);
          },
          reviewList_);
      rows->addWidget(row);
      reviewRows_.push_back(row);
    }
    column->addWidget(reviewList_);
  }
  ticker_.start();
  retime();
  updateGeometry();
  update();
}

// A review can stop being recently active, and its age label can go stale, without any change in
// the model, so both are worked out again here.
void SelectedRepoCard::tick() {
  const Timestamp at = now();
  for (InlineReviewRow* row : reviewRows_) {
    row->setActive(actions_.flyout.isActive && actions_.flyout.isActive(row->review(), at));
    row->setNow(at);
  }
  retime();
}

void SelectedRepoCard::retime() { retimeInlineReviewTicker(ticker_, reviewRows_); }

QRectF SelectedRepoCard::selectionBarRect() const {
  if (!values_.isCollapsed) return {};
  // Centred vertically on the leading edge: at a height of 44 the bar starts at 6 and ends at 38.
  // Expanded, the rectangle is empty.
  return QRectF(0, (height() - 32) / 2.0, 3, 32);
}

void SelectedRepoCard::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (values_.isCollapsed) {
    // Square on the leading side, rounded 3 on the trailing corners.
    const QRectF bar = selectionBarRect();
    QPainterPath path;
    path.moveTo(bar.topLeft());
    path.lineTo(bar.right() - 3, bar.top());
    path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + 3));
    path.lineTo(bar.right(), bar.bottom() - 3);
    path.quadTo(bar.bottomRight(), QPointF(bar.right() - 3, bar.bottom()));
    path.lineTo(bar.bottomLeft());
    path.closeSubpath();
    painter.fillPath(path, drawnColor(palette.tint));
    return;
  }
  // Inset by half a pixel because a 1 wide pen is centred on its path; the border then covers
  // whole pixels and is not clipped at the widget's edge.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(card, 14, 14);
  painter.fillPath(path, drawnColor(palette.cardBackground));
  painter.setPen(QPen(drawnColor(palette.border), 1));
  painter.drawPath(path);
}

void SelectedRepoCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !row_) return;
  const QPoint at = event->position().toPoint();
  // Only the repository row selects: review rows take their own clicks.
  if (row_->geometry().contains(at) || (values_.isCollapsed && rect().contains(at))) {
    // Collapsed, a release anywhere in the tile counts, including the space around the centred
    // row.
    if (actions_.onSelect) actions_.onSelect();
  }
}

void SelectedRepoCard::contextMenuEvent(QContextMenuEvent* event) {
  // popup() returns at once rather than waiting for a choice, so this handler has finished before
  // a menu action runs.
  makeRepoEntryMenu(this, actions_)->popup(event->globalPos());
}

}  // namespace quorvex
