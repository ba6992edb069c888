/*
 * Shows a review run while it is under way: a header on top and a two-page stack below it.
 * setInputs() takes in new state, and the constructor ends by calling it too. It sets the waiting
 * texts, swaps the observed activity model if that changed, then calls rebuildHeader() and
 * followActivity(), in that order because the second updates the banner the first has just made.
 * Between calls the model's changed signal drives followActivity() and a one-second timer drives
 * tick(). Null pointers to the banner, the elapsed label and the Cancel button tell the other
 * methods which header is up.
 */
#include "FeaturesAIReview/AIReviewLoadingView.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/FittingScrollArea.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesAIReview/AIReviewViewParts.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ReviewRunPresentation/RunWidgetKit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

namespace quorvex {
namespace {

// Both values are white, so the chip's symbol and label keep their colour whichever of the two
// applies.
const DynamicColor kWhite(SRGBColor(0xFFFFFF), SRGBColor(0xFFFFFF));

// Singular for exactly one: 0 gives "0 files", 1 gives "1 file".
std::string files(std::int64_t count) { return count == 1 ? "1 file" : std::to_string(count) + " files"; }

// The model chip: the three stars and the model label, white on a `tint` capsule.
class ModelChip : public QWidget {
 public:
  explicit ModelChip(const QString& model, QWidget* parent = nullptr) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    row->addWidget(new RunSymbol("sparkles", 11, kWhite));
    row->addWidget(new RunLabel(model, Typography::size12().withWeight(FontWeight::medium), kWhite));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The capsule's colour is looked up at paint time, so a change of appearance needs no more
    // than a repaint.
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentInk(Palette::standard().tint));
    // A corner radius of half the height makes the short ends full half circles at whatever height
    // the row needs.
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }
};

// The own header's band in `surface`.
class SurfaceBand : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), currentInk(Palette::standard().surface));
  }
};

}  // namespace

// The cast to seconds drops fractions, and the result is split by 60: 125 seconds give "2:05
// elapsed", 3725 give "62:05 elapsed".
std::string loadingElapsedText(Timestamp startedAt, Timestamp now) {
  // Clamped before the split, since a negative difference would put minus signs into both fields.
  const auto seconds = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(now - startedAt).count());
  // Large enough for the longest result: 18 digits of minutes, the colon, two digits and "
  // elapsed" come to 29 characters and the terminator.
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld elapsed", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

std::string loadingProgressHeadline(std::int64_t findingCount) {
  // Zero gets its own wording, as a run that has just begun has no findings to count.
  if (findingCount == 0) return "Scanning the diff\u2026";
  if (findingCount == 1) return "1 finding so far";
  return std::to_string(findingCount) + " findings so far";
}

std::string loadingProgressDetail(std::int64_t changedFileCount) {
  return "Reading " + files(changedFileCount) + " \u00B7 thoughts compressed";
}

