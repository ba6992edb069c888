/*
 * Builds a clickable header row over a band that exists only while the drawer is expanded. Model
 * changes go through follow(), which shows or hides the whole widget; toggle() makes or releases
 * the band and starts the animation; setRoom() caps the total height. The transcript view is built
 * anew at each opening while the model lives.
 */
#include "FeaturesAgentReview/AgentActivityDrawer.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Disclosure.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentTranscriptView.h"
#include "FeaturesAgentReview/AgentViewParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quorvex {

AgentActivityDrawer::AgentActivityDrawer(AgentReviewProgressModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
  setObjectName(QStringLiteral("agentActivityDrawer"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(new Divider);

  header_ = new DisclosureHeader;
  header_->setObjectName(QStringLiteral("agentActivityHeader"));
  header_->setText(tr("Agent activity"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(6);
  chevron_ = new AgentSymbolView("chevron.right", 11, Palette::Role::textSecondary, 0);
  row->addWidget(chevron_);
  QLabel* title = makeLabel(tr("Agent activity"), Typography::size11().withWeight(FontWeight::medium),
                            Palette::Role::textSecondary);
  // Both labels let the mouse through, so a click on them lands on the header button beneath.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title);
  row->addStretch(1);
  column_->addWidget(header_);
  connect(header_, &QAbstractButton::clicked, this, &AgentActivityDrawer::toggle);

  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  connect(&model, &AgentReviewProgressModel::changed, this, &AgentActivityDrawer::follow);
  follow();
}

void AgentActivityDrawer::follow() { setVisible(model_ && model_->hasContent()); }

void AgentActivityDrawer::setRoom(int height) {
  if (height == room_) return;
  room_ = height;
  fitRoom();
}

void AgentActivityDrawer::fitRoom() {
  // The divider and the header row always; the band gives way past half the column.
  const int headerRow = 1 + header_->sizeHint().height();
  // With divider and header 40 high together, a room of 600 allows 300, while a room of 50 still
  // gives 40 rather than 25. A room of 0 lifts the cap.
  setMaximumHeight(room_ > 0 ? std::max(headerRow, room_ / 2) : QWIDGETSIZE_MAX);
}

void AgentActivityDrawer::toggle() {
  if (motion_) motion_->setCurrentTime(motion_->duration());  // a turn still under way ends first
  expanded_ = !expanded_;
  // The chevron turns and the band opens or closes together, ease-in-out over 0.15 s.
  QPointer<QWidget> band;
  if (expanded_ && model_) {
    band_ = new QWidget;
    QVBoxLayout* lines = columnIn(band_, 0);
    lines->addWidget(new Divider);
    transcript_ = new AgentTranscriptView(*model_);
    transcript_->setMaximumHeight(maximumTranscriptHeight);
    lines->addWidget(transcript_);
    // Zero height at first, so the new band does not show at full size before the animation opens
    // it.
    band_->setMaximumHeight(0);
    column_->addWidget(band_);
    band = band_;
  } else if (band_) {
    band = band_;
    // Both members are dropped at once, so transcript() is null while the band is still closing;
    // the local pointer hands the band to the animation.
    band_ = nullptr;
    transcript_ = nullptr;
  }
  // The extra 1 is the band's divider: 280 + 1 = 281. The chevron stands at 45 degrees at progress
  // 0.5.
  motion_ = runDisclosure(this, expanded_, band, maximumTranscriptHeight + 1,
                          [this](double progress) { chevron_->setRotation(90 * progress); });
  updateGeometry();
}

void AgentActivityDrawer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), inkOf(Palette::Role::surface));
}

}  // namespace quorvex
