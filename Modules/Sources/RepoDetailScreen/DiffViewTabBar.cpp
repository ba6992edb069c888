/*
 * Draws the tab strip and keeps its buttons in step with one DiffViewTabBarInputs value. Both a
 * click and setInputs store into inputs_ and then run apply(), which shows or hides each button
 * and hands it the inputs through present(). Each button turns them into its badge texts, and asks
 * for a new layout and a repaint only when something it shows has changed. A click updates the bar
 * before the callback runs, so a screen that answers with the same values causes no further work.
 */
#include "RepoDetailScreen/DiffViewTabBar.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

namespace quorvex {
namespace {

// Used for the bar's fixed height and for the buttons' size hint, so the two agree.
constexpr int barHeight = 38;
constexpr int barPaddingX = 20;
constexpr double labelPaddingX = 12;
constexpr double labelSpacing = 8;
constexpr double badgePaddingX = 6;
constexpr double badgePaddingY = 1;
constexpr double countSpacing = 4;
constexpr double countRadius = 4;
constexpr double underlineHeight = 2;

// Looks the appearance up on each call, so a repaint uses the one in force at that moment.
QColor resolved(const DynamicColor& colour) { return toQColor(colour, AppearanceSource::shared().appearance()); }

QFont badgeFont() { return quorvex::font(Typography::code(Typography::pointSize11)); }

double advance(const QFont& font, const std::string& text) {
  return QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text));
}

// Must keep the order of the enumerators: button() uses the enum value as the index into buttons_,
// which is filled in this order.
constexpr std::array<DiffViewTab, 3> allTabs{DiffViewTab::diff, DiffViewTab::selfReview, DiffViewTab::aiReview};

}  // namespace

// MARK: DiffViewTabButton

DiffViewTabButton::DiffViewTabButton(DiffViewTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
  setFocusPolicy(Qt::NoFocus);
  // Fixed width makes the layout follow sizeHint(), so a wider badge needs updateGeometry() to get
  // its room.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // A string_view need not end in a null character, so its length is passed along.
  const QString title =
      QString::fromUtf8(diffViewTabTitle(tab).data(), static_cast<qsizetype>(diffViewTabTitle(tab).size()));
  setText(title);
  setAccessibleName(title);
}

std::vector<std::string> DiffViewTabButton::badgeTexts() const { return badge_; }

void DiffViewTabButton::present(bool active, const DiffViewTabBarInputs& inputs) {
  std::vector<std::string> badge;
  switch (tab_) {
    case DiffViewTab::diff: {
      // Leaves a single text in the badge; paintEvent tells it from real counts by the number of
      // texts.
      if (!inputs.lineCountsKnown) {
        badge = {"\u2026"};
        break;
      }
      DiffLineCountTexts counts = diffLineCountTexts(inputs.addedLines, inputs.removedLines);
      badge = {std::move(counts.added), std::move(counts.removed)};
      break;
    }
    case DiffViewTab::selfReview: badge = {noteCountText(inputs.selfReviewNoteCount.value_or(0))}; break;
    case DiffViewTab::aiReview: badge = {inputs.aiReviewModel}; break;
  }
  // Compares what is drawn, not the inputs: a new note count, for example, leaves the Diff button
  // untouched.
  if (active == active_ && badge == badge_) return;
  active_ = active;
  badge_ = std::move(badge);
  // Needed for a change of active_ too, as the semibold title has a different width from the
  // regular one.
  updateGeometry();
  update();
}

QFont DiffViewTabButton::titleFont() const {
  return quorvex::font(Typography::size13().withWeight(active_ ? FontWeight::semibold : FontWeight::regular));
}

double DiffViewTabButton::badgeWidth() const {
  const QFont font = badgeFont();
  double width = 2 * badgePaddingX;
  // The spacing goes between texts only. Two texts 20 and 14 wide give 12 + 20 + 4 + 14 = 50.
  for (std::size_t i = 0; i < badge_.size(); ++i) width += advance(font, badge_[i]) + (i > 0 ? countSpacing : 0);
  return width;
}

QSize DiffViewTabButton::sizeHint() const {
  // Adds up the same parts in the same order as paintEvent lays them out; a change to one needs
  // the same change in the other, or the badge is cut off or leaves a gap.
  const double width = 2 * labelPaddingX + symbolSide(Typography::pointSize12) + labelSpacing +
                       QFontMetricsF(titleFont()).horizontalAdvance(text()) + labelSpacing + badgeWidth();
  return {static_cast<int>(std::ceil(width)), barHeight};
}

