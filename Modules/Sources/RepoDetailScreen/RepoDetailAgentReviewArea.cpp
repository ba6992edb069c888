/*
 * Turns each change of the model into a snapshot of what should be on show, and replaces widgets
 * when that snapshot differs from the last one. compute() builds the snapshot and refresh()
 * compares it, swaps the panels and hands the drawer its progress model. Values that are not part
 * of the snapshot, such as the failure callbacks, have to force a rebuild themselves. The tab
 * content is hidden or shown but not rebuilt, so it keeps its own state while a live or failure
 * panel stands in front of it.
 */
#include "RepoDetailScreen/RepoDetailAgentReviewArea.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"
#include "FeaturesAgentReview/AgentActivityDrawer.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentTranscriptView.h"
#include "FeaturesAgentReview/AgentViewParts.h"
#include "RepoDetailScreen/RepoDetailModel.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvex {

// A null `phaseContent` is replaced by an empty widget, so content_ can be used without a check
// everywhere else. The content joins the column before the first refresh(), because showDrawer()
// places the drawer by the content's index. That refresh is needed because the model may not
// change for a while after the area is made.
RepoDetailAgentReviewArea::RepoDetailAgentReviewArea(RepoDetailModel& model,
                                                     std::vector<ProviderDescriptor> providerCatalog,
                                                     bool showRawReviewThoughts, QWidget* phaseContent, QWidget* parent)
    : QWidget(parent),
      model_(model),
      catalogue_(std::move(providerCatalog)),
      showRawReviewThoughts_(showRawReviewThoughts),
      column_(new QVBoxLayout(this)),
      content_(phaseContent ? phaseContent : new QWidget) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(content_, 1);
  connect(&model_, &RepoDetailModel::changed, this, &RepoDetailAgentReviewArea::refresh);
  refresh();
}

RepoDetailAgentReviewArea::~RepoDetailAgentReviewArea() = default;

// The catalogue enters the snapshot only for a live run with a banner or a timeline, so in the
// other layouts this refresh finds nothing to rebuild.
void RepoDetailAgentReviewArea::setProviderCatalog(std::vector<ProviderDescriptor> catalogue) {
  if (catalogue == catalogue_) return;
  catalogue_ = std::move(catalogue);
  refresh();
}

// Needs no comparison of its own: the flag reaches the snapshot only while the timeline shows, and
// refresh() drops an equal snapshot.
void RepoDetailAgentReviewArea::setShowRawReviewThoughts(bool shown) {
  showRawReviewThoughts_ = shown;
  refresh();
}

void RepoDetailAgentReviewArea::setFailureActions(std::function<void()> onRerun,
                                                  std::function<void()> onChooseReviewers) {
  onRerun_ = std::move(onRerun);
  onChooseReviewers_ = std::move(onChooseReviewers);
  // The callbacks are not in the snapshot, so refresh() would see no difference and keep the old
  // buttons; clearing built_ forces the panel to be made again. In other layouts the callbacks
  // wait for the next failure panel.
  if (shown_.layout == AgentReviewAreaLayout::failure) {
    built_ = false;
    refresh();
  }
}

void RepoDetailAgentReviewArea::cancelAgentRun() {
  if (RunAgentReviewController* run = model_.agentRunController()) run->cancel();
}

QString RepoDetailAgentReviewArea::failureText() const {
  return failureMessage_ ? failureMessage_->text() : QString();
}

