/*
 * Paints one commit as a button and handles its keys. The avatar is the one child widget; the
 * texts, badge and chevron are drawn in paintEvent. resizeEvent places the avatar and paintEvent
 * leaves room for it, both working from the column constants below, so a change to the column
 * order has to reach both. contentHeight measures with the same font functions that the painting
 * uses, which keeps the fixed row height in step with the drawn lines. The day label calls the
 * clock each time it is asked for, so it moves on with a repaint and not by itself.
 */
#include "FeaturesRepos/CommitRow.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/AuthorAvatar.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/RepoOverviewDisplayRules.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

// Padding and column widths in logical pixels. padV enters only through the size hints, because
// painting centres everything on the row's middle.
constexpr double padV = 18;
constexpr double padH = 4;
constexpr double spacing = 18;
constexpr double shaWidth = 80;
constexpr double avatarSide = 28;
constexpr double dateWidth = 116;
constexpr double chevronSide = 16;

QFont shaFont() { return font(Typography::code(12).withWeight(FontWeight::medium)); }
QFont headFont() {
  QFont f = font(Typography::code(10).withWeight(FontWeight::bold));
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  return f;
}
QFont subjectFont() { return font(Typography::size14().withWeight(FontWeight::medium)); }
QFont previewFont() { return font(Typography::size13()); }
QFont metaFont() { return font(Typography::size12()); }
QFont countFont() { return font(Typography::code(12).withWeight(FontWeight::medium)); }
QFont dayFont() { return font(Typography::size12().withWeight(FontWeight::medium)); }
QFont timeFont() { return font(Typography::code(11)); }

// Height here is ascent plus descent without leading, so the space between stacked lines comes
// only from the explicit 2 and 4 pixel gaps.
double lineHeight(const QFont& f) { return QFontMetricsF(f).height(); }

}  // namespace

// The parameters are moved into the members first, so the body must read commit_ and not commit.
// The clock has to be callable, since dayLabel calls it without a check.
CommitRow::CommitRow(CommitInfo commit, bool isHead, Clock clock, QWidget* parent)
    : QAbstractButton(parent), commit_(std::move(commit)), isHead_(isHead), clock_(std::move(clock)) {
  // Tab reaches the row, but a mouse click does not give it focus.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  avatar_ = new AuthorAvatar(QString::fromStdString(commit_.authorName), QString::fromStdString(commit_.authorEmail),
                             avatarSide, this);
  // Without this the avatar would take the mouse events over it, and a click there would not press
  // the row.
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(QString::fromStdString(commit_.subject));
}

void CommitRow::setShowsKeyboardFocus(bool shows) {
  if (showsKeyboardFocus_ == shows) return;
  showsKeyboardFocus_ = shows;
  update();
}

QString CommitRow::dayLabel() const {
  return commitDayLabel(commit_.date, clock_(), QTimeZone::systemTimeZone(), QLocale());
}

QString CommitRow::timeLabel() const { return commitTimeLabel(commit_.date, QTimeZone::systemTimeZone()); }

// The whole text, before any cut to the width. paintEvent joins the same two parts separately
// because they differ in font and colour, so the two-space separator must stay the same in both
// places.
QString CommitRow::subjectLine() const {
  QString line = QString::fromStdString(commit_.subject);
  if (auto preview = commitBodyPreview(commit_.body)) line += QStringLiteral("  ") + *preview;
  return line;
}

// The tallest column decides, rounded up so that no fraction of a line is lost. The gaps of 2 and
// 4 repeat those in paintEvent and must change together with them.
int CommitRow::contentHeight() const {
  const double sha = lineHeight(shaFont()) + (isHead_ ? 2 + lineHeight(headFont()) : 0);
  const double text = lineHeight(subjectFont()) + 4 + lineHeight(metaFont());
  const double date = lineHeight(dayFont()) + 2 + lineHeight(timeFont());
  return static_cast<int>(std::ceil(std::max({sha, avatarSide, text, date})));
}

QSize CommitRow::sizeHint() const {
  // Four spacings separate the five columns. The fixed parts add up to 8 + 80 + 28 + 116 + 16 + 72
  // = 320, so 240 for the text gives a preferred width of 560, and the 80 below gives a minimum of
  // 400.
  return {static_cast<int>(2 * padH + shaWidth + avatarSide + dateWidth + chevronSide + 4 * spacing + 240),
          static_cast<int>(contentHeight() + 2 * padV)};
}

QSize CommitRow::minimumSizeHint() const {
  return {static_cast<int>(2 * padH + shaWidth + avatarSide + dateWidth + chevronSide + 4 * spacing + 80),
          static_cast<int>(contentHeight() + 2 * padV)};
}

void CommitRow::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // The same left edge that paintEvent skips over: 4 + 80 + 18 = 102. In a row 74 high the
  // avatar's top is (74 - 28) / 2 = 23.
  const double x = padH + shaWidth + spacing;
  avatar_->setGeometry(static_cast<int>(x), static_cast<int>(std::round((height() - avatarSide) / 2)),
                       static_cast<int>(avatarSide), static_cast<int>(avatarSide));
}

