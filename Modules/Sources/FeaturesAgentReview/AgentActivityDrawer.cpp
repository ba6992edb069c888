#include "FeaturesAgentReview/AgentActivityDrawer.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentTranscriptView.h"
#include "FeaturesAgentReview/AgentViewParts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// The header row: a plain button whose whole area, the empty space included, takes the click.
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

AgentActivityDrawer::AgentActivityDrawer(AgentReviewProgressModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
  setObjectName(QStringLiteral("agentActivityDrawer"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(new Divider);

  header_ = new DrawerHeader;
  header_->setObjectName(QStringLiteral("agentActivityHeader"));
  header_->setText(tr("Agent activity"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(6);
  chevron_ = new SymbolView("chevron.right", 11, Palette::Role::textSecondary, 0);
  row->addWidget(chevron_);
  QLabel* title = makeLabel(tr("Agent activity"), Typography::size11().withWeight(FontWeight::medium),
                            Palette::Role::textSecondary);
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

void AgentActivityDrawer::toggle() {
  expanded_ = !expanded_;
  chevron_->setRotation(expanded_ ? 90 : 0);
  if (expanded_ && model_) {
    band_ = new QWidget;
    auto* lines = new QVBoxLayout(band_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(new Divider);
    transcript_ = new AgentTranscriptView(*model_);
    transcript_->setMaximumHeight(maximumTranscriptHeight);
    lines->addWidget(transcript_);
    column_->addWidget(band_);
  } else if (band_) {
    band_->deleteLater();
    band_->hide();
    band_ = nullptr;
    transcript_ = nullptr;
  }
  updateGeometry();
}

void AgentActivityDrawer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), inkOf(Palette::Role::surface));
}

}  // namespace quorvex
