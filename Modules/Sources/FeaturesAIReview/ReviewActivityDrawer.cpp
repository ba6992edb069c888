/*
 * Shows a clickable header row under a rule and, while expanded, a band with the activity timeline
 * below it. The model's changed signal drives follow, which shows or hides the whole drawer, while
 * a click on the header drives toggle. The band and its timeline are built anew on each expansion,
 * and one animation moves band and chevron together.
 */
#include "FeaturesAIReview/ReviewActivityDrawer.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Disclosure.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesAIReview/AIReviewViewParts.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "ReviewRunPresentation/RunWidgetKit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvex {
ReviewActivityDrawer::ReviewActivityDrawer(ReviewActivityModel& model, std::vector<Reviewer> reviewerRoster,
                                           std::vector<ProviderDescriptor> catalog, std::vector<AgentName> agentNames,
                                           QWidget* parent)
    : QWidget(parent),
      model_(&model),
      roster_(std::move(reviewerRoster)),
      catalog_(std::move(catalog)),
      agentNames_(std::move(agentNames)) {
  setObjectName(QStringLiteral("reviewActivityDrawer"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(new PanelRule);

  auto* margins = new QHBoxLayout;
  margins->setContentsMargins(16, 8, 16, 8);
  header_ = new DisclosureHeader;
  header_->setObjectName(QStringLiteral("reviewActivityHeader"));
  header_->setText(QStringLiteral("Activity"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  chevron_ = new TurningSymbol("chevron.right", 11, Palette::standard().textSecondary);
  row->addWidget(chevron_);
  auto* title = new RunLabel(QStringLiteral("Activity"), Typography::size11().withWeight(FontWeight::medium),
                             Palette::standard().textSecondary);
  // The label would otherwise take the click itself; the chevron beside it already lets clicks
  // through to the header.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title);
  row->addStretch(1);
  margins->addWidget(header_);
  column_->addLayout(margins);
  connect(header_, &QAbstractButton::clicked, this, &ReviewActivityDrawer::toggle);

  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  connect(&model, &ReviewActivityModel::changed, this, &ReviewActivityDrawer::follow);
  // The signal reports later changes only, so the first visibility is set here.
  follow();
}

double ReviewActivityDrawer::chevronRotation() const { return chevron_->rotation(); }

// model_ is a guarded pointer that turns null when the model is destroyed; the drawer then hides
// at the next call.
void ReviewActivityDrawer::follow() { setVisible(model_ && model_->hasContent()); }

void ReviewActivityDrawer::toggle() {
  // motion_ is guarded as well, so it reads null once the animation object has been deleted.
  if (motion_) motion_->setCurrentTime(motion_->duration());  // a turn still under way ends first
  expanded_ = !expanded_;
  QPointer<QWidget> band;
  if (expanded_ && model_) {
    band_ = new QWidget;
    auto* lines = new QVBoxLayout(band_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(new PanelRule);
    timeline_ = new ReviewActivityTimeline(*model_, roster_, catalog_, std::nullopt, false, agentNames_);
    timeline_->setMaximumHeight(maximumTimelineHeight);
    lines->addWidget(timeline_);
    // Starts the band closed, so that it does not appear at full height before the animation opens
    // it.
    band_->setMaximumHeight(0);
    column_->addWidget(band_);
    band = band_;
  } else if (band_) {
    // The members are cleared at once, so timeline() is null while the band is still closing; the
    // local pointer hands the widget to the animation.
    band = band_;
    band_ = nullptr;
    timeline_ = nullptr;
  }
  // The extra 1 is the rule above the timeline: 280 + 1 = 281. The chevron turns 90 degrees at
  // full progress, from pointing right to pointing down.
  motion_ = runDisclosure(this, expanded_, band, maximumTimelineHeight + 1,
                          [this](double progress) { chevron_->setRotation(90 * progress); });
  updateGeometry();
}

void ReviewActivityDrawer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), currentInk(Palette::standard().surface));
}

}  // namespace quorvex
