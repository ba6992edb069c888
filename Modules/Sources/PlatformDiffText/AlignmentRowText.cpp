/*
 * Turns a row's attributed text into a wrapped QTextLayout and answers geometry questions about
 * it: its height, the rectangles of a range, the character under a point. The body first becomes a
 * DrawnText, cut to its drawn part and with colour formats in UTF-16 positions. Full measuring and
 * hit testing both lay that out through rowTextLayout, so they break lines alike for the same font
 * and width. Colours are handled apart from geometry: syntaxColorFor translates them between
 * themes while formats are built, and readableInkRanges computes corrections for formats that
 * already exist.
 */
#include "PlatformDiffText/AlignmentRowText.h"

#include "DesignSystemComponents/Colors.h"
#include "PlatformDiffText/DiffTextStyle.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace quorvex {
namespace {

constexpr int kTabCharacters = 4;

// Each run is converted on its own, so a run's UTF-16 bounds are exactly where its bytes land. Only
// the drawn part of the body is converted; a shortened body ends with the note of what is left out.
DrawnText drawnWith(const AttributedText& body, std::optional<Appearance> appearance) {
  DrawnText drawn;
  const std::string& bytes = body.text();
  const std::size_t shown = drawnBodyBytes(bytes).size();
  drawn.string.reserve(static_cast<qsizetype>(shown));
  for (const auto& run : body.runs()) {
    // Relies on the runs being in offset order: the first one past the drawn bytes ends the loop.
    if (run.offset >= shown) break;
    const qsizetype start = drawn.string.size();
    // A run that crosses the cut is shortened: with 100 bytes shown, a run of 30 bytes at offset
    // 90 gives 10.
    const std::size_t length = std::min(run.length, shown - run.offset);
    drawn.string += QString::fromUtf8(bytes.data() + run.offset, static_cast<qsizetype>(length));
    if (!run.highlightForegroundColor || drawn.string.size() == start) continue;
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(start);
    range.length = static_cast<int>(drawn.string.size() - start);
    const HighlightColor colour =
        appearance ? syntaxColorFor(*run.highlightForegroundColor, *appearance) : *run.highlightForegroundColor;
    range.format.setForeground(toQColor(colour));
    drawn.formats.append(range);
  }
  // Taken before the note is appended, so it covers the body's own text only; the note gets no
  // colour format either.
  drawn.shownLength = drawn.string.size();
  if (shown < bytes.size()) drawn.string += shortenedLineNote(bytes.size() - shown);
  return drawn;
}

}  // namespace

// A run carries only a colour, not the capture it came from, so the translation has to go from
// colour to colour. Both tables are built once, on the first call, and a colour found in neither
// theme's table comes back unchanged.
HighlightColor syntaxColorFor(const HighlightColor& color, Appearance appearance) {
  using Table = std::unordered_map<HighlightColor, HighlightColor>;
  // From the other theme's colours to this theme's, by capture name in name order.
  static const auto build = [](const HighlightTheme& from, const HighlightTheme& to) {
    std::vector<std::string> captures;
    for (const auto& entry : from.foreground) captures.push_back(entry.first);
    // Several captures can share one colour, and emplace keeps the first entry. Sorting makes that
    // the alphabetically first capture that has a target, whatever order the theme's map iterates
    // in.
    std::sort(captures.begin(), captures.end());
    Table table;
    for (const auto& capture : captures) {
      const auto target = to.color(capture);
      if (target) table.emplace(from.foreground.at(capture), *target);
    }
    // A colour this theme draws itself stays as it is.
    for (const auto& entry : to.foreground) table.erase(entry.second);
    return table;
  };
  static const Table toLight = build(HighlightTheme::dark(), HighlightTheme::light());
  static const Table toDark = build(HighlightTheme::light(), HighlightTheme::dark());
  const Table& table = appearance == Appearance::dark ? toDark : toLight;
  const auto found = table.find(color);
  return found == table.end() ? color : found->second;
}

QString shortenedLineNote(std::size_t hiddenBytes) {
  return QStringLiteral(" \u2026 The rest of this line, %1 more bytes, is not shown; open the file in an editor to read "
                        "all of it.")
      .arg(static_cast<qulonglong>(hiddenBytes));
}

