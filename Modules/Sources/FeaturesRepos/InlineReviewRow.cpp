/*
 * Measures and paints a review row whose height follows its width. heightForWidth and paintEvent
 * both wrap the title through wrapTitle with the same font and text width, so the measured height
 * matches the drawn lines. The setters store new state and ask for a repaint; those that can
 * change the wrapping also call updateGeometry. The halo follows the active flag, while the dot's
 * colour and the tooltip follow the review's status. Time enters only through setNow, and
 * retimeInlineReviewTicker sets the pace of a timer that is passed in.
 */
#include "FeaturesRepos/InlineReviewRow.h"

#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/RepoLibraryPainting.h"
#include "FeaturesRepos/ReviewRowText.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr double padding = 4;
// Side of the square that holds the dot, and also the least content height of a row.
constexpr double cell = 18;
constexpr double gap = 6;
constexpr int maxTitleLines = 3;

QFont titleFont(bool selected) { return scaleFont(13, selected ? FontWeight::bold : FontWeight::semibold); }
QFont subtitleFont() { return scaleFont(11, FontWeight::regular, true); }

struct TitleLines {
  std::vector<QString> lines;
  double lineHeight;
};

// The title wrapped at word boundaries to the width, at most three lines, the last cut with an ellipsis.
TitleLines wrapTitle(const QString& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  TitleLines result{{}, metrics.height()};
  // No room gives no lines, so only the subtitle counts towards the height. With a positive width
  // there is at least one line, and an empty title still takes up its height.
  if (width <= 0) return result;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The third line takes all the remaining text and not just what the layout put on it, so the
    // ellipsis shows that more follows. If the rest fits, it stays uncut.
    if (static_cast<int>(result.lines.size()) == maxTitleLines - 1) {
      result.lines.push_back(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
      break;
    }
    // Trimming drops the space at which the line was broken.
    result.lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  if (result.lines.empty()) result.lines.push_back(QString());
  return result;
}

// The subtitle cut to the width in its scope, never in its time: "main → working t… · just now". Only
// a time that does not fit by itself is cut.
QString fittedSubtitle(const QString& subtitle, const QString& time, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  if (metrics.horizontalAdvance(subtitle) <= width) return subtitle;
  const QString separator = QStringLiteral(" \u00B7 ");
  // The split below relies on the subtitle ending in exactly this separator and time. Any other
  // text is simply cut at its end.
  if (!subtitle.endsWith(separator + time)) return metrics.elidedText(subtitle, Qt::ElideRight, width);
  // For "main · just now" this takes 15 - 3 - 8 = 4 characters, "main".
  const QString scope = subtitle.left(subtitle.size() - separator.size() - time.size());
  // A pixel to spare: the parts measured apart may come out a little narrower than drawn together.
  const double room = width - metrics.horizontalAdvance(separator + time) - 1;
  const QString cut = metrics.elidedText(scope, Qt::ElideRight, room);
  // When no part of the scope fits, the separator goes too and the time stands alone.
  if (room <= 0 || cut.isEmpty()) return metrics.elidedText(time, Qt::ElideRight, width);
  return cut + separator + time;
}

}  // namespace

DynamicColor inlineReviewStatusColor(ReviewStatus status, bool isSelected) {
  const Palette& palette = Palette::standard();
  // Selection overrides the status, so a selected failed review is not drawn in the danger colour.
  if (isSelected) return palette.selectionInk;
  switch (status) {
    case ReviewStatus::draft:
    case ReviewStatus::pending:
    case ReviewStatus::cancelled:
      return palette.textTertiary;
    case ReviewStatus::running:
      return palette.accent;
    case ReviewStatus::completed:
      return palette.success;
    case ReviewStatus::failed:
      return palette.danger;
  }
  // Reached only by a value outside the enumerators. Leaving out a default label lets compilers
  // warn when a new status is not handled.
  return palette.textTertiary;
}

std::string inlineReviewStatusTip(const Review& review) {
  switch (review.status) {
    case ReviewStatus::draft:
    case ReviewStatus::pending:
    case ReviewStatus::running:
    case ReviewStatus::completed:
      return {};
    case ReviewStatus::failed:
      // A failed review may carry no stored message, so a general sentence takes its place.
      return review.failureMessage.value_or("The review failed before it finished.");
    case ReviewStatus::cancelled:
      return "The review was cancelled before it finished.";
  }
  return {};
}

InlineReviewRow::InlineReviewRow(Review review, bool isActive, bool isSelected, Timestamp now,
                                 std::function<void(const ReviewID&)> onSelect, QWidget* parent)
    : QWidget(parent),
      review_(std::move(review)),
      active_(isActive),
      selected_(isSelected),
      now_(now),
      onSelect_(std::move(onSelect)) {
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setPlainToolTip(*this, QString::fromStdString(inlineReviewStatusTip(review_)));
}

void InlineReviewRow::setReview(const Review& review) {
  if (review == review_) return;
  // Compared before review_ is overwritten. Only the title can change the height, because the
  // subtitle is always one line.
  const bool titleChanged = inlineReviewTitle(review) != inlineReviewTitle(review_);
  review_ = review;
  setPlainToolTip(*this, QString::fromStdString(inlineReviewStatusTip(review_)));
  if (titleChanged) updateGeometry();
  update();
}