AIReviewLoadingView::AIReviewLoadingView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      root_(new QVBoxLayout(this)),
      headerSlot_(new QWidget),
      body_(new QStackedWidget),
      clock_(new QTimer(this)),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), this)) {
  setObjectName(QStringLiteral("aiReviewLoadingView"));
  root_->setContentsMargins(0, 0, 0, 0);
  root_->setSpacing(0);
  // rebuildHeader() casts this slot's layout back to QVBoxLayout, so it must stay one.
  auto* slot = new QVBoxLayout(headerSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  slot->setSpacing(0);
  // The banner of a panel may need more height than a short window leaves beside the waiting page:
  // it then scrolls rather than laying its chips over each other.
  auto* headerArea = new FittingScrollArea;
  headerArea->setWidget(headerSlot_);
  overlayScrollers(headerSlot_);
  root_->addWidget(headerArea);
  root_->addWidget(new PanelRule);

  auto* waiting = new QWidget;
  auto* column = new QVBoxLayout(waiting);
  column->setContentsMargins(0, 56, 0, 0);
  column->setSpacing(14);
  column->addWidget(new LargeSpinner, 0, Qt::AlignHCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  headline_ = new RunLabel(QString(), Typography::size14().withWeight(FontWeight::medium),
                           Palette::standard().textPrimary);
  detail_ = new RunLabel(QString(), Typography::size12(), Palette::standard().textTertiary);
  headline_->setAlignment(Qt::AlignHCenter);
  detail_->setAlignment(Qt::AlignHCenter);
  lines->addWidget(headline_);
  lines->addWidget(detail_);
  column->addLayout(lines);
  column->addStretch(1);
  // The waiting page goes in first and so has index 0; followActivity() relies on that, and on the
  // timeline coming second.
  body_->addWidget(waiting);
  // The stretch gives the stack the height the header leaves over.
  root_->addWidget(body_, 1);

  // Escape is caught wherever the focus is in the window, which is why cancelFromKeyboard() asks
  // keyBelongsElsewhere() before it acts.
  escape_->setContext(Qt::WindowShortcut);
  connect(escape_, &QShortcut::activated, this, [this] { cancelFromKeyboard(); });
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, [this] { tick(); });
  // Runs last, since it needs the labels, the stack, the clock and the shortcut. The argument is
  // moved into the by-value parameter first, so inputs_ is not assigned from itself.
  setInputs(std::move(inputs_));
}

AIReviewLoadingView::~AIReviewLoadingView() = default;

void AIReviewLoadingView::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  headline_->setText(QString::fromStdString(loadingProgressHeadline(inputs_.findingCount)));
  detail_->setText(QString::fromStdString(loadingProgressDetail(inputs_.changedFileCount)));
  // New inputs with the same model keep the timeline and its connection; only a different model,
  // or none, tears them down.
  if (observed_ != inputs_.activity) {
    // Cut first, so that the previous model can no longer trigger followActivity() on this view.
    // On the first call the connection is empty and this does nothing.
    disconnect(activityConnection_);
    if (timeline_) {
      // Taking the old timeline out of the stack frees index 1 for the next one.
      body_->removeWidget(timeline_);
      timeline_->deleteLater();
      // Cleared at once although the widget dies later, so that followActivity() below builds a
      // timeline for the new model.
      timeline_ = nullptr;
    }
    observed_ = inputs_.activity;
    if (observed_) {
      activityConnection_ = connect(observed_, &ReviewActivityModel::changed, this, [this] { followActivity(); });
    }
  }
  rebuildHeader();
  followActivity();
}