// Colours stay as the body holds them; measuring and hit testing below use this form, since they
// paint nothing.
DrawnText drawnText(const AttributedText& body) { return drawnWith(body, std::nullopt); }

DrawnText drawnText(const AttributedText& body, Appearance appearance) {
  return drawnWith(body, appearance);
}

// Gives each UTF-16 position one ink and one marked flag, then joins neighbours that agree in both
// and tests each stretch against the background behind it. With one ink, length 10 and a mark over
// 4 to 7, the stretches are 0 to 4, 4 to 7 and 7 to 10. Only stretches whose ink has to change are
// returned, so an empty list means that the formats can stay as they are.
QList<QTextLayout::FormatRange> readableInkRanges(const QList<QTextLayout::FormatRange>& formats, int length,
                                                  const QColor& ink, const QColor& background,
                                                  const std::vector<UTF16Range>& marks, const QColor& markBackground) {
  QList<QTextLayout::FormatRange> fixes;
  if (length <= 0) return fixes;
  const auto size = static_cast<std::size_t>(length);
  // Keeps ranges that reach outside the text within the vectors: for length 10, a range from 8 to
  // 15 fills only 8 and 9.
  const auto clamped = [length](std::int64_t position) { return static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, length)); };
  std::vector<QRgb> inks(size, ink.rgba());
  // Where formats overlap, the later one's ink replaces the earlier one's; positions without a
  // foreground format keep `ink`.
  for (const auto& range : formats) {
    if (!range.format.hasProperty(QTextFormat::ForegroundBrush)) continue;
    std::fill(inks.begin() + clamped(range.start), inks.begin() + clamped(range.start + range.length),
              range.format.foreground().color().rgba());
  }
  std::vector<bool> marked(size, false);
  for (const auto& mark : marks) {
    std::fill(marked.begin() + clamped(mark.offset), marked.begin() + clamped(mark.offset + mark.length), true);
  }
  for (std::size_t start = 0; start < size;) {
    std::size_t end = start + 1;
    while (end < size && inks[end] == inks[start] && marked[end] == marked[start]) ++end;
    const QColor original = QColor::fromRgba(inks[start]);
    const QColor readable = readableInk(original, marked[start] ? markBackground : background);
    if (readable != original) {
      QTextLayout::FormatRange fix;
      fix.start = static_cast<int>(start);
      fix.length = static_cast<int>(end - start);
      fix.format.setForeground(readable);
      fixes.append(fix);
    }
    start = end;
  }
  return fixes;
}

namespace {

std::unique_ptr<QTextLayout> laidOutRow(const QString& string, const DrawnText& text, const QFont& font,
                                        double textWidth, QTextOption::WrapMode wrap) {
  auto layout = std::make_unique<QTextLayout>(string, font);
  QTextOption option;
  option.setWrapMode(wrap);
  // Tab stops follow the font's space width, so an indentation by tabs scales with the font.
  option.setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * kTabCharacters);
  layout->setTextOption(option);
  layout->setFormats(text.formats);
  // By default Qt drops most of its shaping data at endLayout; the cache keeps it for later
  // queries and drawing.
  layout->setCacheEnabled(true);
  layout->beginLayout();
  double y = 0;
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLeadingIncluded(true);
    // The width decides how much text the line takes, so it must be set before the height is read
    // and before the next line is created.
    line.setLineWidth(textWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  return layout;
}

}  // namespace

std::unique_ptr<QTextLayout> rowTextLayout(const DrawnText& text, const QFont& font, double textWidth) {
  // The sign and the line's indentation stay with the first word: no-break spaces (as wide as spaces,
  // at the same offsets, so positions and selections are unchanged) keep a line from breaking inside
  // the indentation; a "-" still lets a line break after it, so where the first row would hold only the
  // sign and the indentation, the row breaks inside its first word instead, at the column's edge.
  QString laidOut = text.string;
  // Starts at 1 to step over the sign. For "+    foo" positions 1 to 4 become no-break spaces and
  // `leading` ends at 5; a tab ends the run as any other character does.
  qsizetype leading = laidOut.isEmpty() ? 0 : 1;
  for (; leading < laidOut.size() && laidOut[leading] == QLatin1Char(' '); ++leading) laidOut[leading] = QChar(0x00A0);
  auto layout = laidOutRow(laidOut, text, font, textWidth, QTextOption::WrapAtWordBoundaryOrAnywhere);
  // In that example a first line ending at position 5 or before holds no letter of "foo". The
  // whole row is then laid out anew, so its later lines may break inside words too.
  if (layout->lineCount() > 1 && layout->lineAt(0).textStart() + layout->lineAt(0).textLength() <= leading) {
    layout = laidOutRow(laidOut, text, font, textWidth, QTextOption::WrapAnywhere);
  }
  return layout;
}

