/*
 * Draws a coloured disc with up to two initials on it. The name supplies the letters and the
 * identity picks the swatch, so two people with the same initials can still differ in colour.
 * Colours are looked up at each paint, which is why a repaint is enough after an appearance
 * change.
 */
#include "DesignSystemComponents/AuthorAvatar.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/AvatarSwatch.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace quorvex {

namespace {

// Cutting at a grapheme boundary keeps a letter and its combining accent, or a surrogate pair, in
// one piece.
QString firstGrapheme(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = finder.toNextBoundary();
  return text.left(end > 0 ? end : text.size());
}

}  // namespace

QString authorInitials(const QString& name) {
  const QString trimmed = name.trimmed();
  QString joined;
  int parts = 0;
  qsizetype start = 0;
  // The loop runs one step past the end so that the last part is closed like the others; the size
  // test must precede at(i), which would otherwise read out of range.
  for (qsizetype i = 0; i <= trimmed.size() && parts < 2; ++i) {
    const bool separator = i == trimmed.size() || trimmed.at(i).isSpace() || trimmed.at(i) == u'.';
    if (!separator) {
      continue;
    }
    // Adjacent separators give no part: in "J. Doe" the space right after the full stop is
    // skipped, and the result is "JD".
    if (i > start) {
      joined += firstGrapheme(trimmed.mid(start, i - start));
      ++parts;
    }
    start = i + 1;
  }
  if (joined.isEmpty()) {
    return QStringLiteral("?");
  }
  // Upper-casing can lengthen the text: "ß" becomes "SS".
  return joined.toUpper();
}

AuthorAvatar::AuthorAvatar(QString name, std::optional<QString> identity, double diameter, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), identity_(identity.value_or(name_)), diameter_(diameter) {
  setFixedSize(sizeHint());
}

QSize AuthorAvatar::sizeHint() const {
  // Rounded up so that a fractional diameter is not cut off: 27.5 gives a 28-pixel widget.
  const int side = static_cast<int>(std::ceil(diameter_));
  return {side, side};
}

void AuthorAvatar::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const AvatarSwatch& swatch = AvatarSwatch::forIdentity(identity_.toStdString());
  const QRectF disc(0, 0, diameter_, diameter_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(swatch.background, appearance));
  painter.drawEllipse(disc);
  painter.setFont(quorvex::font(Typography::size11().withWeight(FontWeight::semibold)));
  painter.setPen(toQColor(swatch.ink, appearance));
  painter.drawText(disc, Qt::AlignCenter | Qt::TextDontClip, authorInitials(name_));
}

}  // namespace quorvex
