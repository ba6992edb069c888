#include "ReviewRunPresentation/ReviewActivityTimeline.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/Palette.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewRunPresentation/ActivityGroupView.h"
#include "ReviewRunPresentation/ActivityRowsView.h"
#include "ReviewRunPresentation/RunWidgetKit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {

constexpr std::chrono::milliseconds autoScrollDelay{16};
// The rows sit between 28 points of padding on both sides.
constexpr int rowInset = 56;

}  // namespace

ReviewActivityTimeline::ReviewActivityTimeline(ReviewActivityModel& model, std::vector<Reviewer> reviewerRoster,
                                               std::vector<ProviderDescriptor> catalog,
                                               std::optional<ReviewerID> omitReviewer, bool showRawThoughts,
                                               std::vector<AgentName> agentNames, QWidget* parent)
    : QScrollArea(parent),
      model_(&model),
      roster_(std::move(reviewerRoster)),
      catalog_(std::move(catalog)),
      agentNames_(std::move(agentNames)),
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
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    geometryChanged();
    updateRowWindows();
  });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    geometryChanged();
    updateRowWindows();
    // Rows measured anew over later turns lengthen the content after a scroll: a pinned reader who
    // follows the activity is taken to the new end.
    if (pinned_ && following_ && isVisible() && !autoScroll_->isActive() &&
        verticalScrollBar()->value() != verticalScrollBar()->maximum()) {
      scheduleAutoScroll();
    }
  });
  connect(&model, &ReviewActivityModel::changed, this, [this] { refresh(); });
  refresh();
}

ReviewActivityTimeline::~ReviewActivityTimeline() = default;

bool ReviewActivityTimeline::isAutoScrollPending() const { return autoScroll_->isActive(); }

QString ReviewActivityTimeline::summaryText() const { return summary_->text(); }

void ReviewActivityTimeline::refresh() {
  if (!model_) return;
  const std::vector<ReviewActivityGroup>& groups = model_->groups();
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!isOmitted(groups[i], omitReviewer_)) shown.push_back(i);
  }
  const bool sectioned = shown.size() >= 2;
  // Groups only grow, in order, until a reset: the views shown stay a prefix of the groups unless the
  // run was reset or the layout switches between rows alone and sections.
  bool prefix = model_->resetCount() == shownResets_ && sectioned == sectioned_ && groupViews_.size() <= shown.size();
  for (std::size_t i = 0; prefix && i < groupViews_.size(); ++i) prefix = groupViews_[i]->identity() == groups[shown[i]].identity();
  if (model_->resetCount() != shownResets_) {
    shownResets_ = model_->resetCount();
    shownChanges_ = 0;
    counts_.clear();
  }
  if (!prefix) {
    for (auto* view : groupViews_) delete view;
    groupViews_.clear();
    sectioned_ = sectioned;
  }

  // What this batch changed, by group; a new view takes all of its group's nodes anyway.
  std::vector<std::vector<std::size_t>> changed(groups.size());
  const auto& changes = model_->changes();
  for (std::size_t c = shownChanges_; c < changes.size(); ++c) {
    if (changes[c].group < changed.size()) changed[changes[c].group].push_back(changes[c].node);
  }
  shownChanges_ = changes.size();
  counts_.resize(groups.size());
  std::size_t tools = 0;
  std::size_t thoughts = 0;
  for (std::size_t i : shown) {
    Counts& counts = counts_[i];
    // Nodes are appended and changed in place, never change kind: the new ones are counted.
    for (; counts.counted < groups[i].nodes.size(); ++counts.counted) {
      const auto kind = groups[i].nodes[counts.counted].kind;
      if (kind == ReviewActivityNode::Kind::tool) ++counts.tools;
      if (kind == ReviewActivityNode::Kind::reasoning) ++counts.thoughts;
    }
    tools += counts.tools;
    thoughts += counts.thoughts;
  }
  const std::string summary = activityCountSummary(tools, thoughts, showRawThoughts_);
  summary_->setText(qs(summary));
  summary_->setVisible(!summary.empty());
  summaryDot_->setVisible(!summary.empty());

  const bool wantsSlots = sectioned && groupViews_.size() < shown.size();
  const std::vector<ReviewerSlot> made =
      wantsSlots ? reviewerSlots(roster_, catalog_, agentNames_) : std::vector<ReviewerSlot>{};
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const ReviewActivityGroup& group = groups[shown[k]];
    if (!sectioned && group.nodes.empty()) continue;
    if (k >= groupViews_.size()) {
      groupViews_.push_back(new ActivityGroupView(sectioned, viewport()));
      groupViews_.back()->rowsView()->setRowWidth(rowWidth());
      groupViews_.back()->rowsView()->onHeightsCorrected = [this](int grewAbove) {
        fitContent();
        // Rows that finished their layout late are still the newest activity for a pinned reader who
        // follows it; otherwise what is on screen stays where it is.
        if (pinned_ && following_) {
          scheduleAutoScroll();
        } else if (grewAbove != 0) {
          keepInPlace(grewAbove);
        }
      };
      groupsLayout_->addWidget(groupViews_.back());
    }
    const Counts& counts = counts_[shown[k]];
    groupViews_[k]->setGroup(group, model_->phase(group), made, showRawThoughts_,
                             activityCountSummary(counts.tools, counts.thoughts, showRawThoughts_), changed[shown[k]]);
  }
  fitContent();
  updateRowWindows();
  if (model_->revision() != shownRevision_) {
    shownRevision_ = model_->revision();
    handleRevisionChange();
  }
}

