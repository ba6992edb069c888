/*
 * Shows the state of a review as one scrollable card: verdict, findings by kind, reviewers, tokens
 * and time, and at most one action. Inputs go in through the constructor or setInputs, and rebuild
 * turns them into a complete new page that replaces the old one. Whether `inputs_.running` is set
 * decides the headline, the time stat, the action and whether the timer runs. Between rebuilds
 * only the elapsed time changes, rewritten by tick each second. The Cancel button and the Escape
 * shortcut lead to the same callback, and the accessors read back what the labels show.
 */
#include "ReviewReportPresentation/ReviewCockpit.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/AvatarStack.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/SeverityDot.h"
#include "ReviewPresentation/ReviewLabels.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewReportPresentation/ReportWidgetKit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

QColor cockpitInk(Palette::Role role) {
  return toQColor(Palette::standard().color(role), AppearanceSource::shared().appearance());
}

Palette::Role roleOf(SeverityTone tone) {
  switch (tone) {
    case SeverityTone::error: return Palette::Role::severityError;
    case SeverityTone::warning: return Palette::Role::severityWarning;
    case SeverityTone::suggestion: return Palette::Role::severitySuggestion;
    case SeverityTone::info: return Palette::Role::severityInfo;
  }
  // Reached only by a value outside the four tones, which is shown as info.
  return Palette::Role::severityInfo;
}

/// The capitalised, tracked label of a cockpit section or stat.
QLabel* capsLabel(const QString& text, double size) {
  // The capitals are in the text itself and not a font setting, so reading such a label back gives
  // capitals: timeLabel() answers "ELAPSED" or "RAN".
  auto* label = makeReportLabel(text.toUpper(), uiFont(size, FontWeight::semibold), Palette::Role::textQuaternary);
  QFont f = label->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  label->setFont(f);
  return label;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

/// The surface behind the card.
class CockpitPage : public QWidget {
 public:
  CockpitPage() { AppearanceSource::shared().follow(this, [this](Appearance) { update(); }); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), cockpitInk(Palette::Role::surface));
  }
};

/// The bottom row's muted band, its lower corners following the card's.
class ActionBand : public QWidget {
 public:
  ActionBand() { AppearanceSource::shared().follow(this, [this](Appearance) { update(); }); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card's corner radius of 10 less the 1-pixel margin that keeps its content off the
    // border.
    constexpr double radius = 9;
    QRectF box = rect();
    QPainterPath band;
    band.moveTo(box.topLeft());
    band.lineTo(box.topRight());
    // Only the lower corners are rounded; the top meets the rule above it. In a band 300 by 60,
    // the right edge runs down to y = 51, and the curve ends at x = 291 on the bottom edge.
    band.lineTo(box.right(), box.bottom() - radius);
    band.quadTo(box.bottomRight(), QPointF(box.right() - radius, box.bottom()));
    band.lineTo(box.left() + radius, box.bottom());
    band.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - radius));
    band.closeSubpath();
    painter.fillPath(band, cockpitInk(Palette::Role::surfaceMuted));
  }
};

/// One capsule per breakdown entry, 3 points apart, as wide as its share of the findings.
class BreakdownBar : public QWidget {
 public:
  explicit BreakdownBar(ReviewCockpitBuilder::Model model) : model_(std::move(model)) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Computed on each paint from the current width, so the bar follows a resize. The widths are
    // matched to the breakdown by index, which needs them in the same order and no more of them
    // than entries.
    auto widths = breakdownBarWidths(model_, width());
    double x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      painter.setBrush(cockpitInk(roleOf(model_.breakdown[i].tone)));
      painter.drawRoundedRect(QRectF(x, 0, widths[i], height()), 3, 3);
      // The 3 is the gap between capsules: widths of 60 and 30 are drawn at x = 0 and x = 63.
      x += widths[i] + 3;
    }
  }

 private:
  ReviewCockpitBuilder::Model model_;
};

// Decides whether Escape belongs to the focused widget. Text views count only while editable, so
// focus in a read-only text doesn't stop Escape from cancelling the review.
bool takesEscapeItself(QWidget* focus) {
  if (focus == nullptr) return false;
  if (qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QAbstractSpinBox*>(focus) != nullptr) return true;
  if (auto* edit = qobject_cast<QTextEdit*>(focus)) return !edit->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
  return false;
}

}  // namespace

