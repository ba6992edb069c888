/*
 * Builds the closing panel of a review in one pass: the constructor takes over the inputs, lays
 * out everything and does not rebuild later, so a changed outcome needs a new view. Two flags,
 * failed and hasFindings, choose which parts appear, and the static functions turn the same inputs
 * into words, counts and colours without touching a widget. Clicks and the Return key leave
 * through the callbacks in inputs_, each tested before it is called. The badge and the chips
 * resolve their colours while painting, so a change of appearance needs no more than a repaint.
 */
#include "FeaturesAIReview/AIReviewCompleteView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesAIReview/AIReviewViewParts.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "ReviewerSelectionPresentation/AddReviewerView.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <array>

namespace quorvex {
namespace {

// The 56 × 56 badge: a `surface` rounded square outlined in `border` with the outcome's symbol.
class OutcomeBadge : public QWidget {
 public:
  OutcomeBadge(std::string symbol, DynamicColor ink, QWidget* parent = nullptr)
      : QWidget(parent), symbol_(std::move(symbol)), ink_(std::move(ink)) {
    setFixedSize(56, 56);
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(outlinePen(currentInk(Palette::standard().border), 1));
    painter.setBrush(currentInk(Palette::standard().surface));
    // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the outline inside the
    // widget: at 56 wide the path runs from 0.5 to 55.5 and the stroke covers 0 to 56.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    const double side = symbolSide(22);
    paintSymbol(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), symbol_, currentInk(ink_));
  }

 private:
  std::string symbol_;
  DynamicColor ink_;
};

// One severity chip: a 7-point dot and "3 bugs" on a `surfaceMuted` capsule.
class SeverityChip : public QWidget {
 public:
  SeverityChip(const QString& text, DynamicColor dot, QWidget* parent = nullptr) : QWidget(parent), dot_(std::move(dot)) {
    auto* row = new QHBoxLayout(this);
    // The left margin of 8 + 7 + 6 = 21 leaves room for the dot that paintEvent draws by hand: 8
    // before it, 7 for its width, 6 up to the text. The 8 and 7 must match the ellipse below, or
    // the dot and the text drift apart.
    row->setContentsMargins(8 + 7 + 6, 4, 8, 4);
    row->addWidget(new RunLabel(text, Typography::size12(), Palette::standard().textSecondary));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentInk(Palette::standard().surfaceMuted));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setBrush(currentInk(dot_));
    painter.drawEllipse(QRectF(8, (height() - 7) / 2.0, 7, 7));
  }

 private:
  DynamicColor dot_;
};

}  // namespace

// The failure message is tested first, so a failed run that still brought findings reads as
// failed. The cancelled flag has no effect without a message.
std::string AIReviewCompleteView::headline(const Inputs& inputs) {
  if (inputs.failureMessage) return inputs.cancelled ? "Review cancelled" : "Review failed";
  if (!inputs.comments.empty()) return "Review complete";
  return "Review complete \u00B7 no findings";
}

// Tests in the same order as headline, so both lines describe the same outcome. One comment gives
// "1 finding", three give "3 findings".
std::string AIReviewCompleteView::detail(const Inputs& inputs) {
  if (inputs.failureMessage) return *inputs.failureMessage;
  if (!inputs.comments.empty()) {
    const std::size_t count = inputs.comments.size();
    return std::to_string(count) + (count == 1 ? " finding" : " findings") +
           " attached to lines in the diff. Open the Diff tab to read and resolve them.";
  }
  return "The assistant didn't surface any line-level findings on this diff.";
}

std::vector<AIReviewCompleteView::SeverityEntry> AIReviewCompleteView::severityEntries(
    const std::vector<Comment>& comments) {
  // The chips follow this order, not that of the comments: severities info, error, error give
  // {error, 2} and {info, 1}. A severity left out of this array would be counted nowhere and get
  // no chip.
  constexpr std::array order{CommentSeverity::error, CommentSeverity::warning, CommentSeverity::suggestion,
                             CommentSeverity::info};
  std::vector<SeverityEntry> entries;
  for (CommentSeverity severity : order) {
    const auto count = std::count_if(comments.begin(), comments.end(),
                                     [&](const Comment& c) { return c.severity == severity; });
    if (count > 0) entries.push_back(SeverityEntry{severity, static_cast<std::int64_t>(count)});
  }
  return entries;
}

std::string AIReviewCompleteView::severityLabel(CommentSeverity severity, std::int64_t count) {
  const bool one = count == 1;
  switch (severity) {
    case CommentSeverity::error: return one ? "bug" : "bugs";
    case CommentSeverity::warning: return one ? "issue" : "issues";
    case CommentSeverity::suggestion: return one ? "suggestion" : "suggestions";
    case CommentSeverity::info: return one ? "note" : "notes";
  }
  // Reached only by a value outside the cases above. Without a default label, compilers can warn
  // when a new severity has no case.
  return {};
}

DynamicColor AIReviewCompleteView::severityColor(CommentSeverity severity) {
  const Palette& palette = Palette::standard();
  switch (severity) {
    case CommentSeverity::error: return palette.danger;
    case CommentSeverity::warning: return palette.accent;
    case CommentSeverity::suggestion: return palette.success;
    case CommentSeverity::info: return palette.textTertiary;
  }
  return palette.textTertiary;
}

