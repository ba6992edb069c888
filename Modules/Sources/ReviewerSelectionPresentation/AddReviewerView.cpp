/*
 * Drives a searchable reviewer picker whose rows are painted by hand around one real text field.
 * Typed text goes to the model's query, and the model's `changed` signal makes the results list
 * rebuild its items and the picker repaint. `relayout` is the only place that computes row
 * rectangles; painting and hit testing both read them from `items_`. A click on a candidate goes
 * back to the model, so the rows are never edited directly. The popover owns its model and frames
 * the picker.
 */
#include "ReviewerSelectionPresentation/AddReviewerView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "ReviewerSelectionPresentation/PanelPainting.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

using reviewers_panel::role;

constexpr int pickerWidth = 300;
constexpr int fieldHeight = 34;
constexpr int fieldMargin = 6;
constexpr int listHeight = 260;
constexpr int rowInset = 6;
constexpr int badgeSide = 20;
constexpr int headerHeight = 26;

QFont headerFont() { return quorvex::font(Typography::size11().withWeight(FontWeight::semibold)); }
QFont candidateFont() { return quorvex::font(Typography::size13()); }
QFont messageFont() { return quorvex::font(Typography::size11()); }

/// The text in at most two lines of `width`, the second elided.
QStringList twoLines(const QString& text, const QFont& f, double width) {
  // A text layout yields lines only between beginLayout and endLayout, and a line must be given
  // its width before its length is known. An invalid line means the text is used up.
  QTextLayout layout(text, f);
  layout.beginLayout();
  QStringList lines;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The second line takes all the text left, not just what the layout would fit, so that eliding
    // can mark the cut. A text that needs three lines thus becomes one full line and one ending in
    // an ellipsis.
    if (lines.size() == 1) {
      lines.append(QFontMetricsF(f).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  // At least one entry is returned, so callers that multiply the line count by the line spacing
  // never get a height of zero.
  if (lines.isEmpty()) lines.append(QString());
  return lines;
}

// The palette stores resolved colours, so this has to run again whenever the appearance changes.
// The transparent base lets the rounded field painted by the parent show through.
void styleSearchField(QLineEdit& field) {
  QPalette palette = field.palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, role(&Palette::textPrimary));
  palette.setColor(QPalette::PlaceholderText, role(&Palette::textTertiary));
  field.setPalette(palette);
}

}  // namespace

// MARK: results

ReviewerResultsList::ReviewerResultsList(AddReviewerModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  connect(&model_, &AddReviewerModel::changed, this, &ReviewerResultsList::relayout);
  // The first pass fills `items_` and `height_` before any signal arrives, so the size hint
  // already reflects the model's content.
  relayout();
}

QSize ReviewerResultsList::sizeHint() const { return {pickerWidth, height_}; }

void ReviewerResultsList::resizeEvent(QResizeEvent*) { relayout(); }

// Rebuilds every item from the model, stacking the rectangles downwards from y = 0. It runs on
// model changes and on resizes, because the width decides whether a label wraps and so how tall
// its row is.
void ReviewerResultsList::relayout() {
  const int w = std::max(width(), 100);
  // Must equal the text width that paintEvent derives from the badge, or the lines drawn could
  // differ from those measured. At a width of 300 this is 300 - 12 - 6 - 20 = 262; in painting the
  // badge starts at 274, and 274 - 6 - 6 is 262 too.
  const double textWidth = w - 2 * rowInset - 6 - badgeSide;
  const QFontMetricsF candidateMetrics(candidateFont());
  items_.clear();
  int y = 0;
  const auto groups = model_.groups();
  for (const ReviewerResultGroup& group : groups) {
    // Header and empty items carry a blank reviewer only because the field needs a value;
    // mouseReleaseEvent checks the kind before it uses a candidate.
    items_.push_back(Item{Item::Kind::header, QString::fromStdString(group.title), Reviewer("", "", VendorID::unknown()),
                          QRect(rowInset, y, w - 2 * rowInset, headerHeight)});
    y += headerHeight;
    for (const Reviewer& candidate : group.reviewers) {
      const QString text = QString::fromStdString(model_.label(candidate));
      const auto lines = twoLines(text, candidateFont(), textWidth);
      const int textHeight = static_cast<int>(std::ceil(lines.size() * candidateMetrics.lineSpacing()));
      // The badge sets the minimum, so a row is at least 20 + 8 = 28 pixels tall, and a taller
      // label stretches it.
      const int h = std::max(badgeSide, textHeight) + 8;
      items_.push_back(Item{Item::Kind::candidate, text, candidate, QRect(rowInset, y, w - 2 * rowInset, h)});
      y += h;
    }
  }
  if (groups.empty()) {
    const int h = static_cast<int>(std::ceil(QFontMetricsF(messageFont()).height())) + 12;
    items_.push_back(Item{Item::Kind::empty, QString::fromStdString(model_.emptyMessage()),
                          Reviewer("", "", VendorID::unknown()), QRect(rowInset, y, w - 2 * rowInset, h)});
    y += h;
  }
  if (y != height_) {
    // The height is stored before it is announced, since setMinimumHeight can resize the widget
    // and re-enter this method through resizeEvent. The nested pass then finds the same height and
    // stops there.
    height_ = y;
    setMinimumHeight(height_);
    updateGeometry();
  }
  update();
}

