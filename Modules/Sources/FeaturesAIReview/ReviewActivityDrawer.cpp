#include "FeaturesAIReview/ReviewActivityDrawer.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesAIReview/AIReviewViewParts.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "ReviewRunPresentation/RunWidgetKit.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvex {
namespace {

// The header row: a plain button whose whole area, the empty space included, takes the click; the
// margins around the row are outside it.
class DrawerHeader : public QAbstractButton {
 public:
  explicit DrawerHeader(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

ReviewActivityDrawer::ReviewActivityDrawer(ReviewActivityModel& model, std::vector<Reviewer> reviewerRoster,
                                           std::vector<ProviderDescriptor> catalog, QWidget* parent)
    : QWidget(parent), model_(&model), roster_(std::move(reviewerRoster)), catalog_(std::move(catalog)) {
  setObjectName(QStringLiteral("reviewActivityDrawer"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(new PanelRule);

  auto* margins = new QHBoxLayout;
  margins->setContentsMargins(16, 8, 16, 8);
  header_ = new DrawerHeader;
  header_->setObjectName(QStringLiteral("reviewActivityHeader"));
  header_->setText(QStringLiteral("Activity"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  chevron_ = new TurningSymbol("chevron.right", 11, Palette::standard().textSecondary);
  row->addWidget(chevron_);
  auto* title = new RunLabel(QStringLiteral("Activity"), Typography::size11().withWeight(FontWeight::medium),
                             Palette::standard().textSecondary);
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title);
  row->addStretch(1);
  margins->addWidget(header_);
  column_->addLayout(margins);
  connect(header_, &QAbstractButton::clicked, this, &ReviewActivityDrawer::toggle);

  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  connect(&model, &ReviewActivityModel::changed, this, &ReviewActivityDrawer::follow);
  follow();
}

double ReviewActivityDrawer::chevronRotation() const { return chevron_->rotation(); }

void ReviewActivityDrawer::follow() { setVisible(model_ && model_->hasContent()); }

void ReviewActivityDrawer::toggle() {
  if (motion_) motion_->setCurrentTime(motion_->duration());  // a turn still under way ends first
  expanded_ = !expanded_;
  auto* motion = new QVariantAnimation(this);
  motion_ = motion;
  motion->setDuration(150);
  motion->setEasingCurve(QEasingCurve::InOutQuad);
  motion->setStartValue(expanded_ ? 0.0 : 1.0);
  motion->setEndValue(expanded_ ? 1.0 : 0.0);
  QPointer<QWidget> band;
  if (expanded_ && model_) {
    band_ = new QWidget;
    auto* lines = new QVBoxLayout(band_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(new PanelRule);
    timeline_ = new ReviewActivityTimeline(*model_, roster_, catalog_, std::nullopt, false);
    timeline_->setMaximumHeight(maximumTimelineHeight);
    lines->addWidget(timeline_);
    band_->setMaximumHeight(0);
    column_->addWidget(band_);
    band = band_;
  } else if (band_) {
    band = band_;
    band_ = nullptr;
    timeline_ = nullptr;
  }
  const bool opening = expanded_;
  connect(motion, &QVariantAnimation::valueChanged, this, [this, band](const QVariant& value) {
    const double progress = value.toDouble();
    chevron_->setRotation(90 * progress);
    if (band) band->setMaximumHeight(static_cast<int>(progress * (maximumTimelineHeight + 1)));
  });
  connect(motion, &QVariantAnimation::finished, this, [band, opening] {
    if (!band) return;
    if (opening) {
      band->setMaximumHeight(maximumTimelineHeight + 1);
    } else {
      band->hide();
      band->deleteLater();
    }
  });
  motion->start(QAbstractAnimation::DeleteWhenStopped);
  updateGeometry();
}

void ReviewActivityDrawer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), currentInk(Palette::standard().surface));
}

}  // namespace quorvex