void InlineReviewRow::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  update();
}

void InlineReviewRow::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  // The selected title is bold instead of semibold, so it can wrap into a different number of
  // lines. setActive needs no such call, as the halo takes no space in the layout.
  updateGeometry();
  update();
}

void InlineReviewRow::setNow(Timestamp now) {
  // The subtitle's text or the halo's phase may change: a cheap repaint.
  now_ = now;
  update();
}

QString InlineReviewRow::titleText() const { return QString::fromStdString(inlineReviewTitle(review_)); }
QString InlineReviewRow::subtitleText() const { return QString::fromStdString(inlineReviewSubtitle(review_, now_)); }

QString InlineReviewRow::drawnSubtitleText() const {
  // Must equal the text width used in heightForWidth and paintEvent; for a row 220 wide it is 216
  // - 28 = 188.
  const double textWidth = width() - padding - (padding + cell + gap);
  return fittedSubtitle(subtitleText(), QString::fromStdString(relativeTimeLabel(review_.createdAt, now_)),
                        subtitleFont(), textWidth);
}

// Two title lines of 17 and a subtitle of 14 give 34 + 1 + 14 = 49, and 57 with the padding. The
// height never falls below 18 + 8 = 26.
int InlineReviewRow::heightForWidth(int width) const {
  const double textWidth = width - 2 * padding - cell - gap;
  const TitleLines title = wrapTitle(titleText(), titleFont(selected_), textWidth);
  const double text = title.lineHeight * static_cast<double>(title.lines.size()) + 1 + QFontMetricsF(subtitleFont()).height();
  return static_cast<int>(std::ceil(std::max(text, cell) + 2 * padding));
}

QSize InlineReviewRow::sizeHint() const { return {220, heightForWidth(220)}; }
QSize InlineReviewRow::minimumSizeHint() const { return {80, heightForWidth(80)}; }

void InlineReviewRow::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Selection wins over hover, and a plain row gets a fully transparent fill.
  const QColor fill = selected_ ? drawnColor(palette.tint) : hovered_ ? drawnColor(palette.surfaceMuted) : QColor(0, 0, 0, 0);
  fillRounded(painter, QRectF(rect()), 8, fill);

  const QColor status = drawnColor(inlineReviewStatusColor(review_.status, selected_));
  // The centre is fixed at (13, 13), so the dot stays near the first title line however many lines
  // follow.
  const QPointF centre(padding + cell / 2, padding + cell / 2);
  if (active_) {
    const PulsePhase phase = pulsePhase(now_);
    QColor halo = status;
    // Scales the status colour's own alpha: an opaque colour at a phase opacity of 0.5 ends at
    // 0.2. The halo is drawn before the dot so that the dot lies on top.
    halo.setAlphaF(static_cast<float>(status.alphaF() * 0.4 * phase.opacity));
    const double radius = 8 * phase.scale;
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, radius, radius);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(status);
  painter.drawEllipse(centre, 3.5, 3.5);

  const double textLeft = padding + cell + gap;
  const double textWidth = width() - padding - textLeft;
  const QFont title = titleFont(selected_);
  const TitleLines lines = wrapTitle(titleText(), title, textWidth);
  const QColor titleColor = drawnColor(selected_ ? palette.selectionInk : palette.textPrimary);
  double y = padding;
  for (const QString& line : lines.lines) {
    drawElidedText(painter, QRectF(textLeft, y, textWidth, lines.lineHeight), line, title, titleColor);
    y += lines.lineHeight;
  }
  QColor subtitleColor = drawnColor(selected_ ? palette.selectionInk : palette.textTertiary);
  if (selected_) subtitleColor.setAlphaF(static_cast<float>(subtitleColor.alphaF() * 0.82));
  const QFont subtitle = subtitleFont();
  // y now stands below the last title line, and the extra pixel is the one heightForWidth counts.
  drawElidedText(painter, QRectF(textLeft, y + 1, textWidth, QFontMetricsF(subtitle).height()), drawnSubtitleText(),
                 subtitle, subtitleColor);
}

void InlineReviewRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void InlineReviewRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void InlineReviewRow::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release inside the row selects, so dragging out before letting go cancels the
  // click. The id is a reference into review_ and holds only while the row keeps this review.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSelect_) onSelect_(review_.id);
}

void retimeInlineReviewTicker(QTimer& ticker, const std::vector<InlineReviewRow*>& rows) {
  const bool pulsing = std::any_of(rows.begin(), rows.end(), [](const InlineReviewRow* row) { return row->isActive(); });
  const int interval = pulsing ? inlineReviewPulseTickMs : inlineReviewClockTickMs;
  // A stopped ticker stays stopped. An unchanged interval is left alone because start() would
  // begin the wait again, and frequent calls could keep putting off the tick. No rows means the
  // clock's pace.
  if (ticker.isActive() && ticker.interval() != interval) ticker.start(interval);
}

}  // namespace quorvex