ReviewCockpit::ReviewCockpit(Inputs inputs, std::function<Timestamp()> clock, QWidget* parent)
    : QScrollArea(parent), inputs_(std::move(inputs)), clock_(std::move(clock)) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The timer and the shortcut have to exist before rebuild runs, because it starts or stops the
  // one and enables or disables the other.
  ticker_ = new QTimer(this);
  ticker_->setInterval(1000);
  connect(ticker_, &QTimer::timeout, this, &ReviewCockpit::tick);
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works wherever the focus is in this window, not just inside the cockpit.
  escape_->setContext(Qt::WindowShortcut);
  connect(escape_, &QShortcut::activated, this, &ReviewCockpit::cancelFromKeyboard);
  rebuild();
}

void ReviewCockpit::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
}

// Builds the page from scratch, points the members at its new widgets and swaps it in at the end.
// No widget is carried over, so a pointer to one taken before this call must not be used after it.
void ReviewCockpit::rebuild() {
  auto model = ReviewCockpitBuilder::build(inputs_.comments, inputs_.annotations,
                                           inputs_.summary ? inputs_.summary->readiness : std::nullopt);
  auto panelSlots = reviewerSlots(inputs_.reviewerRoster, inputs_.catalog, inputs_.agentNames);
  const bool running = inputs_.running.has_value();
  // These are made only in some states, so they are cleared first; otherwise they would still
  // point into the page about to be deleted. The label members set in every state need no reset.
  cancel_ = nullptr;
  copy_ = nullptr;
  breakdownRows_.clear();

  auto* page = new CockpitPage;
  auto* pageLayout = reportColumn(page, 0, QMargins(16, 16, 16, 16));
  card_ = new CardFrame(10, Palette::Role::cardBackground);
  // The 1-pixel margin keeps the header, rules and action band from covering the border the frame
  // paints.
  auto* card = reportColumn(card_, 0, QMargins(1, 1, 1, 1));
  pageLayout->addWidget(card_);
  pageLayout->addStretch(1);

  // Header: the verdict.
  auto* header = new QWidget;
  auto* headerColumn = reportColumn(header, 6, QMargins(15, 17, 15, 16));
  headerColumn->addWidget(capsLabel(QStringLiteral("Verdict"), 11));
  auto* verdictLine = new QWidget;
  auto* verdictRow = reportRow(verdictLine, 8);
  std::string headline;
  std::string detail;
  // A running review gets a fixed headline and a detail built from the findings so far; outcomes
  // and unreadable reviewers matter only once it has finished.
  if (running) {
    dotRole_ = Palette::Role::runningIndicator;
    headline = "Reviewing…";
    detail = runningDetail(model.totalFindings);
  } else {
    auto shown = finishedHeadline(
        model, inputs_.outcomes,
        unreadableReviewerNames(inputs_.annotations, inputs_.reviewerRoster, sentenceReviewerNames(panelSlots)),
        unreadableReviewerCauses(inputs_.annotations, inputs_.reviewerRoster),
        othersAnsweredBesideUnreadable(inputs_.annotations, inputs_.reviewerRoster));
    // A headline without a tone gets a neutral dot instead of a severity colour.
    dotRole_ = shown.tone ? roleOf(*shown.tone) : Palette::Role::textTertiary;
    headline = shown.headline;
    detail = shown.detail;
  }
  verdictRow->addWidget(new FilledShape(FilledShape::Shape::circle, dotRole_, {9, 9}));
  headline_ = makeReportLabel(qs(headline), uiFont(17, FontWeight::semibold), Palette::Role::textPrimary, true);
  // The stretch gives the headline the width left beside the dot, and it wraps within that.
  verdictRow->addWidget(headline_, 1);
  headerColumn->addWidget(verdictLine);
  detail_ = makeReportLabel(qs(detail), uiFont(13), Palette::Role::textSecondary, true);
  headerColumn->addWidget(detail_);
  card->addWidget(header);
  card->addWidget(makeRule());

  // Findings by kind.
  auto* findings = new QWidget;
  auto* findingsColumn = reportColumn(findings, 12, QMargins(15, 15, 15, 15));
  auto* titleLine = new QWidget;
  auto* titleRow = reportRow(titleLine, 6);
  titleRow->addWidget(capsLabel(QStringLiteral("Findings"), 11), 0, Qt::AlignBaseline);
  titleRow->addStretch(1);
  total_ = makeReportLabel(QString::number(model.totalFindings), codeFont(14, FontWeight::medium),
                           Palette::Role::textPrimary);
  titleRow->addWidget(total_, 0, Qt::AlignBaseline);
  findingsColumn->addWidget(titleLine);
  // Stays null when there are findings, which is how emptyFindingsText() knows to answer an empty
  // string.
  empty_ = nullptr;
  if (model.totalFindings < 1) {
    empty_ = makeReportLabel(QStringLiteral("No findings yet."), uiFont(13), Palette::Role::textTertiary);
    findingsColumn->addWidget(empty_);
  } else {
    findingsColumn->addWidget(new BreakdownBar(model));
    auto* list = new QWidget;
    auto* listColumn = reportColumn(list, 6);
    for (const auto& entry : model.breakdown) {
      auto* row = new QWidget;
      auto* rowLayout = reportRow(row, 8);
      rowLayout->addWidget(new SeverityDot(entry.tone, SeverityDot::Size::custom(7)));
      rowLayout->addWidget(makeReportLabel(qs(entry.label), uiFont(13), Palette::Role::textPrimary));
      rowLayout->addStretch(1);
      rowLayout->addWidget(makeReportLabel(QString::number(entry.count), codeFont(12), Palette::Role::textSecondary));
      listColumn->addWidget(row);
      // The row as one string for breakdownRows(): a label "Bug" with a count of 2 gives "Bug 2".
      breakdownRows_ << qs(entry.label) + " " + QString::number(entry.count);
    }
    findingsColumn->addWidget(list);
  }
  card->addWidget(findings);
  card->addWidget(makeRule());

  // Reviewers.
  auto* reviewers = new QWidget;
  auto* reviewersRow = reportRow(reviewers, 12, QMargins(15, 14, 15, 14));
  avatarCount_ = 0;
  if (!panelSlots.empty()) {
    auto* stack = new AvatarStack(22);
    for (const auto& slot : panelSlots) {
      // At most three avatars are shown, but the count and the makers' line below cover the whole
      // panel: with five reviewers there are 3 avatars and a text for 5.
      if (avatarCount_ == 3) break;
      stack->addAvatar(new BrandAvatar(slot.tint, slot.glyph, BrandAvatar::Size::custom(22)));
      ++avatarCount_;
    }
    reviewersRow->addWidget(stack);
  }
  auto* texts = new QWidget;
  auto* textsColumn = reportColumn(texts, 1);
  std::vector<std::string> makers;
  for (const auto& slot : panelSlots) makers.push_back(slot.makerName);
  reviewerCount_ = makeReportLabel(qs(reviewerCountText(panelSlots.size())), uiFont(12, FontWeight::medium),
                                   Palette::Role::textPrimary);
  textsColumn->addWidget(reviewerCount_);
  // Kept to one line and cut at the end when it is too wide. reviewerDetailLine() gives the whole
  // text, shownReviewerDetailLine() what fits the current width.
  reviewerDetail_ = new ElidedLabel(qs(reviewerDetailText(makers, inputs_.summary, inputs_.mode)), uiFont(11),
                                    Palette::Role::textQuaternary, Qt::ElideRight);
  textsColumn->addWidget(reviewerDetail_);
  reviewersRow->addWidget(texts, 1);
  card->addWidget(reviewers);
  card->addWidget(makeRule());

  // Tokens and time.
  auto* stats = new QWidget;
  auto* statsRow = reportRow(stats, 16, QMargins(15, 15, 15, 15));
  // Hands both labels back through references to pointers, so members such as `timeValue_` point
  // at the new page's labels. tick writes to that one later.
  auto addStat = [&](const QString& label, const QString& value, QLabel*& labelOut, QLabel*& valueOut) {
    auto* column = new QWidget;
    auto* layout = reportColumn(column, 3);
    labelOut = capsLabel(label, 10);
    valueOut = makeReportLabel(value, codeFont(15), Palette::Role::textPrimary);
    layout->addWidget(labelOut);
    layout->addWidget(valueOut);
    statsRow->addWidget(column, 1, Qt::AlignTop);
  };
  // Needed only to satisfy addStat; the caption is not read again.
  QLabel* tokensLabel = nullptr;
  addStat(QStringLiteral("Tokens"), qs(tokenText(inputs_.summary)), tokensLabel, tokens_);
  if (running) {
    addStat(QStringLiteral("Elapsed"), qs(cockpitElapsedText(inputs_.running->startedAt, clock_())), timeLabel_,
            timeValue_);
  } else {
    // A dash stands in when there is no summary to take a time from. The age is worked out here
    // and not by the timer, so it stays as it is until the next rebuild.
    QString ran = inputs_.summary ? qs(relativeAgeText(inputs_.summary->generatedAt, clock_())) : QStringLiteral("—");
    addStat(QStringLiteral("Ran"), ran, timeLabel_, timeValue_);
  }
  card->addWidget(stats);

  // The one action.
  QWidget* action = nullptr;
  // A running review offers Cancel if it has a callback, and a finished one offers the copy if it
  // has text. In the other cases `action` stays null and neither the last rule nor the band is
  // added.
  if (running && inputs_.running->onCancel) {
    cancel_ = new BorderedFillButton(QStringLiteral("Cancel"));
    cancel_->setSymbol(FillButton::Symbol{"xmark", 11, FontWeight::semibold, 6, FillButton::Symbol::Place::leading});
    cancel_->setFont(quorvex::font(uiFont(13, FontWeight::medium)));
    cancel_->setContentsMargins(0, 9, 0, 9);
    cancel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
      // Looks the callback up at the click instead of capturing it, and checks again that a review
      // is running, since setInputs may have replaced the inputs in between.
      if (inputs_.running && inputs_.running->onCancel) inputs_.running->onCancel();
    });
    action = cancel_;
  } else if (!running && !inputs_.reviewText.isEmpty()) {
    // The button gets a function and not the text, so the Markdown is asked for when the button
    // calls it.
    copy_ = new CopyButton(CopyButton::Style::labeled(QStringLiteral("Copy as Markdown")),
                           QStringLiteral("Copy this review as Markdown"), [this] { return inputs_.reviewText.text(); });
    copy_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    action = copy_;
  }
  if (action != nullptr) {
    card->addWidget(makeRule());
    auto* band = new ActionBand;
    auto* bandLayout = reportRow(band, 0, QMargins(15, 14, 15, 13));
    bandLayout->addWidget(action);
    card->addWidget(band);
  }
  // An enabled window shortcut takes the key away from the rest of the window, so it is on only
  // while there is something to cancel.
  escape_->setEnabled(cancel_ != nullptr);

  // setWidget would delete the previous page at once. Taking it out first and deleting it later
  // lets a rebuild run from inside a click on one of that page's own buttons, whose signal is
  // still being delivered.
  QWidget* old = takeWidget();
  setWidget(page);
  if (old != nullptr) old->deleteLater();
  overlayScrollers(page);
  if (running) {
    ticker_->start();
  } else {
    ticker_->stop();
  }
}

