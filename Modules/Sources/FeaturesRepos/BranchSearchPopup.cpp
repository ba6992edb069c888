/*
 * Shows a filter field above a list of branches and reports the picked name through a callback.
 * Entries go into an item model, a proxy narrows it to what is typed, and the list shows the
 * proxy, so row numbers here are proxy rows. The field keeps the keyboard: an event filter passes
 * the vertical movement keys to the list. Return, a click and an activation all end in pick(),
 * which closes the popup before it calls back.
 */
#include "FeaturesRepos/BranchSearchPopup.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {

constexpr int popupWidth = 360;
constexpr int shownRows = 14;
// Holds the bare branch name beside the displayed title. The title may carry more than the name,
// so both filtering and picking read this role.
constexpr int nameRole = Qt::UserRole + 1;

}  // namespace

BranchSearchPopup::BranchSearchPopup(const std::vector<Entry>& entries, std::function<void(const std::string&)> select,
                                     QWidget* parent)
    : QFrame(parent, Qt::Popup), select_(std::move(select)) {
  setObjectName(QStringLiteral("branchSearch"));
  // close() also deletes the popup, so it must be created with new and its pointer not used after
  // closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(6);
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("branchFilter"));
  field_->setPlaceholderText(QStringLiteral("Filter branches"));
  field_->setClearButtonEnabled(true);
  field_->setFont(quorvex::font(Typography::size13()));
  column->addWidget(field_);

  model_ = new QStandardItemModel(this);
  const QColor ink = toQColor(Palette::standard().textPrimary, AppearanceSource::shared().appearance());
  QList<QStandardItem*> items;
  items.reserve(static_cast<qsizetype>(entries.size()));
  for (const Entry& entry : entries) {
    auto* item = new QStandardItem(entry.title);
    item->setData(QString::fromStdString(entry.name), nameRole);
    item->setToolTip(entry.title);
    item->setEditable(false);
    if (entry.symbol) item->setIcon(symbolIcon(*entry.symbol, ink));
    items.push_back(item);
  }
  // Appending all items in one call announces one insertion to the model's listeners instead of
  // one for each branch.
  model_->invisibleRootItem()->appendRows(items);
  filter_ = new QSortFilterProxyModel(this);
  filter_->setSourceModel(model_);
  filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  filter_->setFilterRole(nameRole);

  list_ = new QListView;
  list_->setObjectName(QStringLiteral("branchList"));
  list_->setModel(filter_);
  // Lets the view measure one row and reuse the size, which matters with very long lists.
  list_->setUniformItemSizes(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setFont(quorvex::font(Typography::size13()));
  list_->setFocusProxy(field_);
  column->addWidget(list_, 1);
  // sizeHintForRow gives -1 for an empty list, and the font height plus 6 then serves as the row
  // height.
  const int row = std::max(list_->sizeHintForRow(0), QFontMetrics(list_->font()).height() + 6);
  // Sized from the full entry count, so the popup keeps its height while filtering: 3 entries give
  // 3 rows, 500 give 14, and none still leaves room for one.
  list_->setFixedHeight(row * std::clamp(static_cast<int>(entries.size()), 1, shownRows) + 2 * list_->frameWidth());
  setFixedWidth(popupWidth);

  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    filter_->setFilterFixedString(text);
    // Each edit moves the highlight to the first match, so Return picks the top row. With no match
    // there is no row to highlight.
    if (filter_->rowCount() > 0) list_->setCurrentIndex(filter_->index(0, 0));
  });
  connect(field_, &QLineEdit::returnPressed, this, &BranchSearchPopup::pickCurrent);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index); });
  connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { pick(index); });
  field_->installEventFilter(this);
  // The selected branch is highlighted and in view when the popup opens.
  for (int i = 0; i < filter_->rowCount(); ++i) {
    // Proxy row i is entries[i] here only because nothing has been typed and the proxy is not
    // sorted.
    const auto& entry = entries[static_cast<std::size_t>(i)];
    if (entry.symbol && *entry.symbol == "checkmark") {
      list_->setCurrentIndex(filter_->index(i, 0));
      list_->scrollTo(filter_->index(i, 0), QAbstractItemView::PositionAtCenter);
      break;
    }
  }
}

void BranchSearchPopup::popUp(const QPoint& globalTopLeft) {
  // The size must be settled first, since the clamping below uses width() and height().
  adjustSize();
  QPoint at = globalTopLeft;
  if (const QScreen* screen = QGuiApplication::screenAt(globalTopLeft)) {
    const QRect room = screen->availableGeometry();
    // With a screen from 0 to 1919 and a width of 360, x is at most 1559. The inner max keeps the
    // upper bound from falling below the lower one when the popup is larger than the screen, which
    // std::clamp does not allow.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
  }
  move(at);
  show();
  field_->setFocus();
}

int BranchSearchPopup::shownCount() const { return filter_->rowCount(); }

std::string BranchSearchPopup::shownName(int row) const {
  return filter_->index(row, 0).data(nameRole).toString().toStdString();
}

void BranchSearchPopup::pickCurrent() {
  QModelIndex index = list_->currentIndex();
  if (!index.isValid() && filter_->rowCount() > 0) index = filter_->index(0, 0);
  if (index.isValid()) pick(index);
}

void BranchSearchPopup::pick(const QModelIndex& index) {
  const std::string name = index.data(nameRole).toString().toStdString();
  // Name and callback are copied to locals before close(), so nothing after it reads the popup or
  // the index.
  const auto select = select_;
  close();
  if (select) select(name);
}

bool BranchSearchPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown: {
        // The list moves its highlight; the field keeps the keyboard.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        // Sent straight to the list, which does not have the focus. Returning true then keeps the
        // field from handling the same key.
        QCoreApplication::sendEvent(list_, &copy);
        return true;
      }
      default: break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace quorvex