void ReviewerResultsList::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetricsF candidateMetrics(candidateFont());
  for (const Item& item : items_) {
    switch (item.kind) {
      case Item::Kind::header:
        painter.setFont(headerFont());
        painter.setPen(role(&Palette::textTertiary));
        painter.drawText(QRectF(item.rect).adjusted(0, 8, 0, -2), Qt::AlignLeft | Qt::AlignVCenter, item.text);
        break;
      case Item::Kind::empty:
        painter.setFont(messageFont());
        painter.setPen(role(&Palette::textTertiary));
        painter.drawText(item.rect, Qt::AlignLeft | Qt::AlignVCenter, item.text);
        break;
      case Item::Kind::candidate: {
        // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1 to
        // reach the true edge.
        const QRectF badge(item.rect.right() + 1 - badgeSide, item.rect.center().y() + 0.5 - badgeSide / 2.0, badgeSide,
                           badgeSide);
        const double textWidth = badge.left() - 6 - item.rect.left();
        const auto lines = twoLines(item.text, candidateFont(), textWidth);
        const double blockHeight = lines.size() * candidateMetrics.lineSpacing();
        // Centres the block of one or two lines in the row, which matters when the badge is taller
        // than a single line.
        double y = item.rect.top() + (item.rect.height() - blockHeight) / 2;
        painter.setFont(candidateFont());
        painter.setPen(role(&Palette::textPrimary));
        for (const QString& line : lines) {
          painter.drawText(QRectF(item.rect.left(), y, textWidth, candidateMetrics.lineSpacing()),
                           Qt::AlignLeft | Qt::AlignVCenter, line);
          y += candidateMetrics.lineSpacing();
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(role(&Palette::surfaceMuted));
        painter.drawRoundedRect(badge, 6, 6);
        const double side = symbolSide(11);
        paintSymbol(painter, QRectF(badge.center().x() - side / 2, badge.center().y() - side / 2, side, side), "plus",
                    role(&Palette::textSecondary), FontWeight::semibold);
        break;
      }
    }
  }
}

void ReviewerResultsList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (const Item& item : items_) {
    if (item.kind == Item::Kind::candidate && item.rect.contains(event->position().toPoint())) {
      // A copy is needed: adding can emit `changed`, and `relayout` then clears `items_` while
      // `item` still refers into it. Returning straight afterwards keeps the loop from touching
      // the old elements.
      const Reviewer candidate = item.candidate;
      model_.add(candidate);
      return;
    }
  }
}

// MARK: picker

AddReviewerView::AddReviewerView(AddReviewerModel& model, QWidget* parent)
    : QWidget(parent), model_(model), search_(new QLineEdit(this)), scroll_(new QScrollArea(this)),
      results_(new ReviewerResultsList(model)) {
  search_->setFrame(false);
  search_->setPlaceholderText(QStringLiteral("Search models & agents"));
  search_->setFont(quorvex::font(Typography::size13()));
  // The text is set before `textChanged` is connected, so showing the model's existing query does
  // not send it back to the model.
  search_->setText(QString::fromStdString(model_.query()));
  styleSearchField(*search_);
  connect(&AppearanceSource::shared(), &AppearanceSource::appearanceChanged, search_,
          [this] { styleSearchField(*search_); });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setQuery(text.toStdString()); });
  // The clear button depends on the query, so the picker itself must repaint as well as the list.
  connect(&model_, &AddReviewerModel::changed, this, qOverload<>(&QWidget::update));

  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list follows the viewport's width, which brings on its resizeEvent and a new layout when,
  // for instance, a scroll bar takes up space.
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  results_->setAutoFillBackground(false);
  // The scroll area takes ownership of the list, which was created without a parent.
  scroll_->setWidget(results_);
  setFocusPolicy(Qt::NoFocus);
}

