/*
 * Draws the panel and turns mouse and drag input into calls on the model, whose changed signal
 * brings the result back through the sync methods. The widgets do not alter the selection
 * themselves: a click or a row entered in a drag changes the model first, and the box then copies
 * the new rows and rebuilds its geometry. Painting and hit testing share the same rectangle
 * methods, so what is drawn and what is clickable stay aligned. Avatars are child widgets laid
 * over the painted rows and kept index for index with them. The picker popup follows the model's
 * showsAdd flag, whichever side closes it.
 */
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "ReviewerSelectionPresentation/PanelPainting.h"
#include "ReviewPresentation/ReviewLabels.h"
#include "ReviewerSelectionPresentation/AddReviewerView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

using reviewers_panel::role;

constexpr int padding = 12;
constexpr int handleWidth = 20;
constexpr int avatarSide = 24;
constexpr int removeSide = 16;
constexpr int spacing = 8;
constexpr double cornerRadius = 8;
constexpr double dimmedOpacity = 0.4;
constexpr int switchWidth = 152;
constexpr int switchHeight = 24;

// Marks drags that come from a reviewers panel; the token stored under it tells which panel.
const char* const panelDragFormat = "application/x-quorvex-reviewers-panel";

QFont nameFont() { return quorvex::font(Typography::size13().withWeight(FontWeight::medium)); }
QFont modelFont() { return quorvex::font(Typography::code(12)); }
QFont lineFont() { return quorvex::font(Typography::size13()); }

// Rounded up so that fractional font heights are not cut off in whole-pixel layouts.
int lineHeight(const QFont& f) { return static_cast<int>(std::ceil(QFontMetricsF(f).height())); }

/// One line of text in a palette role, drawn at its natural size.
class PaintedText : public QWidget {
 public:
  PaintedText(QString text, QFont font, DynamicColor Palette::* ink, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), font_(std::move(font)), ink_(ink) {
    setFixedSize(sizeHint());
  }
  [[nodiscard]] QSize sizeHint() const override {
    QFontMetricsF metrics(font_);
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(role(ink_));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
  QFont font_;
  DynamicColor Palette::* ink_;
};

}  // namespace

// MARK: mode switch

ReviewModeSwitch::ReviewModeSwitch(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Run"));
}

// Emits nothing, so sync can push the model's mode in without it coming back as a user choice.
void ReviewModeSwitch::setMode(ReviewMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  update();
}

QRect ReviewModeSwitch::optionRect(ReviewMode mode) const {
  const int half = width() / 2;
  // The second option takes what the halving leaves, so an odd width has no gap: 153 splits into
  // 76 and 77.
  return mode == ReviewMode::sequential ? QRect(0, 0, half, height()) : QRect(half, 0, width() - half, height());
}

QSize ReviewModeSwitch::sizeHint() const { return {switchWidth, switchHeight}; }

void ReviewModeSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the border sharp
  // and inside the widget.
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(role(&Palette::border), 1));
  painter.setBrush(role(&Palette::surfaceMuted));
  painter.drawRoundedRect(track, 6, 6);
  painter.setFont(quorvex::font(Typography::size12().withWeight(FontWeight::medium)));
  for (ReviewMode option : {ReviewMode::sequential, ReviewMode::parallel}) {
    const QRectF area = QRectF(optionRect(option)).adjusted(2, 2, -2, -2);
    const bool chosen = option == mode_;
    if (chosen) {
      painter.setPen(QPen(role(&Palette::border), 1));
      painter.setBrush(role(&Palette::cardBackground));
      painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    painter.setPen(role(chosen ? &Palette::textPrimary : &Palette::textSecondary));
    painter.drawText(area, Qt::AlignCenter, QString::fromStdString(label(option)));
  }
}

// Only announces the choice; mode_ changes when the model accepts it and the panel's sync calls
// setMode. A release outside both options does nothing.
void ReviewModeSwitch::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (ReviewMode option : {ReviewMode::sequential, ReviewMode::parallel}) {
    if (optionRect(option).contains(event->position().toPoint())) emit modeChosen(option);
  }
}

// MARK: box

