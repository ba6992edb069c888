/*
 * Lays out a symbol, a title, a wrapped description and a button in one centred column. The
 * sentence of the description is kept as fragments around the two labels; description() joins them
 * as plain text and showDescription() as HTML, so a change of wording reaches both. The HTML
 * carries its colours inside it, which is why it is written again both when a label changes and
 * from the appearance callback registered at the end of the constructor. The constructor sets no
 * description text of its own, so the labels and the colours both arrive through
 * showDescription().
 */
#include "FeaturesSelfReview/SelfReviewEmptyView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesSelfReview/SelfReviewWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace quorvex {

namespace {

constexpr double symbolPointSize = 36;

// The spaces at the ends of these fragments are what separates the words from the labels put
// between them.
const char* const walkTheDiffOf = "Walk the diff of ";
const char* const against = " against ";
const char* const leaveNotes =
    " and leave inline notes on lines that need attention. Come back here to copy a prompt as markdown to feed "
    "back to your coding agent.";

/// The placeholder's large symbol in `textTertiary`.
class PlaceholderSymbol : public QWidget {
 public:
  explicit PlaceholderSymbol(QWidget* parent) : QWidget(parent) {
    // Rounded up to whole pixels so that the edge of the symbol is not cut: a side of 41.2 gives a
    // widget of 42.
    const int side = static_cast<int>(std::ceil(symbolSide(symbolPointSize)));
    setFixedSize(side, side);
  }

 protected:
  // The colour is looked up at each paint and not stored, so a repaint is enough to show a new
  // appearance.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintSymbol(painter, QRectF(rect()), "checkmark.bubble",
                toQColor(Palette::standard().textTertiary, AppearanceSource::shared().appearance()));
  }
};

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

SelfReviewEmptyView::SelfReviewEmptyView(std::string branchHead, std::string branchBase,
                                         std::function<void()> onOpenDiff, QWidget* parent)
    : QWidget(parent), branchHead_(std::move(branchHead)), branchBase_(std::move(branchBase)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  // This stretch and the equal one at the end share the spare height, which keeps the column in
  // the middle.
  column->addStretch(1);

  auto* symbol = new PlaceholderSymbol(this);
  column->addWidget(symbol, 0, Qt::AlignHCenter);
  column->addSpacing(10);

  title_ = new QLabel(QStringLiteral("No self-review notes yet"), this);
  title_->setFont(quorvex::font(Typography::size17().withWeight(FontWeight::bold)));
  title_->setAlignment(Qt::AlignCenter);
  selfreview::followInk(title_, Palette::standard().textPrimary);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  column->addSpacing(6);

  description_ = new QLabel(this);
  description_->setFont(quorvex::font(Typography::size13()));
  description_->setTextFormat(Qt::RichText);
  description_->setWordWrap(true);
  description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  description_->setMaximumWidth(440);
  description_->setTextInteractionFlags(Qt::NoTextInteraction);
  // Centred by the two spacers rather than by an alignment, which would keep the label at its size hint
  // and stop it from taking the height its wrapped lines need.
  auto* centred = new QHBoxLayout;
  // The label's factor of 1 beats the spacers' 0 until it reaches its maximum of 440. In a row of
  // 600 pixels the remaining 160 then go to the spacers, 80 on each side.
  centred->addStretch(0);
  centred->addWidget(description_, 1);
  centred->addStretch(0);
  column->addLayout(centred);
  column->addSpacing(16);

  openDiff_ = new BorderedFillButton(QStringLiteral("Open the diff"), Palette::standard(), this);
  openDiff_->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
  openDiff_->setSymbol(FillButton::Symbol{"arrow.right", Typography::pointSize13, FontWeight::regular, 8,
                                          FillButton::Symbol::Place::trailing});
  openDiff_->setContentsMargins(16, 0, 16, 0);
  openDiff_->setFixedHeight(30);
  QObject::connect(openDiff_, &QAbstractButton::clicked, this, [callback = std::move(onOpenDiff)] {
    if (callback) callback();
  });
  column->addWidget(openDiff_, 0, Qt::AlignHCenter);
  column->addStretch(1);

  // The description mixes two palette colours, so it is rebuilt for each appearance.
  AppearanceSource::shared().follow(this, [this](Appearance) { showDescription(); });
}

void SelfReviewEmptyView::setLabels(std::string branchHead, std::string branchBase) {
  // The screen passes the labels with every update of its inputs, so equal ones return before the
  // HTML is built again.
  if (branchHead == branchHead_ && branchBase == branchBase_) return;
  branchHead_ = std::move(branchHead);
  branchBase_ = std::move(branchBase);
  showDescription();
}

QString SelfReviewEmptyView::title() const { return title_->text(); }

QString SelfReviewEmptyView::description() const {
  // Joined from the fragments because the label's own text is HTML with escapes and colours.
  return QString::fromUtf8(walkTheDiffOf) + fromUtf8(branchHead_) + QString::fromUtf8(against) + fromUtf8(branchBase_) +
         QString::fromUtf8(leaveNotes);
}

void SelfReviewEmptyView::showDescription() {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const QString text = toQColor(Palette::standard().textSecondary, appearance).name(QColor::HexRgb);
  const QString label = toQColor(Palette::standard().textPrimary, appearance).name(QColor::HexRgb);
  // Escaped since it goes inside a quoted attribute, which a double quote in the name would end
  // early.
  const QString code = resolvedFamily(FontFamily::code).toHtmlEscaped();
  // Labels are user data: escaped, and kept on one line each only by the wrap of the whole text.
  const auto verbatim = [&](const std::string& value) {
    // With pre-wrap, runs of spaces in a label survive, while HTML would otherwise fold them into
    // one. The three values go through a single arg call, which does not look for markers in what
    // it has inserted.
    return QStringLiteral("<span style=\"font-family:'%1'; color:%2; white-space:pre-wrap;\">%3</span>")
        .arg(code, label, fromUtf8(value).toHtmlEscaped());
  };
  // One arg call again, and here it matters most: a branch named "fix-%4" keeps its text, while
  // chained calls would replace the %4 inside it with the next value.
  description_->setText(QStringLiteral("<div style=\"color:%1;\">%2%3%4%5%6</div>")
                            .arg(text, QString::fromUtf8(walkTheDiffOf).toHtmlEscaped(), verbatim(branchHead_),
                                 QString::fromUtf8(against).toHtmlEscaped(), verbatim(branchBase_),
                                 QString::fromUtf8(leaveNotes).toHtmlEscaped()));
}

}  // namespace quorvex