// The height adds up to 34 + 12 + 260 = 306.
QSize AddReviewerView::sizeHint() const { return {pickerWidth, fieldHeight + 2 * fieldMargin + listHeight}; }

// Shared by painting, child placement and the clear button, so the three stay aligned when the
// width changes.
QRectF AddReviewerView::fieldRect() const {
  return {double(fieldMargin), double(fieldMargin), double(width() - 2 * fieldMargin), double(fieldHeight)};
}

QRect AddReviewerView::clearButtonRect() const {
  // The null rectangle switches off both the drawing and the clicking of the button, as both
  // callers test for emptiness.
  if (model_.query().empty()) return {};
  const QRectF field = fieldRect();
  return QRect(static_cast<int>(field.right()) - 8 - 16, static_cast<int>(field.center().y()) - 8, 16, 16);
}

void AddReviewerView::resizeEvent(QResizeEvent*) {
  const QRectF field = fieldRect();
  const int left = static_cast<int>(field.left() + 8 + symbolSide(11) + 6);
  // Room for the clear button is kept even while it is hidden, so the text does not shift when it
  // appears. At a width of 300 the field's right edge is 294, the button starts at 270 and the
  // text ends at 264.
  const int right = static_cast<int>(field.right()) - 8 - 16 - 6;
  const int h = search_->sizeHint().height();
  search_->setGeometry(left, static_cast<int>(field.center().y()) - h / 2, std::max(0, right - left), h);
  scroll_->setGeometry(0, fieldHeight + 2 * fieldMargin, width(), std::max(0, height() - fieldHeight - 2 * fieldMargin));
}

void AddReviewerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF field = fieldRect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(role(&Palette::surfaceMuted));
  painter.drawRoundedRect(field, 8, 8);
  const double side = symbolSide(11);
  paintSymbol(painter, QRectF(field.left() + 8, field.center().y() - side / 2, side, side), "magnifyingglass",
              role(&Palette::textTertiary));
  const QRect clear = clearButtonRect();
  if (!clear.isEmpty()) {
    // The symbol is drawn 1.4 pixels inside each edge, while the full 16-pixel square still takes
    // clicks.
    paintSymbol(painter, QRectF(clear).adjusted(1.4, 1.4, -1.4, -1.4), "xmark.circle.fill", role(&Palette::textTertiary));
  }
}

void AddReviewerView::mouseReleaseEvent(QMouseEvent* event) {
  const QRect clear = clearButtonRect();
  if (event->button() == Qt::LeftButton && !clear.isEmpty() && clear.contains(event->position().toPoint())) {
    // Clearing the field emits `textChanged`, so the query is reset along the same path as typing
    // and the field and model stay in step.
    search_->clear();
  }
}

// MARK: popover

AddReviewerPopover::AddReviewerPopover(ReviewersPanelModel& panel, QWidget* parent)
    : QFrame(parent, Qt::Popup), model_(panel), view_(new AddReviewerView(model_)) {
  auto* layout = new QVBoxLayout(this);
  // The margin of 1 leaves room for the border drawn in paintEvent, and the fixed size adds it
  // back on both sides: 302 by 308.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(view_);
  setFixedSize(view_->sizeHint() + QSize(2, 2));
}

void AddReviewerPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), role(&Palette::cardBackground));
  painter.setPen(QPen(role(&Palette::border), 1));
  // A 1-pixel pen is centred on its path, so the half-pixel inset puts the border exactly on the
  // outermost pixels.
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// A popup can be closed by Qt itself, for example by a click outside it. Emitting from the hide
// event covers that as well as an explicit close.
void AddReviewerPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  emit dismissed();
}

}  // namespace quorvex