int ReviewActivityTimeline::rowWidth() const { return std::max(0, viewport()->width() - rowInset); }

void ReviewActivityTimeline::updateRowWindows() {
  for (auto* view : groupViews_) view->rowsView()->updateWindow();
}

void ReviewActivityTimeline::fitContent() {
  // The rows wrap their texts: the content is as tall as its layout needs at the visible width, so the
  // scroll area scrolls instead of squeezing rows.
  // Without rows that wrap, the layout has no height for a width (-1) and its own size decides.
  content_->layout()->activate();
  content_->setMinimumHeight(std::max(0, content_->layout()->totalHeightForWidth(viewport()->width())));
}

void ReviewActivityTimeline::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fitContent();
}

bool ReviewActivityTimeline::viewportEvent(QEvent* event) {
  const bool handled = QScrollArea::viewportEvent(event);
  if (event->type() == QEvent::Resize) {
    // Measured at the width they will get, before the layout gets to them.
    const bool reflowed = !groupViews_.empty() && groupViews_.front()->rowsView()->rowWidth() != rowWidth();
    for (auto* view : groupViews_) view->rowsView()->setRowWidth(rowWidth());
    fitContent();
    updateRowWindows();
    // Rows that wrap anew (a scroll bar came or went) keep a pinned reader at the end, once the view
    // follows new activity at all.
    if (reflowed && pinned_ && following_) scheduleAutoScroll();
  }
  return handled;
}

void ReviewActivityTimeline::geometryChanged() {
  const ScrollSnapshot next =
      scrollSnapshot(content_->height(), verticalScrollBar()->value(), viewport()->height());
  if (next == snapshot_) return;
  pinned_ = updatedPinning(pinned_, snapshot_, next);
  snapshot_ = next;
}

void ReviewActivityTimeline::handleRevisionChange() {
  following_ = true;
  if (pinned_) {
    scheduleAutoScroll();
  } else {
    cancelAutoScroll();
  }
}

void ReviewActivityTimeline::keepInPlace(int grewAbove) {
  // The scroll range follows the new height only once the layouts have run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  verticalScrollBar()->setValue(verticalScrollBar()->value() + grewAbove);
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