double layoutHeight(const QTextLayout& layout) {
  const int count = layout.lineCount();
  // Lines are stacked from y = 0 without gaps, so the bottom of the last one is the height of all.
  if (count == 0) return 0;
  const QTextLine last = layout.lineAt(count - 1);
  return last.y() + last.height();
}

std::vector<QRectF> rangeRects(const QTextLayout& layout, int start, int end) {
  std::vector<QRectF> rects;
  if (end <= start) return rects;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    const int lineStart = line.textStart();
    const int lineEnd = lineStart + line.textLength();
    const int from = std::max(start, lineStart);
    const int to = std::min(end, lineEnd);
    if (from >= to) continue;
    const double x1 = line.cursorToX(from);
    const double x2 = line.cursorToX(to);
    // In right-to-left text the end can lie left of the start, hence the minimum and the absolute
    // width.
    rects.emplace_back(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
  }
  return rects;
}

int cursorPosition(const QTextLayout& layout, QPointF point) {
  const int count = layout.lineCount();
  if (count == 0) return 0;
  // Starting with the last line makes a point below the text land there; a point above the text
  // matches the first line in the loop.
  QTextLine line = layout.lineAt(count - 1);
  for (int i = 0; i < count; ++i) {
    const QTextLine candidate = layout.lineAt(i);
    if (point.y() < candidate.y() + candidate.height()) {
      line = candidate;
      break;
    }
  }
  // Picks the gap between characters nearest to the point, so the right half of a character gives
  // the position after it.
  const int position = line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
  return std::clamp(position, 0, static_cast<int>(layout.text().size()));
}

SideTextMeasurer::SideTextMeasurer(const QFont& font) : font_(font) {
  const QFontMetricsF metrics(font);
  fixedPitch_ = QFontInfo(font).fixedPitch();
  advance_ = metrics.horizontalAdvance(QLatin1Char('M'));
  // Leading is counted because laidOutRow includes it in its lines; a negative one counts as zero.
  lineHeight_ = metrics.ascent() + metrics.descent() + std::max(metrics.leading(), 0.0);
}

double SideTextMeasurer::operator()(const AlignmentRow::Side& side, double textWidth) const {
  const std::string& text = side.body.text();
  // In a fixed-pitch font, printable ASCII has one advance per byte, so the width is known without
  // a layout: at an advance of 8 and a width of 800, 100 bytes fit and 101 go through the full
  // layout. Tabs and non-ASCII bytes fail the test because their width is not one advance per
  // byte. Empty text passes and still gets the height of one line.
  if (fixedPitch_ && static_cast<double>(text.size()) * advance_ <= textWidth &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    return lineHeight_;
  }
  return layoutHeight(*rowTextLayout(drawnText(side.body), font_, textWidth));
}

// `font` and `textWidth` must be those the row is drawn with, and `local` must be relative to the
// text's top left corner; otherwise the lines break elsewhere and the point meets another
// character.
std::optional<std::int64_t> sideCharacterOffset(const AlignmentRow::Side& side, const QFont& font, double textWidth,
                                                Point local) {
  // Written as a negation so that NaN is refused along with zero and negative widths.
  if (!(textWidth > 0)) return std::nullopt;
  if (side.body.text().empty()) return 0;
  const auto layout = rowTextLayout(drawnText(side.body), font, textWidth);
  const int position = cursorPosition(*layout, QPointF(local.x, local.y));
  // The no-break spaces in the layout replace spaces one for one, so the position still counts
  // UTF-16 units of the drawn text and can be converted against the original bytes.
  return characterOffset(drawnBodyBytes(side.body.text()), position);
}

}  // namespace quorvex