void CommitRow::keyPressEvent(QKeyEvent* event) {
  // QAbstractButton handles Space itself but not Return on every platform, so both Enter keys are
  // turned into a click here. Returning early keeps the base class from handling the key again.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void CommitRow::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  const Appearance a = AppearanceSource::shared().appearance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (showsKeyboardFocus_) painter.fillRect(rect(), toQColor(palette.surfaceMuted, a));

  const double mid = height() / 2.0;
  // Centres a block of one or two lines on the row's middle. With lines of 16 and 13 and a gap of
  // 2, the block is 31 high; in a row 74 high it starts at 37 - 15.5 = 21.5, and the second line
  // at 39.5. Without a bottom line the top one is centred alone.
  auto drawColumn = [&](double x, double width, Qt::Alignment align, const QFont& top, const QString& topText,
                        const QColor& topInk, std::optional<std::pair<QFont, QString>> bottom, double gap,
                        const QColor& bottomInk) {
    const double total = lineHeight(top) + (bottom ? gap + lineHeight(bottom->first) : 0);
    double y = mid - total / 2;
    painter.setFont(top);
    painter.setPen(topInk);
    painter.drawText(QRectF(x, y, width, lineHeight(top)), align | Qt::AlignVCenter, topText);
    if (bottom) {
      y += lineHeight(top) + gap;
      painter.setFont(bottom->first);
      painter.setPen(bottomInk);
      painter.drawText(QRectF(x, y, width, lineHeight(bottom->first)), align | Qt::AlignVCenter, bottom->second);
    }
  };

  // Sha column.
  double x = padH;
  std::optional<std::pair<QFont, QString>> head;
  if (isHead_) head = std::make_pair(headFont(), QStringLiteral("HEAD"));
  drawColumn(x, shaWidth, Qt::AlignLeft, shaFont(), QString::fromStdString(commit_.shortSha),
             toQColor(palette.textPrimary, a), head, 2, toQColor(palette.accent, a));
  x += shaWidth + spacing + avatarSide + spacing;

  // Date column and chevron, from the trailing edge.
  const double chevronX = width() - padH - chevronSide;
  const double dateX = chevronX - spacing - dateWidth;
  drawColumn(dateX, dateWidth, Qt::AlignRight, dayFont(), dayLabel(), toQColor(palette.textPrimary, a),
             std::make_pair(timeFont(), timeLabel()), 2, toQColor(palette.textTertiary, a));
  const double chevron = symbolSide(Typography::pointSize10);
  paintSymbol(painter, QRectF(chevronX + (chevronSide - chevron) / 2, mid - chevron / 2, chevron, chevron),
              "chevron.right", toQColor(palette.textTertiary, a), FontWeight::semibold);

  // Text column: the subject line (one run, cut at its end) over the meta line.
  const double textWidth = std::max(0.0, dateX - spacing - x);
  const double subjectHeight = lineHeight(subjectFont());
  const double metaHeight = lineHeight(metaFont());
  double y = mid - (subjectHeight + 4 + metaHeight) / 2;
  {
    // The clip holds both runs inside the subject's line, since the preview has its own font. It
    // must be undone before the meta line, which lies below the clipped area.
    painter.save();
    painter.setClipRect(QRectF(x, y, textWidth, subjectHeight));
    const QString subject = QString::fromStdString(commit_.subject);
    const auto preview = commitBodyPreview(commit_.body);
    const QFontMetricsF subjectMetrics(subjectFont());
    const QString ellipsis(QChar(0x2026));
    const double subjectAdvance = subjectMetrics.horizontalAdvance(subject);
    painter.setFont(subjectFont());
    painter.setPen(toQColor(palette.textPrimary, a));
    // The preview appears only when the whole subject fits; otherwise the subject takes the full
    // width and is cut with an ellipsis.
    if (subjectAdvance > textWidth || !preview) {
      painter.drawText(QRectF(x, y, textWidth, subjectHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       subjectMetrics.elidedText(subject, Qt::ElideRight, textWidth));
    } else {
      painter.drawText(QRectF(x, y, subjectAdvance + 1, subjectHeight), Qt::AlignLeft | Qt::AlignVCenter, subject);
      // A subject of 200 in a column of 280 leaves 80 for the separator and the preview, which is
      // elided to that.
      const double rest = textWidth - subjectAdvance;
      const QFontMetricsF previewMetrics(previewFont());
      const QString tail = QStringLiteral("  ") + *preview;
      painter.setFont(previewFont());
      painter.setPen(toQColor(palette.textQuaternary, a));
      painter.drawText(QRectF(x + subjectAdvance, y, rest, subjectHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       previewMetrics.elidedText(tail, Qt::ElideRight, rest));
    }
    painter.restore();
  }
  y += subjectHeight + 4;
  double mx = x;
  // Draws one part and moves mx past it plus a gap of 8. Parts are cut at the column's edge
  // without an ellipsis: if the column ends at 428, a part 60 wide starting at 400 gets 28, and
  // the next one, starting at 468, gets 0.
  auto metaPart = [&](const QString& text, const QFont& f, const QColor& ink) {
    const double w = QFontMetricsF(f).horizontalAdvance(text);
    painter.setFont(f);
    painter.setPen(ink);
    painter.drawText(QRectF(mx, y, std::max(0.0, std::min(w + 1, x + textWidth - mx)), metaHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    mx += w + 8;
  };
  metaPart(QString::fromStdString(commit_.authorName), metaFont(), toQColor(palette.textSecondary, a));
  // A count without a label is skipped together with its gap, so the removed lines can follow the
  // name directly.
  if (auto added = addedLinesLabel(commit_.addedLines)) metaPart(*added, countFont(), toQColor(palette.success, a));
  if (auto removed = removedLinesLabel(commit_.removedLines)) {
    metaPart(*removed, countFont(), toQColor(palette.danger, a));
  }
}

}  // namespace quorvex
