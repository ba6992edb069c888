/*
 * Builds one reviewer's card, with ordinal, avatar, names and a status, and paints its frame by
 * hand. The input is turned into a state once, in the constructor, and that state then picks the
 * status text, the dimming, the border colour and whether a pulsing ring is drawn. The banner
 * replaces a chip whose input changed: it reads the old chip's current opacity and passes it to
 * the new one's fadeFrom(), so the change of look runs on across the two widgets.
 */
#include "ReviewRunPresentation/ReviewerChip.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemTokens/Palette.h"
#include "ReviewRunPresentation/LiveIndicatorRules.h"
#include "ReviewRunPresentation/LiveIndicators.h"
#include "ReviewRunPresentation/RunBannerRules.h"
#include "ReviewRunPresentation/RunWidgetKit.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace quorvex {

namespace {
const Palette& chipTokens() { return Palette::standard(); }
}  // namespace

// The state is worked out from input_, not from the parameter, which has been moved from by then;
// input_ therefore has to be declared before state_.
ReviewerChip::ReviewerChip(ReviewerChipInput input, QWidget* parent)
    : QWidget(parent),
      input_(std::move(input)),
      state_(reviewerChipState(input_.slot.ordinal, input_.runningIndex, input_.outcome, input_.parallelPhase)),
      opacity_(new QGraphicsOpacityEffect(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(13, 11, 13, 11);
  layout->setSpacing(11);
  auto* ordinal = new RunLabel(QString::number(input_.slot.ordinal), Typography::code(10).withWeight(FontWeight::medium),
                               chipTokens().inlineSeparator);
  ordinal->setFixedWidth(9);
  layout->addWidget(ordinal);
  layout->addWidget(new BrandAvatar(input_.slot.tint, input_.slot.glyph, BrandAvatar::Size::l()));
  auto* names = new QVBoxLayout;
  names->setSpacing(3);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(new ElidedText(qs(input_.slot.makerName), Typography::size13().withWeight(FontWeight::semibold),
                                chipTokens().textPrimary, Qt::ElideRight));
  if (const auto tag = shownGatewayTag(input_.slot)) top->addWidget(new GatewayTag(qs(*tag)));
  top->addStretch(1);
  names->addLayout(top);
  names->addWidget(new ElidedText(qs(input_.slot.modelSlug), Typography::code(11), chipTokens().textTertiary, Qt::ElideRight));
  // A failure reason takes the room left beside the names; any other status leaves it to them.
  layout->addLayout(names, state_ == ReviewerChipState::failed ? 0 : 1);
  layout->addSpacing(6);

  switch (state_) {
    case ReviewerChipState::succeeded:
      status_ = qs(findingsLabel(input_.findingCount));
      layout->addWidget(new RunLabel(status_, Typography::size12(), chipTokens().textTertiary));
      break;
    case ReviewerChipState::cancelled:
      status_ = QStringLiteral("Didn\u2019t run");
      layout->addWidget(new RunLabel(status_, Typography::size12(), chipTokens().textTertiary));
      break;
    // Reads the outcome unchecked, so reviewerChipState() must give failed only when there is one.
    case ReviewerChipState::failed: {
      status_ = qs(input_.outcome->reason);
      auto* failure = new QHBoxLayout;
      failure->setSpacing(4);
      failure->addWidget(new RunSymbol("exclamationmark.triangle.fill", 11, chipTokens().danger, FontWeight::semibold));
      auto* reason = new ElidedText(status_, Typography::size12(), chipTokens().danger, Qt::ElideRight);
      // With its width hint ignored, a long reason cannot widen the chip; it takes the room left
      // over, at least 24, and the tooltip holds the full text.
      reason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      reason->setMinimumWidth(24);
      failure->addWidget(reason, 1);
      layout->addLayout(failure, 1);
      setPlainToolTip(*this, status_);
      break;
    }
    // These states have no status text, so statusText() stays empty.
    case ReviewerChipState::complete:
    case ReviewerChipState::active:
    case ReviewerChipState::queued:
      break;
  }
  // Only the active ring depends on frameTime(), so other chips get no clock.
  if (state_ == ReviewerChipState::active) new FrameClock(this);
  opacity_->setOpacity(targetOpacity());
  // A chip that is not dimmed is drawn without the effect, sparing the offscreen pass.
  opacity_->setEnabled(isDimmed(state_));
  setGraphicsEffect(opacity_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString ReviewerChip::statusText() const { return status_; }

// A disabled effect does not touch the drawing, whatever opacity it stores, so the chip then looks
// fully opaque.
double ReviewerChip::currentOpacity() const { return opacity_->isEnabled() ? opacity_->opacity() : 1.0; }

// Starts at the given opacity and ends at this state's own. A chip replaced halfway through a
// fade, say at 0.7, hands over 0.7, so there is no jump.
void ReviewerChip::fadeFrom(double previousOpacity) {
  if (previousOpacity == targetOpacity()) return;
  if (!fade_) {
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(200);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { opacity_->setOpacity(value.toDouble()); });
    // Switches the effect off again once an undimmed chip has arrived; a dimmed one keeps it.
    connect(fade_, &QVariantAnimation::finished, this, [this] { opacity_->setEnabled(isDimmed(state_)); });
  }
  fade_->stop();
  // An undimmed chip has its effect off, and without this the fade would not show.
  opacity_->setEnabled(true);
  opacity_->setOpacity(previousOpacity);
  fade_->setStartValue(previousOpacity);
  fade_->setEndValue(targetOpacity());
  fade_->start();
}

void ReviewerChip::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in, the 1-wide border stays inside the widget: at width 100 the path runs from
  // 0.5 to 99.5 and the stroke covers 0 to 100.
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath card;
  card.addRoundedRect(bounds, 8, 8);
  painter.fillPath(card, toQColor(chipTokens().cardBackground, appearance));
  QPen border(toQColor(state_ == ReviewerChipState::failed ? chipTokens().danger.withOpacity(0.5) : chipTokens().border, appearance), 1);
  border.setMiterLimit(10);
  painter.strokePath(card, border);
  if (state_ != ReviewerChipState::active) return;
  const PulseLook look = activeRingLook(frameTime());
  painter.setOpacity(look.opacity);
  QPen ring(toQColor(chipTokens().runningIndicator, appearance), look.lineWidth);
  ring.setMiterLimit(10);
  painter.setPen(ring);
  painter.setBrush(Qt::NoBrush);
  // Insetting by half the line keeps the ring's outer edge on the widget's edge as the width
  // pulses, so a line of 2 moves in by 1 and is not clipped.
  const double inset = look.lineWidth / 2;
  painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
}

}  // namespace quorvex
