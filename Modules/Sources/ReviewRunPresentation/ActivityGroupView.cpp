/*
 * Shows one reviewer's activity as a column: an optional header on top, then the node rows, then a
 * waiting row while there are no nodes. setGroup is the way data comes in: it records the phase,
 * builds the header on the first call, renews the state part when phase or summary differ, and
 * hands the nodes to the ActivityRowsView, which builds the rows. The stored phase drives
 * isActive(), and paintEvent reads that to draw the tint, bar and avatar ring behind the child
 * widgets. Without sections, only the rows view is fed and nothing is painted.
 */
#include "ReviewRunPresentation/ActivityGroupView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/Palette.h"
#include "ReviewRunPresentation/ActivityNodeRow.h"
#include "ReviewRunPresentation/ActivityRowsView.h"
#include "ReviewRunPresentation/LiveIndicators.h"
#include "ReviewRunPresentation/RunBannerRules.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "ReviewRunPresentation/TimelineRules.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvex {

namespace {

const Palette& tokens() { return Palette::standard(); }

// A dashed 24-point circle and "Waiting to start…", at 0.6 opacity.
class WaitingRow : public QWidget {
 public:
  WaitingRow() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // An empty widget that only keeps room for the circle; paintEvent draws the circle on the row
    // itself, at the same place.
    auto* circle = new QWidget;
    circle->setFixedSize(24, 24);
    layout->addWidget(circle);
    text_ = new RunLabel(QStringLiteral("Waiting to start\u2026"), Typography::size13(), tokens().textTertiary);
    layout->addWidget(text_);
    layout->addStretch(1);
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.6);
    setGraphicsEffect(effect);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(toQColor(tokens().inlineSeparator, AppearanceSource::shared().appearance()), 1.5);
    pen.setDashPattern({2, 2});  // in line widths: 3 points on, 3 off
    painter.setPen(pen);
    // The pen is 1.5 wide and centred on the outline, so an inset of 0.75 and a diameter of 22.5
    // make the circle fill exactly 24 points. In a row 30 high the top moves down by 3, to 3.75,
    // which matches the centred spacer.
    painter.drawEllipse(QRectF(0.75, 0.75 + (height() - 24) / 2.0, 22.5, 22.5));
  }

 private:
  RunLabel* text_;
};

}  // namespace

ActivityGroupView::ActivityGroupView(bool sectioned, QWidget* viewport, QWidget* parent)
    : QWidget(parent), sectioned_(sectioned), layout_(new QVBoxLayout(this)), rowsView_(new ActivityRowsView(viewport)) {
  layout_->setSpacing(8);
  if (sectioned_) {
    layout_->setContentsMargins(28, 16, 28, 16);
  } else {
    layout_->setContentsMargins(28, 8, 28, 0);
  }
  // Hidden while empty, so a waiting row sits one spacing below the header.
  rowsView_->hide();
  layout_->addWidget(rowsView_);
}