AIReviewCompleteView::AIReviewCompleteView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("aiReviewCompleteView"));
  const Palette& palette = Palette::standard();
  const bool failed = inputs_.failureMessage.has_value();
  const bool hasFindings = !inputs_.comments.empty();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(40, 0, 40, 0);
  outer->addStretch(1);
  auto* content = new QWidget;
  // The content grows with the window up to 480. It is added below without an alignment, which
  // would hold it to its size hint and wrap the texts earlier than needed.
  content->setMaximumWidth(480);
  auto* centred = new QHBoxLayout;
  centred->addWidget(content, 1);
  outer->addLayout(centred);
  outer->addStretch(1);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);

  // As in headline, cancelled counts only together with a failure message. The ink on the next
  // line goes through the same cases and must change along with the symbol.
  badgeSymbol_ = inputs_.cancelled && failed ? "xmark.circle" : failed ? "exclamationmark.triangle" : "checkmark";
  const DynamicColor badgeInk = inputs_.cancelled && failed ? palette.textTertiary : failed ? palette.danger : palette.success;
  column->addWidget(new OutcomeBadge(badgeSymbol_, badgeInk), 0, Qt::AlignHCenter);

  auto* text = new QVBoxLayout;
  text->setSpacing(8);
  headline_ = new RunLabel(QString::fromStdString(headline(inputs_)), Typography::size22().withWeight(FontWeight::semibold),
                           palette.textPrimary);
  headline_->setAlignment(Qt::AlignHCenter);
  headline_->setWordWrap(true);
  text->addWidget(headline_);
  detail_ = new RunLabel(QString::fromStdString(detail(inputs_)), Typography::size14(), palette.textSecondary);
  detail_->setAlignment(Qt::AlignHCenter);
  detail_->setWordWrap(true);
  // The detail can be a failure message passed in by the caller. As plain text, tags in it are
  // shown as typed instead of being interpreted.
  detail_->setTextFormat(Qt::PlainText);
  text->addWidget(detail_);
  column->addLayout(text);

  // Does not depend on failed: a run that failed after producing comments still gets its chips
  // here and its View in Diff button below.
  if (hasFindings) {
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addStretch(1);
    for (const SeverityEntry& entry : severityEntries(inputs_.comments)) {
      const QString label = QString::number(entry.count) + " " + QString::fromStdString(severityLabel(entry.severity, entry.count));
      chips_ << label;
      chips->addWidget(new SeverityChip(label, severityColor(entry.severity)));
    }
    chips->addStretch(1);
    column->addLayout(chips);
  }

  // The model pointer may be null, so it is tested before it is dereferenced.
  if (!hasFindings && !failed && inputs_.reviewers) {
    showsPanel_ = true;
    column->addWidget(new ReviewersPanelView(*inputs_.reviewers));
  }

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch(1);
  const auto secondary = [](const QString& title, const char* symbol) {
    auto* button = new BorderedFillButton(title);
    button->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
    button->setSymbol(FillButton::Symbol{symbol, 11, FontWeight::semibold, 6, FillButton::Symbol::Place::leading});
    button->setContentsMargins(14, 0, 14, 0);
    button->setFixedHeight(32);
    return button;
  };
  auto* rerun = secondary(QStringLiteral("Re-run"), "arrow.clockwise");
  rerun->setEnabled(!inputs_.selection.reviewers.empty());
  connect(rerun, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onRerun) inputs_.onRerun();
  });
  rerun_ = rerun;
  buttons->addWidget(rerun);
  // A failure offers at most one of these two buttons, and a cancelled run neither. A set
  // onChooseReviewers wins whatever offersSettings says. The member of a button that is not built
  // stays null, and its accessor returns null.
  if (failed && !inputs_.cancelled && inputs_.onChooseReviewers) {
    auto* choose = secondary(QStringLiteral("Choose Reviewers"), "arrow.uturn.left");
    connect(choose, &QAbstractButton::clicked, this, [this] {
      if (inputs_.onChooseReviewers) inputs_.onChooseReviewers();
    });
    chooseReviewers_ = choose;
    buttons->addWidget(choose);
  } else if (failed && !inputs_.cancelled && inputs_.offersSettings) {
    auto* settings = secondary(QStringLiteral("Open Provider Settings"), "gearshape");
    connect(settings, &QAbstractButton::clicked, this, [this] {
      if (inputs_.onOpenSettings) inputs_.onOpenSettings();
    });
    settings_ = settings;
    buttons->addWidget(settings);
  }
  if (hasFindings) {
    auto* view = new PrimaryFillButton(QStringLiteral("View in Diff"));
    view->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
    view->setSymbol(FillButton::Symbol{"arrow.right", 11, FontWeight::semibold, 8, FillButton::Symbol::Place::trailing});
    view->setContentsMargins(16, 0, 16, 0);
    view->setFixedHeight(32);
    connect(view, &QAbstractButton::clicked, this, [this] {
      if (inputs_.onViewInDiff) inputs_.onViewInDiff();
    });
    viewInDiff_ = view;
    buttons->addWidget(view);
    // Created only with findings, so Return stays free otherwise. The window context lets it fire
    // whichever widget of the window has the focus, which is why the handler asks
    // keyBelongsElsewhere first; a click on the button needs no such test.
    returnKey_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    returnKey_->setContext(Qt::WindowShortcut);
    connect(returnKey_, &QShortcut::activated, this, [this] {
      if (!keyBelongsElsewhere() && inputs_.onViewInDiff) inputs_.onViewInDiff();
    });
  }
  buttons->addStretch(1);
  // The row had no parent widget until now; adding it to the column makes its buttons children of
  // the content widget.
  column->addLayout(buttons);
}

AIReviewCompleteView::~AIReviewCompleteView() = default;

QString AIReviewCompleteView::headlineText() const { return headline_->text(); }
QString AIReviewCompleteView::detailText() const { return detail_->text(); }
QStringList AIReviewCompleteView::chipTexts() const { return chips_; }

}  // namespace quorvex