ReviewersBox::ReviewersBox(ReviewersPanelModel& model, QWidget* parent)
    : QWidget(parent), model_(&model), token_(QUuid::createUuid().toByteArray()) {
  setAcceptDrops(true);
  setMouseTracking(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&model, &ReviewersPanelModel::changed, this, &ReviewersBox::sync);
  sync();
}

// The taller of the avatar and the two text lines with their 2 pixel gap decides: lines of 16 and
// 15 make 33, more than the avatar's 24, so the row is 12 + 33 + 12 = 57.
int ReviewersBox::rowHeight() const {
  return padding + std::max(avatarSide, lineHeight(nameFont()) + 2 + lineHeight(modelFont())) + padding;
}

int ReviewersBox::listHeight() const {
  if (rows_.empty()) return padding + lineHeight(lineFont()) + padding;
  const int n = rowCount();
  // One divider pixel lies between neighbouring rows and none after the last: three rows of 57
  // take 171 + 2 = 173. The empty list is handled above, where n - 1 would be negative.
  return n * rowHeight() + (n - 1);
}

// The step includes the divider, so with rows of 57 row 2 starts at 116. A divider pixel belongs
// to no row, and rowAt returns -1 there.
QRect ReviewersBox::rowRect(int row) const { return {0, row * (rowHeight() + 1), width(), rowHeight()}; }

QRect ReviewersBox::removeButtonRect(int row) const {
  const QRect r = rowRect(row);
  // QRect::right() is the last pixel inside, hence the + 1: at width 320 the button starts at 319
  // + 1 - 12 - 16 = 292 and leaves 12 pixels free on its right.
  return {r.right() + 1 - padding - removeSide, r.center().y() - removeSide / 2, removeSide, removeSide};
}

QRect ReviewersBox::addRowRect() const {
  // Skips the divider pixel that paintEvent draws directly under the list.
  const int top = listHeight() + 1;
  return {0, top, width(), padding + std::max(lineHeight(lineFont()), static_cast<int>(std::ceil(symbolSide(13)))) + padding};
}

QString ReviewersBox::makerNameText(int row) const { return QString::fromStdString(rows_.at(row).makerName); }
QString ReviewersBox::modelText(int row) const { return QString::fromStdString(rows_.at(row).model); }
bool ReviewersBox::rowShowsHandle() const { return model_ && model_->showsDragHandles(); }

QSize ReviewersBox::sizeHint() const {
  const QRect add = addRowRect();
  return {320, add.bottom() + 1};
}

QSize ReviewersBox::minimumSizeHint() const { return {220, sizeHint().height()}; }

// Runs on each model change, drag moves included. Rows are copied first, then the avatars are
// trimmed, replaced or added to match, and only then placed, since placeAvatars reads rows_ with
// the avatars' indexes.
void ReviewersBox::sync() {
  if (!model_) return;
  rows_ = model_->rows();
  while (avatars_.size() > rows_.size()) {
    delete avatars_.back();
    avatars_.pop_back();
  }
  avatarsShown_.resize(avatars_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const VendorAvatar& wanted = rows_[i].avatar;
    // An avatar is kept when the look at its index is unchanged, so a change of mode or of dimming
    // creates no widgets.
    if (i < avatars_.size() && avatarsShown_[i] == wanted) continue;
    auto* avatar = new BrandAvatar(wanted.tint, wanted.glyph, BrandAvatar::Size::m(), this);
    // Lets presses on the avatar reach the box, so a drag can start there as well.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child widget paints itself, so the opacity set on the box's painter does not reach it;
    // dimming needs this effect.
    avatar->setGraphicsEffect(new QGraphicsOpacityEffect(avatar));
    // A child added to a parent that is already visible stays hidden until it is shown.
    avatar->show();
    if (i < avatars_.size()) {
      delete avatars_[i];
      avatars_[i] = avatar;
      avatarsShown_[i] = wanted;
    } else {
      avatars_.push_back(avatar);
      avatarsShown_.push_back(wanted);
    }
  }
  placeAvatars();
  updateGeometry();
  // The height follows the row count, so the layout cannot stretch or squeeze the rows.
  setFixedHeight(sizeHint().height());
  update();
}

