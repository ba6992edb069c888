#include "ReviewRunPresentation/ReviewActivityTimeline.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/Palette.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewRunPresentation/ActivityGroupView.h"
#include "ReviewRunPresentation/RunWidgetKit.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

constexpr std::chrono::milliseconds autoScrollDelay{16};

}  // namespace

ReviewActivityTimeline::ReviewActivityTimeline(ReviewActivityModel& model, std::vector<Reviewer> reviewerRoster,
                                               std::vector<ProviderDescriptor> catalog,
                                               std::optional<ReviewerID> omitReviewer, bool showRawThoughts,
                                               QWidget* parent)
    : QScrollArea(parent),
      model_(&model),
      roster_(std::move(reviewerRoster)),
      catalog_(std::move(catalog)),
      omitReviewer_(std::move(omitReviewer)),
      showRawThoughts_(showRawThoughts),
      content_(new QWidget),
      shownRevision_(model.revision()),
      autoScroll_(new QTimer(this)) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  content_->setAutoFillBackground(false);

  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(28, 0, 28, 6);
  header->setSpacing(6);
  auto* title = new RunLabel(QStringLiteral("ACTIVITY"), Typography::size11().withWeight(FontWeight::semibold),
                             Palette::standard().textTertiary);
  QFont tracked = title->font();
  tracked.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  title->setFont(tracked);
  header->addWidget(title);
  summaryDot_ = new SeparatorDot;
  header->addWidget(summaryDot_);
  summary_ = new RunLabel(QString(), Typography::code(11), Palette::standard().textTertiary);
  header->addWidget(summary_);
  header->addStretch(1);
  column->addLayout(header);

  groupsLayout_ = new QVBoxLayout;
  groupsLayout_->setContentsMargins(0, 0, 0, 0);
  groupsLayout_->setSpacing(0);
  column->addLayout(groupsLayout_);

  anchor_ = new QWidget;
  anchor_->setObjectName(QString::fromLatin1(bottomAnchorName));
  anchor_->setFixedHeight(1);
  column->addWidget(anchor_);
  column->addStretch(1);
  setWidget(content_);

  autoScroll_->setSingleShot(true);
  autoScroll_->setInterval(autoScrollDelay);
  autoScroll_->setTimerType(Qt::PreciseTimer);
  connect(autoScroll_, &QTimer::timeout, this, [this] {
    if (pinned_) scrollToBottom();
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { geometryChanged(); });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { geometryChanged(); });
  connect(&model, &ReviewActivityModel::changed, this, [this] { refresh(); });
  refresh();
}

ReviewActivityTimeline::~ReviewActivityTimeline() = default;

bool ReviewActivityTimeline::isAutoScrollPending() const { return autoScroll_->isActive(); }

QString ReviewActivityTimeline::summaryText() const { return summary_->text(); }

void ReviewActivityTimeline::refresh() {
  if (!model_) return;
  // Copied only when a reviewer is left out: a batch costs the rows it changes, not a copy of the run.
  std::vector<ReviewActivityGroup> filtered;
  if (omitReviewer_) filtered = visibleGroups(model_->groups(), omitReviewer_);
  const std::vector<ReviewActivityGroup>& shown = omitReviewer_ ? filtered : model_->groups();
  const auto summary = activitySummary(shown, showRawThoughts_);
  summary_->setText(summary ? qs(*summary) : QString());
  summary_->setVisible(summary.has_value());
  summaryDot_->setVisible(summary.has_value());

  const bool sectioned = shown.size() >= 2;
  // Groups only grow, in order, until a reset: the views shown stay a prefix of the groups unless the
  // run was reset or the layout switches between rows alone and sections.
  bool prefix = sectioned == sectioned_ && groupViews_.size() <= shown.size();
  for (std::size_t i = 0; prefix && i < groupViews_.size(); ++i) prefix = groupViews_[i]->identity() == shown[i].identity();
  if (!prefix) {
    for (auto* view : groupViews_) delete view;
    groupViews_.clear();
    sectioned_ = sectioned;
  }
  const bool wantsSlots = sectioned && groupViews_.size() < shown.size();
  const std::vector<ReviewerSlot> made = wantsSlots ? reviewerSlots(roster_, catalog_) : std::vector<ReviewerSlot>{};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!sectioned && shown[i].nodes.empty()) continue;
    if (i >= groupViews_.size()) {
      groupViews_.push_back(new ActivityGroupView(sectioned));
      groupsLayout_->addWidget(groupViews_.back());
    }
    groupViews_[i]->setGroup(shown[i], model_->phase(shown[i]), made, showRawThoughts_);
  }
  fitContent();
  if (model_->revision() != shownRevision_) {
    shownRevision_ = model_->revision();
    handleRevisionChange();
  }
}

void ReviewActivityTimeline::fitContent() {
  // The rows wrap their texts: the content is as tall as its layout needs at the visible width, so the
  // scroll area scrolls instead of squeezing rows.
  content_->layout()->activate();
  content_->setMinimumHeight(content_->layout()->totalHeightForWidth(viewport()->width()));
}

void ReviewActivityTimeline::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fitContent();
}

void ReviewActivityTimeline::geometryChanged() {
  const ScrollSnapshot next =
      scrollSnapshot(content_->height(), verticalScrollBar()->value(), viewport()->height());
  if (next == snapshot_) return;
  pinned_ = updatedPinning(pinned_, snapshot_, next);
  snapshot_ = next;
}

void ReviewActivityTimeline::handleRevisionChange() {
  if (pinned_) {
    scheduleAutoScroll();
  } else {
    cancelAutoScroll();
  }
}

void ReviewActivityTimeline::scheduleAutoScroll() { autoScroll_->start(); }

void ReviewActivityTimeline::cancelAutoScroll() { autoScroll_->stop(); }

void ReviewActivityTimeline::scrollToBottom() {
  // The new rows are laid out before the scroll: the anchor's bottom meets the visible area's bottom.
  content_->layout()->activate();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ReviewActivityTimeline::hideEvent(QHideEvent* event) {
  QScrollArea::hideEvent(event);
  cancelAutoScroll();
}

}  // namespace quorvex