// Throws the old header away and builds one of two: the run banner if there is a roster, otherwise
// the own header. It runs on each setInputs(), so no pointer to a header widget may be kept across
// that call.
void AIReviewLoadingView::rebuildHeader() {
  auto* slot = static_cast<QVBoxLayout*>(headerSlot_->layout());
  // The old header is hidden at once: until its deletion it would still draw, outside the slot's
  // layout, over the new one or past the slot's new height.
  while (QLayoutItem* item = slot->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      // Deletion waits for the event loop, which matters if the rebuild is reached from a signal
      // of one of these widgets.
      widget->deleteLater();
    }
    // takeAt() hands over the layout item, and deleting it leaves the widget alone.
    delete item;
  }
  banner_ = nullptr;
  ownHeader_ = nullptr;
  cancel_ = nullptr;
  elapsed_ = nullptr;
  // The clock and Escape serve the own header alone; the banner branch returns with both off.
  clock_->stop();
  escape_->setEnabled(false);

  if (!inputs_.reviewerRoster.empty()) {
    ReviewRunDisplayState running{inputs_.model, inputs_.startedAt, inputs_.currentReviewerIndex, inputs_.onCancel};
    // Reviewer activity is passed for a parallel run only; followActivity() later refreshes it
    // under the same condition.
    if (inputs_.mode == ReviewMode::parallel && observed_) running.reviewerActivity = observed_->reviewerActivity();
    // A run in progress has no summary, outcomes, finding counts or copied text, so those go in
    // empty, and the re-run action does nothing.
    banner_ = new ReviewRunBanner(reviewRunBannerInputs(inputs_.reviewerRoster, inputs_.catalog, inputs_.mode,
                                                        std::nullopt, std::move(running), {}, {}, QString(), [] {},
                                                        inputs_.agentNames));
    slot->addWidget(banner_);
    // Shown with the old header's going: a child added to a shown layout would appear a turn later.
    banner_->show();
    return;
  }
  ownHeader_ = new SurfaceBand;
  auto* row = new QHBoxLayout(ownHeader_);
  row->setContentsMargins(28, 14, 28, 14);
  row->setSpacing(12);
  row->addWidget(new ModelChip(QString::fromStdString(inputs_.model)), 0, Qt::AlignVCenter);
  row->addWidget(new RunLabel(QStringLiteral("Reviewing your branch\u2026"), Typography::size13(),
                              Palette::standard().textPrimary),
                 0, Qt::AlignVCenter);
  elapsed_ = new RunLabel(QString(), Typography::code(12), Palette::standard().textTertiary);
  row->addWidget(elapsed_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  // Without a callback there is no button, cancel_ stays null and Escape stays disabled.
  if (inputs_.onCancel) {
    auto* cancel = new BorderedFillButton(QStringLiteral("Cancel"));
    cancel->setFont(quorvex::font(Typography::size12().withWeight(FontWeight::medium)));
    cancel->setSymbol(FillButton::Symbol{"xmark", 11, FontWeight::semibold, 6, FillButton::Symbol::Place::leading});
    cancel->setContentsMargins(12, 0, 12, 0);
    cancel->setFixedHeight(26);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
      if (inputs_.onCancel) inputs_.onCancel();
    });
    cancel_ = cancel;
    row->addWidget(cancel, 0, Qt::AlignVCenter);
  }
  slot->addWidget(ownHeader_);
  ownHeader_->show();
  escape_->setEnabled(cancel_ != nullptr);
  // Fills the label now, as the clock's first timeout comes a full second after the start and the
  // label would be blank until then.
  tick();
  clock_->start();
}

// Picks the page to show and keeps a parallel run's banner current. It is called by setInputs()
// and on each change of the model.
void AIReviewLoadingView::followActivity() {
  const bool hasContent = observed_ && observed_->hasContent();
  // The timeline is made the first time there is content and then kept, so later changes do not
  // build it again.
  if (hasContent && !timeline_) {
    timeline_ = new ReviewActivityTimeline(*observed_, inputs_.reviewerRoster, inputs_.catalog, std::nullopt,
                                           inputs_.showRawReviewThoughts, inputs_.agentNames);
    body_->addWidget(timeline_);
  }
  // If the content goes away the waiting page returns, while the timeline stays in the stack for
  // when there is content again.
  body_->setCurrentIndex(hasContent ? 1 : 0);
  // A parallel run's chips follow which reviewers have activity.
  if (banner_ && inputs_.mode == ReviewMode::parallel && observed_) {
    // Works on a copy: only the reviewer activity is replaced, and the whole set is handed back to
    // the banner.
    ReviewRunBannerInputs banner = banner_->inputs();
    if (banner.running) {
      banner.running->reviewerActivity = observed_->reviewerActivity();
      banner_->setInputs(std::move(banner));
    }
  }
}

// Does nothing while the banner is shown, as there is no elapsed label then.
void AIReviewLoadingView::tick() {
  if (elapsed_) elapsed_->setText(QString::fromStdString(loadingElapsedText(inputs_.startedAt, now())));
}

void AIReviewLoadingView::cancelFromKeyboard() {
  // With the banner shown, its own Cancel takes Escape.
  if (!cancel_ || !inputs_.onCancel || keyBelongsElsewhere()) return;
  inputs_.onCancel();
}

QString AIReviewLoadingView::elapsedText() const { return elapsed_ ? elapsed_->text() : QString(); }
QString AIReviewLoadingView::headlineText() const { return headline_->text(); }
QString AIReviewLoadingView::detailText() const { return detail_->text(); }
// Having a timeline is not enough, since it can sit in the stack behind the waiting page.
bool AIReviewLoadingView::isShowingTimeline() const { return timeline_ && body_->currentWidget() == timeline_; }

}  // namespace quorvex