void ReviewersBox::placeAvatars() {
  for (std::size_t i = 0; i < avatars_.size(); ++i) {
    const QRect r = rowRect(static_cast<int>(i));
    // Must agree with the x steps in paintEvent: 12 + 20 + 8 = 40 with a handle, 12 without.
    const int x = padding + (rowShowsHandle() ? handleWidth + spacing : 0);
    avatars_[i]->setGeometry(x, r.center().y() - avatarSide / 2 + 1, avatarSide, avatarSide);
    // The cast holds because sync gives every avatar an opacity effect when it creates it.
    static_cast<QGraphicsOpacityEffect*>(avatars_[i]->graphicsEffect())
        ->setOpacity(rows_[i].dimmed ? dimmedOpacity : 1.0);
  }
}

void ReviewersBox::resizeEvent(QResizeEvent*) { placeAvatars(); }

void ReviewersBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
  // Keeps the square background fills below inside the rounded corners.
  painter.setClipPath(clip);

  const QRect add = addRowRect();
  painter.fillRect(QRect(0, 0, width(), listHeight()), role(&Palette::cardBackground));
  painter.fillRect(QRect(0, listHeight(), width(), 1), role(&Palette::border));
  painter.fillRect(add, role(&Palette::surface));

  if (rows_.empty()) {
    painter.setFont(lineFont());
    painter.setPen(role(&Palette::textTertiary));
    painter.drawText(QRect(8, 0, width() - 16, listHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("No reviewers selected"));
  }
  const QFontMetricsF nameMetrics(nameFont());
  const QFontMetricsF modelMetrics(modelFont());
  for (int i = 0; i < rowCount(); ++i) {
    const QRect r = rowRect(i);
    // Painted before the row's opacity is set, so a divider stays at full strength above a dimmed
    // row.
    if (i > 0) painter.fillRect(QRect(0, r.top() - 1, width(), 1), role(&Palette::border));
    painter.setOpacity(rows_[i].dimmed ? dimmedOpacity : 1.0);
    int x = padding;
    if (rowShowsHandle()) {
      paintSymbol(painter, QRectF(x, r.top(), handleWidth, r.height()), "line.3.horizontal", role(&Palette::textTertiary));
      x += handleWidth + spacing;
    }
    // Leaves room for the avatar, which its own widget draws.
    x += avatarSide + spacing;
    const QRect remove = removeButtonRect(i);
    // At width 320 with a handle, x is 72 and the button starts at 292, leaving 292 - 8 - 72 = 212
    // for text. Very narrow widths give 0 instead of a negative width.
    const double textWidth = std::max(0, remove.left() - spacing - x);
    const double blockHeight = nameMetrics.height() + 2 + modelMetrics.height();
    const double top = r.top() + (r.height() - blockHeight) / 2;
    painter.setFont(nameFont());
    painter.setPen(role(&Palette::textPrimary));
    painter.drawText(QRectF(x, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(makerNameText(i), Qt::ElideRight, textWidth));
    painter.setFont(modelFont());
    painter.setPen(role(&Palette::textTertiary));
    painter.drawText(QRectF(x, top + nameMetrics.height() + 2, textWidth, modelMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, modelMetrics.elidedText(modelText(i), Qt::ElideRight, textWidth));
    paintSymbol(painter, QRectF(remove), "xmark", role(&Palette::textTertiary));
    // Restored so that the next divider and the add row are not dimmed too.
    painter.setOpacity(1.0);
  }

  const QColor tint = role(&Palette::tint);
  const double side = symbolSide(13);
  paintSymbol(painter, QRectF(padding, add.center().y() - side / 2 + 0.5, side, side), "plus.circle", tint);
  painter.setFont(lineFont());
  painter.setPen(tint);
  painter.drawText(QRectF(padding + side + 6, add.top(), width() - 2 * padding - side - 6, add.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Add reviewer"));

  // With the clip still on, the outline's antialiased edge would be trimmed at the corners.
  painter.setClipping(false);
  painter.setPen(QPen(role(&Palette::border), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(outline, cornerRadius, cornerRadius);
}

int ReviewersBox::rowAt(QPoint position) const {
  for (int i = 0; i < rowCount(); ++i) {
    if (rowRect(i).contains(position)) return i;
  }
  return -1;
}

// Only notes a possible drag; removing and adding wait for the release. A press on the remove
// button is left out so that it cannot start a drag.
void ReviewersBox::mousePressEvent(QMouseEvent* event) {
  pressedRow_ = -1;
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const int row = rowAt(at);
  if (row >= 0 && !removeButtonRect(row).contains(at)) {
    pressedRow_ = row;
    pressPosition_ = at;
  }
}

void ReviewersBox::mouseMoveEvent(QMouseEvent* event) {
  if (pressedRow_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
  // Small movements during a click stay below the platform's drag distance and do not become a
  // drag.
  if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
  const int row = pressedRow_;
  // Cleared before runDrag, which blocks until the drag ends, so later moves cannot start a second
  // drag from the same press.
  pressedRow_ = -1;
  runDrag(row);
}

void ReviewersBox::mouseReleaseEvent(QMouseEvent* event) {
  pressedRow_ = -1;
  if (event->button() != Qt::LeftButton || !model_) return;
  const QPoint at = event->position().toPoint();
  if (addRowRect().contains(at)) {
    emit addClicked();
    return;
  }
  const int row = rowAt(at);
  // The argument refers into rows_, which sync replaces during this call; the model has to finish
  // reading it before it signals.
  if (row >= 0 && removeButtonRect(row).contains(at)) model_->remove(rows_[row].reviewer);
}

std::unique_ptr<QMimeData> ReviewersBox::dragData(const Reviewer& reviewer) const {
  auto data = std::make_unique<QMimeData>();
  data->setText(QString::fromStdString(reviewer.id().rawValue));
  data->setData(QString::fromLatin1(panelDragFormat), token_);
  return data;
}

void ReviewersBox::runDrag(int row) {
  if (!model_ || row < 0 || row >= rowCount()) return;
  // A copy, because beginDrag emits changed and sync then replaces rows_.
  const Reviewer reviewer = rows_[row].reviewer;
  // exec runs an event loop in which the model or this box can be destroyed, so the check after it
  // uses this local guarded pointer and not the member.
  QPointer<ReviewersPanelModel> model = model_;
  model->beginDrag(reviewer);
  auto* drag = new QDrag(this);
  // QDrag takes ownership of the data, hence the release.
  drag->setMimeData(dragData(reviewer).release());
  // An invisible pixmap stands in for the usual drag image, as the dimmed row already shows what
  // is moving.
  QPixmap clear(1, 1);
  clear.fill(Qt::transparent);
  drag->setPixmap(clear);
  drag->exec(Qt::MoveAction);
  // Whatever the drag's end (a drop anywhere, a cancel, a refusal), nothing is being dragged now.
  if (model) model->endDrag();
}

bool ReviewersBox::isOwnDrag(const QMimeData* data) const {
  // Data without the format yields an empty array, which never equals the token, so foreign drags
  // fail here as well as those of another panel.
  return data != nullptr && data->data(QString::fromLatin1(panelDragFormat)) == token_;
}

void ReviewersBox::dragEnterEvent(QDragEnterEvent* event) {
  if (!isOwnDrag(event->mimeData())) {
    event->ignore();
    return;
  }
  // Forgets the last row so that the first one reached counts as entered.
  enteredRow_ = -1;
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void ReviewersBox::dragMoveEvent(QDragMoveEvent* event) {
  if (!isOwnDrag(event->mimeData()) || !model_) {
    event->ignore();
    return;
  }
  const int row = rowAt(event->position().toPoint());
  if (row < 0) {
    // Over a divider or the add row no row is entered, so coming back to the same row counts as a
    // new entry.
    enteredRow_ = -1;
    event->ignore();
    return;
  }
  // Move events repeat while the pointer stays in a row; only the first one reorders. Dragging A
  // in [A, B, C] onto row 1 gives [B, A, C], and further moves over row 1 then do nothing.
  if (row != enteredRow_) {
    enteredRow_ = row;
    model_->dragEntered(rows_[row].reviewer);
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void ReviewersBox::dragLeaveEvent(QDragLeaveEvent*) { enteredRow_ = -1; }

// The order was settled while rows were entered, so a drop only ends the drag state. Drops off the
// rows are refused, but moves already made stay.
void ReviewersBox::dropEvent(QDropEvent* event) {
  enteredRow_ = -1;
  if (!isOwnDrag(event->mimeData()) || !model_ || rowAt(event->position().toPoint()) < 0) {
    event->ignore();
    return;
  }
  model_->drop();
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

// MARK: panel

ReviewersPanelView::ReviewersPanelView(ReviewersPanelModel& model, QWidget* parent)
    : QWidget(parent), model_(model), modeSwitch_(new ReviewModeSwitch), box_(new ReviewersBox(model)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new PaintedText(QStringLiteral("Reviewers"), quorvex::font(Typography::size14().withWeight(FontWeight::semibold)),
                                    &Palette::textPrimary, this));
  header->addStretch(1);
  header->addWidget(modeSwitch_);
  // The switch and the box are created without a parent; adding them to this view's layouts makes
  // the view their owner.
  column->addLayout(header);
  column->addWidget(box_);
  column->addStretch(1);

  // A click travels from the switch to the model and returns through changed and sync, which moves
  // the highlight.
  connect(modeSwitch_, &ReviewModeSwitch::modeChosen, &model_, &ReviewersPanelModel::setMode);
  connect(box_, &ReviewersBox::addClicked, this, [this] { model_.setShowAdd(true); });
  connect(&model_, &ReviewersPanelModel::changed, this, &ReviewersPanelView::sync);
  // Takes in the model's present state, as changed reports only later changes.
  sync();
}

ReviewersPanelView::~ReviewersPanelView() {
  if (popover_) {
    // Cut first, so that a dismissed signal sent during the deletion cannot run the handler on a
    // view being destroyed.
    disconnect(popover_, nullptr, this, nullptr);
    delete popover_;
  }
}

void ReviewersPanelView::paintEvent(QPaintEvent*) {}

void ReviewersPanelView::sync() {
  modeSwitch_->setMode(model_.selection().mode);
  if (model_.showsAdd() && !popover_) {
    openPopover();
  } else if (!model_.showsAdd() && popover_) {
    QPointer<AddReviewerPopover> closing = popover_;
    // Cleared before close, so if closing emits dismissed the handler finds no popup to delete,
    // and its setShowAdd(false) changes nothing.
    popover_ = nullptr;
    closing->close();
    // Closing may already have destroyed the popup; the guarded pointer is null then.
    if (closing) closing->deleteLater();
  }
}

void ReviewersPanelView::openPopover() {
  popover_ = new AddReviewerPopover(model_, this);
  connect(popover_, &AddReviewerPopover::dismissed, this, [this] {
    if (popover_) {
      // Deferred because the popup is still emitting the signal. popover_ is cleared before
      // setShowAdd, whose changed signal runs sync, which would otherwise close the popup again.
      popover_->deleteLater();
      popover_ = nullptr;
    }
    model_.setShowAdd(false);
  });
  const QSize size = popover_->sizeHint();
  const QRect anchor(box_->mapToGlobal(box_->addRowRect().topLeft()), box_->addRowRect().size());
  // Centred on the add row and 4 pixels above it: a row top at 500 and a popup 300 high give y =
  // 196.
  QPoint at(anchor.center().x() - size.width() / 2, anchor.top() - size.height() - 4);
  if (const QScreen* screen = this->screen()) {
    const QRect available = screen->availableGeometry();
    // Without room above, it opens below the row: a row top at 200 would give y = -104.
    if (at.y() < available.top()) at.setY(anchor.bottom() + 4);
    // The inner max keeps the upper bound from falling below the lower one when the popup is wider
    // than the screen, which std::clamp does not allow.
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - size.width())));
  }
  popover_->resize(size);
  popover_->move(at);
  popover_->show();
  popover_->view()->searchField()->setFocus();
}

}  // namespace quorvex
