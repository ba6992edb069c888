#include "ReviewRunPresentation/ActivityNodeRow.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "ReviewRunPresentation/LiveIndicators.h"
#include "ReviewRunPresentation/ReasoningProse.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "ReviewRunPresentation/ToolActivityLabels.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvex {

namespace {

constexpr int columnWidth = 28;
constexpr int markerSide = 24;
constexpr int readableWidth = 840;
constexpr std::chrono::milliseconds liveRefresh{350};

const Palette& tokens() { return Palette::standard(); }

QString trimmedText(const std::string& text) { return qs(text).trimmed(); }

// A box behind a tool's full path: `surfaceMuted` at 0.6 on a rounded rectangle of radius 6.
class PathBox : public QWidget {
 public:
  explicit PathBox(const QString& path, QWidget* parent = nullptr) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(new ElidedText(path, Typography::code(12), tokens().textTertiary, Qt::ElideMiddle));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(box, toQColor(tokens().surfaceMuted.withOpacity(0.6), AppearanceSource::shared().appearance()));
  }
};

QWidget* toolStatus(const AgentToolActivity& activity) {
  if (!activity.status) return nullptr;
  switch (*activity.status) {
    case AgentToolStatus::pending:
    case AgentToolStatus::inProgress: {
      auto* box = new QWidget;
      auto* layout = new QHBoxLayout(box);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(6);
      layout->addWidget(new LiveSpinner);
      layout->addWidget(new RunLabel(QStringLiteral("running"), Typography::code(11).withWeight(FontWeight::medium),
                                     tokens().runningIndicator));
      return box;
    }
    case AgentToolStatus::completed:
      return new RunSymbol("checkmark", 11, tokens().success, FontWeight::semibold);
    case AgentToolStatus::failed:
      return new RunSymbol("exclamationmark.triangle.fill", 11, tokens().danger, FontWeight::semibold);
  }
  return nullptr;
}

void collectText(const QWidget* widget, QStringList& out) {
  for (const QObject* child : widget->children()) {
    const auto* w = qobject_cast<const QWidget*>(child);
    if (!w || w->isHidden()) continue;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      out << label->text();
    } else if (const auto* elided = dynamic_cast<const ElidedText*>(w)) {
      out << elided->text();
    } else if (const auto* symbol = dynamic_cast<const RunSymbol*>(w)) {
      out << "(" + qs(symbol->name()) + ")";
    } else if (const auto* live = dynamic_cast<const LiveReasoningProse*>(w)) {
      out << live->latestText();
      continue;
    } else if (const auto* prose = dynamic_cast<const ReasoningProse*>(w)) {
      out << prose->text();
      continue;
    } else if (dynamic_cast<const LiveSpinner*>(w)) {
      out << "(spinner)";
    }
    collectText(w, out);
  }
}

}  // namespace

ActivityNodeMarker::ActivityNodeMarker(QWidget* parent) : QWidget(parent) {
  setFixedSize(columnWidth, markerSide);
}

void ActivityNodeMarker::setInput(const ActivityNodeRowInput& input) {
  input_ = input;
  const bool live = input.isLive();
  tinted_ = input.node.kind == ReviewActivityNode::Kind::tool && live;
  std::optional<LivePulse::Shape> pulse;
  if (input.node.kind == ReviewActivityNode::Kind::tool && live) pulse = LivePulse::Shape::roundedSquare;
  if (input.node.kind == ReviewActivityNode::Kind::reasoning && live && !input.showRawThoughts) pulse = LivePulse::Shape::circle;
  if (pulse_ && (!pulse || pulse_->shape() != *pulse)) {
    delete pulse_;
    pulse_ = nullptr;
  }
  if (pulse && !pulse_) {
    pulse_ = new LivePulse(*pulse, 6, this);
    pulse_->setGeometry((columnWidth - markerSide) / 2, 0, markerSide, markerSide);
    pulse_->show();
  }
  update();
}

bool ActivityNodeMarker::isPulsing() const { return pulse_ != nullptr; }