// Runs once per view, from the first sectioned setGroup, so later changes to the slots do not
// reach the header. A reviewer with no slot in `made` is shown by its raw id and gets no avatar; a
// group without a reviewer gets an empty identity part, but still a header for the state to sit
// in.
void ActivityGroupView::buildHeader(const ReviewActivityGroup& group, const std::vector<ReviewerSlot>& made) {
  header_ = new QHBoxLayout;
  header_->setSpacing(12);
  identityPart_ = new QWidget;
  auto* identity = new QHBoxLayout(identityPart_);
  identity->setContentsMargins(0, 0, 0, 0);
  identity->setSpacing(12);
  if (group.reviewer) {
    const ReviewerSlot* slot = nullptr;
    for (const auto& candidate : made) {
      if (candidate.reviewer.id().rawValue == group.reviewer->rawValue) {
        slot = &candidate;
        break;
      }
    }
    if (slot) {
      avatar_ = new BrandAvatar(slot->tint, slot->glyph, BrandAvatar::Size::l());
      identity->addWidget(avatar_);
      auto* names = new QVBoxLayout;
      names->setSpacing(3);
      auto* top = new QHBoxLayout;
      top->setSpacing(6);
      top->addWidget(new RunLabel(qs(slot->makerName), Typography::size13().withWeight(FontWeight::semibold),
                                  tokens().textPrimary));
      if (const auto tag = shownGatewayTag(*slot)) top->addWidget(new GatewayTag(qs(*tag)));
      top->addStretch(1);
      names->addLayout(top);
      names->addWidget(new RunLabel(qs(slot->modelSlug), Typography::code(11), tokens().textTertiary));
      identity->addLayout(names);
    } else {
      identity->addWidget(new RunLabel(qs(group.reviewer->rawValue), Typography::size13().withWeight(FontWeight::semibold),
                                       tokens().textPrimary));
    }
  }
  // Must come after identity->addLayout(names): widgets in a nested layout get identityPart_ as
  // parent only once that layout is attached, and findChildren would miss them before.
  for (auto* label : identityPart_->findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header_->addWidget(identityPart_);
  header_->addStretch(1);
  header_->addSpacing(8);
  layout_->insertLayout(0, header_);
  headerBuilt_ = true;
}

void ActivityGroupView::setState(ReviewActivityPhase phase, const std::string& summary) {
  // An unchanged state keeps its widgets, so a running spinner is not replaced by a new one on
  // every update.
  if (shownState_ && shownState_->first == phase && shownState_->second == summary) return;
  shownState_ = std::pair(phase, summary);
  stateText_ = qs(groupStateText(phase, summary));
  if (statePart_) {
    header_->removeWidget(statePart_);
    delete statePart_;
  }
  statePart_ = new QWidget;
  auto* state = new QHBoxLayout(statePart_);
  state->setContentsMargins(0, 0, 0, 0);
  state->setSpacing(6);
  switch (phase) {
    case ReviewActivityPhase::finished:
      state->addWidget(new RunSymbol("checkmark.circle", 12, tokens().success, FontWeight::semibold));
      state->addWidget(new RunLabel(stateText_, Typography::code(12), tokens().textTertiary));
      break;
    case ReviewActivityPhase::queued:
      state->addWidget(new RunLabel(stateText_, Typography::code(12), tokens().textTertiary));
      break;
    case ReviewActivityPhase::running:
      state->addWidget(new LiveSpinner);
      state->addWidget(new RunLabel(stateText_, Typography::code(12).withWeight(FontWeight::medium), tokens().runningIndicator));
      break;
  }
  // Appended after the stretch, so the state stands at the trailing edge.
  header_->addWidget(statePart_);
}

void ActivityGroupView::setGroup(const ReviewActivityGroup& group, ReviewActivityPhase phase,
                                 const std::vector<ReviewerSlot>& made, bool showRawThoughts, const std::string& summary,
                                 const std::vector<std::size_t>& changed) {
  identity_ = group.identity();
  const bool wasActive = isActive();
  // The new phase must be stored before the rows are set, as isActive() below reads it; the old
  // answer was taken just above for the repaint check.
  phase_ = phase;
  if (sectioned_) {
    if (!headerBuilt_) buildHeader(group, made);
    setState(phase, summary);
    const bool waiting = group.nodes.empty();
    if (waiting && !waiting_) {
      waiting_ = new WaitingRow;
      layout_->addWidget(waiting_);
    } else if (!waiting && waiting_) {
      delete waiting_;
      waiting_ = nullptr;
    }
  }
  rowsView_->setNodes(group.nodes, changed, isActive(), showRawThoughts);
  rowsView_->setVisible(!group.nodes.empty());
  // paintEvent depends on the phase only through isActive(), so a change from queued to finished
  // needs no repaint of the section.
  if (wasActive != isActive()) update();
}

const std::vector<ActivityNodeRow*>& ActivityGroupView::rows() const noexcept { return rowsView_->builtRows(); }

QString ActivityGroupView::identityText() const {
  QStringList parts;
  if (identityPart_) {
    for (const QObject* child : identityPart_->findChildren<QWidget*>()) {
      if (const auto* label = qobject_cast<const QLabel*>(child)) parts << label->text();
      if (const auto* tag = dynamic_cast<const GatewayTag*>(child)) parts << tag->text();
    }
  }
  return parts.join(QStringLiteral(" | "));
}

QString ActivityGroupView::stateText() const { return stateText_; }

bool ActivityGroupView::showsWaitingRow() const { return waiting_ != nullptr; }

void ActivityGroupView::paintEvent(QPaintEvent*) {
  if (!sectioned_ || !isActive()) return;
  const Appearance appearance = AppearanceSource::shared().appearance();
  QPainter painter(this);
  painter.fillRect(rect(), toQColor(tokens().runningIndicator.withOpacity(0.08), appearance));
  painter.fillRect(QRect(0, 0, 3, height()), toQColor(tokens().runningIndicator, appearance));
  if (avatar_) {
    // The ring lies 3 points outside the avatar, on this section's own surface.
    const QRectF disc(avatar_->mapTo(this, QPoint(0, 0)), avatar_->size());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen ring(toQColor(tokens().runningIndicator, appearance), 2);
    ring.setCapStyle(Qt::FlatCap);
    ring.setJoinStyle(Qt::MiterJoin);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // The 2-point line is centred 3 points out, so it covers 2 to 4 points from the disc and
    // leaves a 2-point gap. It is drawn here because a child's painting is cut to its own
    // rectangle, and the avatar touches the leading edge of identityPart_.
    painter.drawEllipse(disc.adjusted(-3, -3, 3, 3));
  }
}

}  // namespace quorvex