// Fields that the chosen layout does not use stay at their defaults, so a change in them causes no
// rebuild. A new roster while the plain content is on show, for example, gives an equal snapshot.
RepoDetailAgentReviewArea::Shown RepoDetailAgentReviewArea::compute() const {
  const auto display = model_.agentProgressDisplay();
  RunAgentReviewController* run = model_.agentRunController();
  const auto status = run ? std::optional(run->status()) : std::nullopt;
  Shown shown;
  shown.layout = agentReviewAreaLayout(display, status);
  shown.progress = display ? display->progress : nullptr;
  switch (shown.layout) {
    case AgentReviewAreaLayout::content:
    case AgentReviewAreaLayout::contentWithDrawer: break;
    // Reads the run's status directly, so agentReviewAreaLayout() must give the failure layout
    // only when there is a run.
    case AgentReviewAreaLayout::failure: shown.failure = status->message; break;
    case AgentReviewAreaLayout::live:
      shown.hasBanner = status && status->which == RunAgentReviewController::Status::Case::running;
      if (shown.hasBanner) {
        shown.roster = model_.reviewerRoster();
        shown.catalogue = catalogue_;
        shown.agents = model_.agentDescriptors();
        shown.mode = model_.activeReview() ? model_.activeReview()->mode : ReviewMode::sequential;
        shown.startedAt = model_.reviewStartedAt();
      }
      shown.activity = model_.agentActivity();
      // Held as a flag, not as the feed's contents: once it is true, further events leave the
      // snapshot equal and the timeline is not rebuilt for each of them.
      shown.showsTimeline = shown.activity && shown.activity->hasContent();
      if (shown.showsTimeline) {
        // Filled here as well as for the banner, since the timeline can be on show when the run is
        // no longer running and the banner is gone.
        shown.roster = model_.reviewerRoster();
        shown.catalogue = catalogue_;
        shown.agents = model_.agentDescriptors();
        shown.showRawThoughts = showRawReviewThoughts_;
      }
      break;
  }
  return shown;
}

// Keeps one subscription at a time, to the feed of the run on show; null ends it. followed_ is a
// QPointer and turns null when its feed is destroyed, so a new feed at the same address is not
// taken for the old one.
void RepoDetailAgentReviewArea::follow(ReviewActivityModel* activity) {
  if (activity == followed_) return;
  disconnect(activityConnection_);
  followed_ = activity;
  // The timeline takes the transcript's place once the feed has a node.
  if (activity) {
    activityConnection_ = connect(activity, &ReviewActivityModel::changed, this, &RepoDetailAgentReviewArea::refresh);
  }
}

void RepoDetailAgentReviewArea::refresh() {
  Shown shown = compute();
  // Comes before the early return, so the subscription follows the current feed even when the
  // widgets stay as they are.
  follow(shown.layout == AgentReviewAreaLayout::live ? shown.activity : nullptr);
  // built_ lets the first pass through: a fresh shown_ can equal the computed snapshot although
  // nothing has been laid out yet.
  if (built_ && shown == shown_) return;
  built_ = true;
  shown_ = std::move(shown);

  const bool contentShown = shown_.layout == AgentReviewAreaLayout::content ||
                            shown_.layout == AgentReviewAreaLayout::contentWithDrawer;
  content_->setVisible(contentShown);
  showDrawer(shown_.layout == AgentReviewAreaLayout::contentWithDrawer ? shown_.progress : nullptr);

  if (live_) {
    // The banner's Cancel may be what got here; the panel goes once it returns.
    column_->removeWidget(live_);
    live_->hide();
    live_->deleteLater();
    // The pointers are cleared at once, although deletion waits for the event loop, so the
    // accessors do not hand out widgets that are about to go.
    live_ = nullptr;
    banner_ = nullptr;
    timeline_ = nullptr;
    transcript_ = nullptr;
    failure_ = nullptr;
    failureMessage_ = nullptr;
    failureRerun_ = failureChoose_ = nullptr;
  }
  if (shown_.layout == AgentReviewAreaLayout::failure) live_ = failure_ = makeFailurePanel();
  if (shown_.layout == AgentReviewAreaLayout::live) live_ = makeLivePanel();
  if (live_) column_->addWidget(live_, 1);
}

// Keeps the drawer while its progress model stays the same, so a rebuild for another reason does
// not reset it. With no model and no drawer both tests hold (null equals null, false equals false)
// and nothing happens.
void RepoDetailAgentReviewArea::showDrawer(AgentReviewProgressModel* progress) {
  if (progress == drawerProgress_ && (drawer_ != nullptr) == (progress != nullptr)) return;
  if (drawer_) {
    column_->removeWidget(drawer_);
    drawer_->hide();
    drawer_->deleteLater();
    drawer_ = nullptr;
  }
  drawerProgress_ = progress;
  if (!progress) return;
  drawer_ = new AgentActivityDrawer(*progress);
  // The new drawer gets the height now, as no resize of the area need follow; resizeEvent() keeps
  // it up to date from then on.
  drawer_->setRoom(height());
  // Directly under the content and with stretch 0, so the content, with stretch 1, takes the
  // height that is left.
  column_->insertWidget(column_->indexOf(content_) + 1, drawer_, 0);
}

void RepoDetailAgentReviewArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (drawer_) drawer_->setRoom(height());
}

// Sets banner_, timeline_ and transcript_ as it goes; refresh() has cleared them before. A run
// without feed content or progress gets the banner alone.
QWidget* RepoDetailAgentReviewArea::makeLivePanel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("agentLivePanel"));
  QVBoxLayout* column = columnIn(panel, 0);
  if (shown_.hasBanner) {
    ReviewRunDisplayState running{"External agent", shown_.startedAt.value_or(now()), std::nullopt,
                                  [this] { cancelAgentRun(); }};
    banner_ = new ReviewRunBanner(reviewRunBannerInputs(shown_.roster, shown_.catalogue, shown_.mode, std::nullopt,
                                                        std::move(running), {}, {}, QString(), [] {},
                                                        agentNames(shown_.agents)));
    column->addWidget(banner_);
    column->addWidget(new Divider);
  }
  if (shown_.showsTimeline) {
    timeline_ = new ReviewActivityTimeline(*shown_.activity, shown_.roster, shown_.catalogue, std::nullopt,
                                           shown_.showRawThoughts, agentNames(shown_.agents));
    column->addWidget(timeline_, 1);
  } else if (shown_.progress) {
    transcript_ = new AgentTranscriptView(*shown_.progress);
    column->addWidget(transcript_, 1);
  }
  return panel;
}

// Also sets failureMessage_ and the two button pointers, which failureText() and the accessors
// read until the next rebuild.
QWidget* RepoDetailAgentReviewArea::makeFailurePanel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("agentFailurePanel"));
  auto* frame = new QVBoxLayout(panel);
  frame->setContentsMargins(40, 40, 40, 40);
  frame->addStretch(1);
  // The stack takes the width there is up to 480, so the message wraps at that width and keeps every line.
  auto* stack = new QWidget;
  stack->setMaximumWidth(480);
  stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QVBoxLayout* column = columnIn(stack, 12);
  column->addWidget(new AgentSymbolView("exclamationmark.triangle", 22, Palette::Role::danger, symbolSide(22)), 0,
                    Qt::AlignHCenter);
  column->addWidget(makeLabel(QStringLiteral("Agent review failed"), Typography::size16().withWeight(FontWeight::semibold),
                              Palette::Role::textPrimary),
                    0, Qt::AlignHCenter);
  failureMessage_ = makeLabel(QString::fromStdString(shown_.failure), Typography::size13(), Palette::Role::textSecondary);
  failureMessage_->setAlignment(Qt::AlignHCenter);
  failureMessage_->setWordWrap(true);
  failureMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(failureMessage_);
  if (onRerun_ || onChooseReviewers_) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    const auto button = [&](const QString& title, const char* symbol, const std::function<void()>& action) {
      auto* made = new BorderedFillButton(title);
      made->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
      made->setSymbol(FillButton::Symbol{symbol, 11, FontWeight::semibold, 6, FillButton::Symbol::Place::leading});
      made->setContentsMargins(14, 0, 14, 0);
      made->setFixedHeight(32);
      // The button holds its own copy of the callback, so replacing the member while a click is
      // being handled does not destroy the function that is running.
      connect(made, &QAbstractButton::clicked, this, [action] { action(); });
      buttons->addWidget(made);
      return made;
    };
    if (onRerun_) failureRerun_ = button(QStringLiteral("Re-run"), "arrow.clockwise", onRerun_);
    if (onChooseReviewers_) {
      failureChoose_ = button(QStringLiteral("Choose Reviewers"), "arrow.uturn.left", onChooseReviewers_);
    }
    buttons->addStretch(1);
    column->addSpacing(4);
    column->addLayout(buttons);
  }
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  // The large stretch gives the stack nearly the whole width until its maximum, after which the
  // two side stretches share the rest. In an area 1080 wide the margins leave 1000, so the stack
  // takes 480 and about 260 stays on each side.
  centred->addWidget(stack, 1000);
  centred->addStretch(1);
  frame->addLayout(centred);
  frame->addStretch(1);
  return panel;
}

}  // namespace quorvex