std::string ActivityNodeMarker::symbolName() const {
  switch (input_.node.kind) {
    case ReviewActivityNode::Kind::status:
      return "arrow.right";
    case ReviewActivityNode::Kind::reasoning:
      return "sparkle";
    case ReviewActivityNode::Kind::tool:
      return std::string(toolSymbolName(input_.node.activity.kind));
    case ReviewActivityNode::Kind::plan:
      return "checklist";
  }
  return "arrow.right";
}

void ActivityNodeMarker::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const Palette& p = tokens();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape((columnWidth - markerSide) / 2.0, 0, markerSide, markerSide);
  QPainterPath path;
  DynamicColor fill = p.surfaceMuted;
  DynamicColor ink = p.textSecondary;
  FontWeight weight = FontWeight::medium;
  switch (input_.node.kind) {
    case ReviewActivityNode::Kind::status:
      path.addEllipse(shape);
      fill = p.runningIndicator.withOpacity(0.12);
      ink = p.runningIndicator;
      weight = FontWeight::semibold;
      break;
    case ReviewActivityNode::Kind::reasoning:
      path.addEllipse(shape);
      fill = p.runningIndicator.withOpacity(0.16);
      ink = p.runningIndicator;
      weight = FontWeight::semibold;
      break;
    case ReviewActivityNode::Kind::tool:
      path.addRoundedRect(shape, 6, 6);
      fill = tinted_ ? p.runningIndicator.withOpacity(0.16) : p.surfaceMuted;
      ink = tinted_ ? p.runningIndicator : p.textSecondary;
      break;
    case ReviewActivityNode::Kind::plan:
      path.addRoundedRect(shape, 6, 6);
      break;
  }
  painter.fillPath(path, toQColor(fill, appearance));
  const double side = symbolSide(11);
  paintSymbol(painter, QRectF(shape.center().x() - side / 2, shape.center().y() - side / 2, side, side), symbolName(),
              toQColor(ink, appearance), weight);
}

ActivityNodeRow::ActivityNodeRow(const ActivityNodeRowInput& input, QWidget* parent)
    : QWidget(parent), input_(input), layout_(new QHBoxLayout(this)), marker_(new ActivityNodeMarker) {
  layout_->setSpacing(12);
  layout_->addWidget(marker_, 0, Qt::AlignTop);
  setGraphicsEffect(new QGraphicsOpacityEffect(this));
  setInput(input);
}

void ActivityNodeRow::setInput(const ActivityNodeRowInput& input) {
  const ActivityNodeRowInput before = input_;
  input_ = input;
  if (body_ != nullptr && before.looksLike(input)) return;
  layout_->setContentsMargins(0, 6, 0, input.isLast() ? 6 : 12);
  static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(rowOpacity());
  graphicsEffect()->setEnabled(input.isFailedTool());
  marker_->setInput(input);
  const bool sameShape = before.node.kind == input.node.kind && before.showRawThoughts == input.showRawThoughts &&
                         before.isLive() == input.isLive();
  const bool reasoningShown = input.node.kind == ReviewActivityNode::Kind::reasoning && input.showRawThoughts;
  if (body_ != nullptr && sameShape && reasoningShown) {
    // Keeps the reasoning view (and a live one's render state); only its text moves on.
    if (liveProse_) liveProse_->setText(trimmedText(input.node.text));
    if (prose_) prose_->setValue(trimmedText(input.node.text), tokens().textSecondary);
  } else if (body_ == nullptr || !sameShape || !(before.node == input.node)) {
    rebuildBody();
  }
  update();
}

void ActivityNodeRow::rebuildBody() {
  if (body_) {
    layout_->removeWidget(body_);
    delete body_;
  }
  prose_ = nullptr;
  liveProse_ = nullptr;
  body_ = new QWidget;
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 1, 0, 0);
  bodyLayout_->setSpacing(4);
  switch (input_.node.kind) {
    case ReviewActivityNode::Kind::status:
      buildStatus();
      break;
    case ReviewActivityNode::Kind::reasoning:
      buildReasoning();
      break;
    case ReviewActivityNode::Kind::plan:
      buildPlan();
      break;
    case ReviewActivityNode::Kind::tool:
      buildTool();
      break;
  }
  // Every text of the timeline can be selected.
  for (auto* label : body_->findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout_->addWidget(body_, 1);
}