void DiffViewTabButton::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = resolved(active_ ? palette.textPrimary : palette.textTertiary);
  const double middle = height() / 2.0;
  double x = labelPaddingX;

  const double iconSide = symbolSide(Typography::pointSize12);
  paintSymbol(painter, QRectF(x, middle - iconSide / 2, iconSide, iconSide), diffViewTabSystemImage(tab_), ink,
              active_ ? FontWeight::semibold : FontWeight::regular);
  x += iconSide + labelSpacing;

  const QFont title = titleFont();
  const double titleWidth = QFontMetricsF(title).horizontalAdvance(text());
  painter.setFont(title);
  painter.setPen(ink);
  // The box is rounded up and one pixel wider than the measured text, so that rounding cannot clip
  // the last letter; x still moves on by the exact width.
  painter.drawText(QRectF(x, 0, std::ceil(titleWidth) + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  x += titleWidth + labelSpacing;

  const QFont font = badgeFont();
  const QFontMetricsF metrics(font);
  const double badgeHeight = metrics.height() + 2 * badgePaddingY;
  const QRectF badgeRect(x, middle - badgeHeight / 2, badgeWidth(), badgeHeight);
  QPainterPath shape;
  // The line counts sit on a rounded rectangle, the note count and the AI text on a capsule.
  const double radius = tab_ == DiffViewTab::diff ? countRadius : badgeHeight / 2;
  shape.addRoundedRect(badgeRect, radius, radius);
  painter.fillPath(shape, resolved(palette.surfaceMuted));
  painter.setFont(font);
  double textX = badgeRect.left() + badgePaddingX;
  for (std::size_t i = 0; i < badge_.size(); ++i) {
    QColor textInk;
    // Green and red apply only to the pair of counts; the loading ellipsis is a single text and
    // takes the ordinary ink.
    if (tab_ == DiffViewTab::diff && badge_.size() == 2) {
      textInk = resolved(i == 0 ? palette.success : palette.danger);
    } else {
      textInk = resolved(active_ ? palette.textSecondary : palette.textTertiary);
    }
    const QString shown = QString::fromStdString(badge_[i]);
    const double width = metrics.horizontalAdvance(shown);
    painter.setPen(textInk);
    painter.drawText(QRectF(textX, badgeRect.top(), std::ceil(width) + 1, badgeRect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
    textX += width + countSpacing;
  }

  if (active_) {
    painter.fillRect(QRectF(0, height() - underlineHeight, width(), underlineHeight), resolved(palette.textPrimary));
  }
  // The bar's bottom rule lies over the buttons and covers the lower half of the underline.
  painter.fillRect(QRectF(0, height() - 1, width(), 1), resolved(palette.border));
}

// MARK: DiffViewTabBar

DiffViewTabBar::DiffViewTabBar(DiffViewTabBarInputs inputs, SetSelection setSelection, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), setSelection_(std::move(setSelection)) {
  setFixedHeight(barHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(barPaddingX, 0, barPaddingX, 0);
  layout->setSpacing(0);
  for (std::size_t i = 0; i < allTabs.size(); ++i) {
    auto* button = new DiffViewTabButton(allTabs[i], this);
    // The write goes through at once, as to a binding; the screen's equal value changes nothing.
    connect(button, &QAbstractButton::clicked, this, [this, tab = allTabs[i]] {
      inputs_.selection = tab;
      apply();
      // Comes after apply(), so a setInputs call from within the callback finds the new selection
      // already stored. An empty function is allowed.
      if (setSelection_) setSelection_(tab);
    });
    layout->addWidget(button);
    buttons_[i] = button;
  }
  layout->addStretch(1);
  apply();
}

void DiffViewTabBar::setInputs(DiffViewTabBarInputs inputs) {
  if (inputs == inputs_) return;
  inputs_ = std::move(inputs);
  apply();
}

DiffViewTabButton* DiffViewTabBar::button(DiffViewTab tab) const { return buttons_[static_cast<std::size_t>(tab)]; }

void DiffViewTabBar::apply() {
  // The presence of the count decides, not its value: a count of 0 still shows the Self Review
  // tab.
  const std::vector<DiffViewTab> shown = shownDiffViewTabs(inputs_.selfReviewNoteCount.has_value());
  for (DiffViewTabButton* button : buttons_) {
    const bool visible = std::find(shown.begin(), shown.end(), button->tab()) != shown.end();
    button->setVisible(visible);
    // Hidden buttons are presented too, as inactive, so their badge is current when they appear.
    button->present(visible && inputs_.selection == button->tab(), inputs_);
  }
}

void DiffViewTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Child widgets paint over their parent, so this rule is seen only beside the buttons; each
  // button draws its own stretch of it.
  painter.fillRect(QRect(0, height() - 1, width(), 1), resolved(Palette::standard().border));
}

}  // namespace quorvex