void ReviewCockpit::tick() {
  // Does nothing once no review is running, so a late timeout can't put an elapsed time into the
  // "Ran" value.
  if (!inputs_.running || timeValue_ == nullptr) return;
  timeValue_->setText(qs(cockpitElapsedText(inputs_.running->startedAt, clock_())));
}

void ReviewCockpit::cancelFromKeyboard() {
  // The same conditions under which the button exists and acts, so the key can't cancel what the
  // button couldn't.
  if (cancel_ == nullptr || !inputs_.running || !inputs_.running->onCancel) return;
  // A popup, menu or text field keeps its own Escape.
  if (QApplication::activePopupWidget() != nullptr || takesEscapeItself(QApplication::focusWidget())) return;
  inputs_.running->onCancel();
}

// The accessors read the labels without null checks, which holds because the constructor has
// already run rebuild and every rebuild sets them again.
QString ReviewCockpit::headline() const { return headline_->text(); }
QString ReviewCockpit::detail() const { return detail_->text(); }
Palette::Role ReviewCockpit::dotRole() const { return dotRole_; }
QString ReviewCockpit::findingsTotal() const { return total_->text(); }
QString ReviewCockpit::emptyFindingsText() const { return empty_ != nullptr ? empty_->text() : QString(); }
QStringList ReviewCockpit::breakdownRows() const { return breakdownRows_; }
QString ReviewCockpit::reviewerCountLine() const { return reviewerCount_->text(); }
QString ReviewCockpit::reviewerDetailLine() const { return reviewerDetail_->text(); }
QString ReviewCockpit::shownReviewerDetailLine() const { return reviewerDetail_->shownText(); }
QString ReviewCockpit::tokensValue() const { return tokens_->text(); }
QString ReviewCockpit::timeLabel() const { return timeLabel_->text(); }
QString ReviewCockpit::timeValue() const { return timeValue_->text(); }

}  // namespace quorvex