void ActivityNodeRow::buildStatus() {
  auto* text = new RunLabel(qs(input_.node.text), Typography::size13().withWeight(FontWeight::medium), tokens().textSecondary);
  text->setWordWrap(true);
  text->setMaximumWidth(readableWidth);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bodyLayout_->addWidget(text);
}

void ActivityNodeRow::buildReasoning() {
  if (!input_.showRawThoughts) {
    bodyLayout_->addWidget(new RunLabel(QStringLiteral("Thinking\u2026"), Typography::size13().withWeight(FontWeight::medium),
                                        tokens().textSecondary),
                           0, Qt::AlignLeft);
    return;
  }
  const QString text = trimmedText(input_.node.text);
  QWidget* view = nullptr;
  if (input_.isLive()) {
    view = liveProse_ = new LiveReasoningProse(text, tokens().textSecondary, liveRefresh);
  } else {
    view = prose_ = new ReasoningProse(text, tokens().textSecondary);
  }
  view->setMaximumWidth(readableWidth);
  bodyLayout_->addWidget(view);
}

void ActivityNodeRow::buildPlan() {
  bodyLayout_->addWidget(new RunLabel(QStringLiteral("Plan"), Typography::size13().withWeight(FontWeight::semibold),
                                      tokens().textPrimary));
  for (const auto& step : input_.node.steps) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    std::string symbol = "circle";
    DynamicColor ink = tokens().textTertiary;
    switch (step.status) {
      case AgentPlanStatus::pending:
        break;
      case AgentPlanStatus::inProgress:
        symbol = "circle.dotted";
        ink = tokens().runningIndicator;
        break;
      case AgentPlanStatus::completed:
        symbol = "checkmark.circle.fill";
        ink = tokens().success;
        break;
    }
    auto* column = new QWidget;
    column->setFixedWidth(14);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 2, 0, 0);
    columnLayout->addWidget(new RunSymbol(symbol, 11, ink), 0, Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(column, 0, Qt::AlignTop);
    auto* summary = new RunLabel(qs(step.summary), Typography::size13(), tokens().textSecondary);
    summary->setWordWrap(true);
    row->addWidget(summary, 1);
    bodyLayout_->addLayout(row);
  }
}

void ActivityNodeRow::buildTool() {
  const AgentToolActivity& activity = input_.node.activity;
  const ToolRowLabel label = toolRowLabel(activity);
  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  auto* names = new QHBoxLayout;
  names->setSpacing(6);
  auto* leading = new RunLabel(qs(label.label), Typography::size13().withWeight(FontWeight::medium), tokens().textPrimary);
  leading->setWordWrap(true);
  names->addWidget(leading, 0, Qt::AlignTop);
  if (label.detail) {
    names->addWidget(new ElidedText(qs(*label.detail), Typography::code(12), tokens().textSecondary, Qt::ElideMiddle), 0,
                     Qt::AlignTop);
  }
  names->addStretch(1);
  title->addLayout(names, 1);
  title->addSpacing(8);
  if (QWidget* status = toolStatus(activity)) title->addWidget(status, 0, Qt::AlignTop);
  bodyLayout_->addLayout(title);
  if (!activity.locations.empty() && label.detailIsPath) bodyLayout_->addWidget(new PathBox(qs(activity.locations.front().path)));
}

QString ActivityNodeRow::bodyText() const {
  QStringList parts;
  if (body_) collectText(body_, parts);
  return parts.join(QStringLiteral(" | "));
}

void ActivityNodeRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor rail = toQColor(tokens().border, AppearanceSource::shared().appearance());
  const double x = columnWidth / 2.0 - 0.75;
  if (input_.index > 0) painter.fillRect(QRectF(x, 0, 1.5, 6), rail);
  if (!input_.isLast()) painter.fillRect(QRectF(x, 30, 1.5, height() - 30), rail);
}

}  // namespace quorvex
