/*
 * A snapshot of values enters through the constructor or setValues() and is passed on to the child
 * row, while the collapsed flag decides whether a flyout exists at all. The widget itself paints
 * just the hover background and turns mouse and context menu events into the stored callbacks. It
 * receives those events because the row on top of it is transparent to the mouse.
 */
#include "FeaturesRepos/RepoSidebarItem.h"

#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/RepoLibraryPainting.h"
#include "FeaturesRepos/RepoSidebarRow.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace quorvex {

// The callbacks are copied into the connections, so the menu does not depend on `actions` after
// the return. An empty callback leaves its entry visible but without effect.
QMenu* makeRepoEntryMenu(QWidget* parent, const RepoEntryActions& actions) {
  auto* menu = new QMenu(parent);
  // The menu frees itself when it closes, so callers must not keep the pointer beyond that.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(menu->addAction(QString::fromUtf8("Repo settings\xE2\x80\xA6")), &QAction::triggered, menu,
                   [onEdit = actions.onEdit] {
                     if (onEdit) onEdit();
                   });
  menu->addSeparator();
  // The destructive entry: marked with the danger colour's trash symbol (menus draw no coloured text).
  QAction* remove = menu->addAction(symbolIcon("trash", drawnColor(Palette::standard().danger)),
                                    QStringLiteral("Remove from list"));
  QObject::connect(remove, &QAction::triggered, menu, [onRemove = actions.onRemove] {
    if (onRemove) onRemove();
  });
  return menu;
}

RepoSidebarItem::RepoSidebarItem(RepoEntryValues values, RepoEntryActions actions, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), actions_(std::move(actions)) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
  row_ = new RepoSidebarRow(values_.repo, this);
  row_->setSelected(false);
  row_->setCollapsed(values_.isCollapsed);
  row_->setHasRunningReview(values_.hasRunningReview);
  row_->setCurrentBranch(values_.currentBranch);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  applyFlyout();
}

RepoSidebarItem::~RepoSidebarItem() = default;

// Equal values return early, which spares the row and the flyout needless work when the same
// snapshot is sent again.
void RepoSidebarItem::setValues(const RepoEntryValues& values) {
  if (values == values_) return;
  const bool collapsedChanged = values.isCollapsed != values_.isCollapsed;
  values_ = values;
  row_->setRepo(values_.repo);
  row_->setCollapsed(values_.isCollapsed);
  row_->setHasRunningReview(values_.hasRunningReview);
  row_->setCurrentBranch(values_.currentBranch);
  // Collapsing changes the row's size hint, which this item reports as its own, so the layout has
  // to be told to ask again.
  if (collapsedChanged) {
    updateGeometry();
    row_->setGeometry(rect());
  }
  applyFlyout();
  update();
}

// Keeps a flyout exactly while the item is collapsed. The flyout callbacks are handed over at
// creation only; later calls update the presented state and the content.
void RepoSidebarItem::applyFlyout() {
  if (!values_.isCollapsed) {
    flyout_.reset();  // expanding cancels whatever was pending
    return;
  }
  FlyoutValues content{values_.repo, values_.reviews, values_.activeReviewId, values_.currentBranch};
  if (!flyout_) {
    flyout_ = std::make_unique<CollapsedRepoFlyout>(this, std::move(content), actions_.flyout);
    flyout_->setPresented(values_.isFlyoutPresented);
    return;
  }
  flyout_->setPresented(values_.isFlyoutPresented);
  flyout_->setValues(std::move(content));
}

// Collapsed, the square is centred: an item 72 wide and 52 high gives x = (72 - 52) / 2 = 10 and y
// = 0.
QRectF RepoSidebarItem::highlightRect() const {
  if (!values_.isCollapsed) return QRectF(rect());
  return QRectF((width() - 52) / 2.0, (height() - 52) / 2.0, 52, 52);
}

QSize RepoSidebarItem::sizeHint() const { return row_->sizeHint(); }

void RepoSidebarItem::resizeEvent(QResizeEvent*) { row_->setGeometry(rect()); }

// Qt paints a parent before its children, so the highlight ends up behind the tile and the text.
void RepoSidebarItem::paintEvent(QPaintEvent*) {
  if (!hovered_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  fillRounded(painter, highlightRect(), 14, drawnColor(Palette::standard().surfaceMuted));
}

void RepoSidebarItem::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void RepoSidebarItem::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// Qt delivers the release to the widget that took the press even when the pointer has left it, so
// the rectangle test lets the user drag off the entry to abandon a click.
void RepoSidebarItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.onSelect) {
    actions_.onSelect();
  }
}

void RepoSidebarItem::contextMenuEvent(QContextMenuEvent* event) {
  makeRepoEntryMenu(this, actions_)->popup(event->globalPos());
}

}  // namespace quorvex
