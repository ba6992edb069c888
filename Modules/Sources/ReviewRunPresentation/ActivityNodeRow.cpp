/*
 * Shows one node of the timeline as a marker on a rail with a body beside it, measured and painted
 * by hand rather than built from labels. setInput stores the new input, keeps, updates or rebuilds
 * the child views, and drops the cached Layout; layoutAt then measures texts, symbols and
 * rectangles for a width, and sizing, painting, child placement and selection read that one
 * result. Spinners and reasoning texts are child widgets, which placeChildren moves into their
 * rectangles. The view of a finished reasoning text is made later by ProseQueue through makeProse,
 * with a computed height holding its place.
 */
#include "ReviewRunPresentation/ActivityNodeRow.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "PlatformFoundation/PathText.h"
#include "ReviewRunPresentation/LiveIndicators.h"
#include "ReviewRunPresentation/ReasoningProse.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "ReviewRunPresentation/ToolActivityLabels.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <deque>

namespace quorvex {

namespace {

constexpr int columnWidth = 28;
constexpr int markerSide = 24;
constexpr int readableWidth = 840;
constexpr std::chrono::milliseconds liveRefresh{350};

const Palette& nodeTokens() { return Palette::standard(); }

QString trimmedText(const std::string& text) { return qs(text).trimmed(); }

// How long one turn of the event loop may spend making the views of finished reasoning texts.
constexpr qint64 proseBudgetNs = 4'000'000;

}  // namespace

// The rows waiting for the view of their finished reasoning text, made a few milliseconds' worth per
// turn of the event loop, oldest first.
class ActivityNodeRow::ProseQueue : public QObject {
 public:
  // The queue is a child of the application object and dies with it; the QPointer then reads null,
  // so a later application gets a new queue.
  static ProseQueue& shared() {
    static QPointer<ProseQueue> queue;
    if (!queue) queue = new ProseQueue(QCoreApplication::instance());
    return *queue;
  }

  // Posts at most one turn at a time: rows added while one is pending just join the deque. A row
  // can be queued twice when its body is rebuilt before its turn; makeProse ignores the second
  // call.
  void add(ActivityNodeRow* row) {
    rows_.emplace_back(row);
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
  }

 private:
  using QObject::QObject;

  void run() {
    // Cleared first, so a row added while makeProse runs can post the next turn itself; the check
    // after the loop then does not post a second one.
    pending_ = false;
    QElapsedTimer clock;
    clock.start();
    while (!rows_.empty() && clock.nsecsElapsed() < proseBudgetNs) {
      QPointer<ActivityNodeRow> row = rows_.front();
      rows_.pop_front();
      if (row) row->makeProse();
    }
    if (!rows_.empty() && !pending_) {
      pending_ = true;
      QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
    }
  }

  std::deque<QPointer<ActivityNodeRow>> rows_;
  bool pending_ = false;
};

ActivityNodeMarker::ActivityNodeMarker(QWidget* parent) : QWidget(parent) {
  setFixedSize(columnWidth, markerSide);
}

// A live tool pulses as a rounded square and live reasoning as a circle, unless its raw text is
// shown; other markers stand still. The pulse is kept when its shape stays the same, so it does
// not start over with each new input.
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
  const Palette& p = nodeTokens();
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

// Everything measured for one row width, in row coordinates. A selection names its text by index
// in `texts`, so it is only meaningful for the input that was measured.
struct ActivityNodeRow::Layout {
  // A text laid out in lines (selectable), or one line cut to its rectangle (`elided`).
  struct Text {
    QString text;
    QFont font;
    DynamicColor ink;
    std::shared_ptr<QTextLayout> lines;
    QPointF origin;
    bool elided = false;
    QString shown;
    QRectF rect;
  };
  struct Symbol {
    std::string name;
    double pointSize;
    DynamicColor ink;
    FontWeight weight;
    QRectF rect;
  };

  int width = -1;
  int height = 0;
  std::vector<Text> texts;
  std::vector<Symbol> symbols;
  std::optional<QRectF> pathBox;
  QRect spinner;
  QRect prose;
};

namespace {

constexpr int bodyLeft = columnWidth + 12;
constexpr int rowTop = 6;
constexpr double titleGap = 6;

QFont fontOf(const FontDescriptor& descriptor) { return quorvex::font(descriptor); }

// Lays the text out in lines of `width` (wrapping at word boundaries when `wraps`) at `origin`; returns
// its height, as a label's.
double addLines(ActivityNodeRow::Layout& layout, QString text, const QFont& font, DynamicColor ink, QPointF origin,
                double width, bool wraps = true) {
  auto lines = std::make_shared<QTextLayout>(text, font);
  QTextOption option;
  option.setWrapMode(wraps ? QTextOption::WordWrap : QTextOption::NoWrap);
  lines->setTextOption(option);
  lines->setCacheEnabled(true);
  lines->beginLayout();
  double y = 0;
  for (QTextLine line = lines->createLine(); line.isValid(); line = lines->createLine()) {
    // A narrow row can make the width zero or negative, as in a plan step with bodyWidth - 20; one
    // point is the least a line gets. Unwrapped text still ends up on one line, running past the
    // width.
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  lines->endLayout();
  layout.texts.push_back({std::move(text), font, ink, std::move(lines), origin, false, {}, {}});
  return std::ceil(y);
}

// Cuts in the middle, so a path keeps its beginning and its end. No QTextLayout is made, which is
// why textPositionAt passes these pieces over and they cannot be selected.
void addElided(ActivityNodeRow::Layout& layout, const QString& text, const QFont& font, DynamicColor ink, QRectF rect) {
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, std::floor(rect.width()));
  layout.texts.push_back({text, font, ink, nullptr, rect.topLeft(), true, shown, rect});
}

// A text alone in the body is a label as tall as the body: shorter than the marker, it sits centred
// beside it.
void centreAlone(ActivityNodeRow::Layout& layout, double height) {
  // Bodies start 1 below the marker's top, so 23 points remain beside it. A text 16 high moves
  // down by floor(7 / 2) = 3. Call it straight after addLines, as it shifts the last text added.
  const double room = markerSide - 1;
  if (height < room) layout.texts.back().origin.ry() += std::floor((room - height) / 2);
}

double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

}  // namespace

ActivityNodeRow::ActivityNodeRow(const ActivityNodeRowInput& input, QWidget* parent)
    : QWidget(parent), input_(input), marker_(new ActivityNodeMarker(this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Lets a click give the row keyboard focus, which the copy shortcut in keyPressEvent needs.
  setFocusPolicy(Qt::ClickFocus);
  marker_->move(0, rowTop);
  // input_ already equals `input` here, so it is built_, still false, that makes this first call
  // build the body.
  setInput(input);
}

ActivityNodeRow::~ActivityNodeRow() = default;

// Does the least work the change allows. An input that looks the same is only stored; a shown
// reasoning text that stays live, or stays finished, just has its text replaced; other changes to
// the node rebuild the body. Whatever gets past the first check is measured again, even when the
// child views are left alone, since becoming the last row, for one, changes the height.
void ActivityNodeRow::setInput(const ActivityNodeRowInput& input) {
  const ActivityNodeRowInput before = input_;
  input_ = input;
  if (built_ && before.looksLike(input)) return;
  if (input.isFailedTool() && !graphicsEffect()) {
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(rowOpacity());
    setGraphicsEffect(effect);
  } else if (!input.isFailedTool() && graphicsEffect()) {
    setGraphicsEffect(nullptr);
  }
  marker_->setInput(input);
  const bool sameShape = before.node.kind == input.node.kind && before.showRawThoughts == input.showRawThoughts &&
                         before.isLive() == input.isLive();
  const bool reasoningShown = input.node.kind == ReviewActivityNode::Kind::reasoning && input.showRawThoughts;
  if (built_ && sameShape && reasoningShown) {
    // Keeps the reasoning view (and a live one's render state); only its text moves on.
    if (liveProse_) liveProse_->setText(trimmedText(input.node.text));
    if (prose_) prose_->setValue(trimmedText(input.node.text), nodeTokens().textSecondary);
    // While the view is still pending, makeProse will read the new text from input_; only the kept
    // height is out of date.
    pendingProseHeight_.reset();
  } else if (!built_ || !sameShape || !(before.node == input.node)) {
    rebuildBody();
  }
  // The piece index and offsets refer to the old texts, so the selection goes with them.
  selectedPiece_.reset();
  // Must precede placeChildren, which would otherwise place the children by the old layout.
  layout_.reset();
  updateGeometry();
  placeChildren();
  update();
}

void ActivityNodeRow::rebuildBody() {
  built_ = true;
  delete spinner_;
  delete prose_;
  delete liveProse_;
  spinner_ = nullptr;
  prose_ = nullptr;
  liveProse_ = nullptr;
  prosePending_ = false;
  pendingProseHeight_.reset();
  const auto& activity = input_.node.activity;
  if (input_.node.kind == ReviewActivityNode::Kind::tool && activity.status &&
      (*activity.status == AgentToolStatus::pending || *activity.status == AgentToolStatus::inProgress)) {
    spinner_ = new LiveSpinner(this);
    spinner_->show();
  }
  if (input_.node.kind == ReviewActivityNode::Kind::reasoning && input_.showRawThoughts) {
    if (input_.isLive()) {
      liveProse_ = new LiveReasoningProse(trimmedText(input_.node.text), nodeTokens().textSecondary, liveRefresh, this);
      liveProse_->show();
    } else {
      // A finished text's view is costly to make: it comes in a later turn, its place kept meanwhile.
      prosePending_ = true;
      ProseQueue::shared().add(this);
    }
  }
}

// Called from the queue, perhaps long after the request: when the row was rebuilt meanwhile for
// content that needs no such view, the flag is off and nothing happens. Otherwise it uses the text
// input_ holds now, not the one it was queued with.
void ActivityNodeRow::makeProse() {
  if (!prosePending_) return;
  prosePending_ = false;
  pendingProseHeight_.reset();
  prose_ = new ReasoningProse(trimmedText(input_.node.text), nodeTokens().textSecondary, this);
  prose_->show();
  layout_.reset();
  placeChildren();
  update();
  // Checked like a text that changed its height (the column compares the row with its measure).
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

// A shown view is asked for its height, a pending one is computed from the text and remembered for
// the last width, and any other row gives 0. That 0 equals the height of an empty `prose`
// rectangle, so layoutAt's comparison holds for rows without reasoning and their cached layout is
// used.
int ActivityNodeRow::proseHeight(int width) const {
  const QWidget* view = liveProse_ ? static_cast<const QWidget*>(liveProse_) : prose_;
  const int w = proseWidth(width);
  if (!view && prosePending_) {
    // The height the view will take, from the text's document alone.
    if (!pendingProseHeight_ || pendingProseHeight_->first != w) {
      pendingProseHeight_ = std::pair(w, reasoningProseHeight(trimmedText(input_.node.text), nodeTokens().textSecondary, w));
    }
    return pendingProseHeight_->second;
  }
  if (!view) return 0;
  return view->hasHeightForWidth() ? view->heightForWidth(w) : view->sizeHint().height();
}

// Measures the row for one width and caches a single result, so asking for another width replaces
// it: sizeHint's 480 drops the layout of a row shown at 600, and the next paint measures again. A
// reference from here is valid only until the next such call or a reset; do not hold it across
// one.
const ActivityNodeRow::Layout& ActivityNodeRow::layoutAt(int width) const {
  // A shown reasoning text lays itself out; its height is asked again every time.
  if (layout_ && layout_->width == width && layout_->prose.height() == proseHeight(width)) return *layout_;
  layout_ = std::make_unique<Layout>();
  Layout& l = *layout_;
  l.width = width;
  const Palette& p = nodeTokens();
  const double left = bodyLeft;
  const double top = rowTop + 1;
  const double bodyWidth = std::max(0, width - bodyLeft);
  // A row 1000 wide has a body of 960, but its running text stops at 840.
  const double readable = std::min<double>(readableWidth, bodyWidth);
  double bodyHeight = 0;
  switch (input_.node.kind) {
    case ReviewActivityNode::Kind::status:
      bodyHeight = addLines(l, qs(input_.node.text), fontOf(Typography::size13().withWeight(FontWeight::medium)),
                            p.textSecondary, {left, top}, readable);
      centreAlone(l, bodyHeight);
      break;
    case ReviewActivityNode::Kind::reasoning:
      if (!input_.showRawThoughts) {
        bodyHeight = addLines(l, QStringLiteral("Thinking\u2026"), fontOf(Typography::size13().withWeight(FontWeight::medium)),
                              p.textSecondary, {left, top}, bodyWidth, false);
        centreAlone(l, bodyHeight);
      } else {
        const int h = proseHeight(width);
        // Only the place is kept here; the text is painted by the child view that placeChildren
        // puts in it. Its height must be the one proseHeight gave, as the cache check above
        // compares the two.
        l.prose = QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(readable), h);
        bodyHeight = h;
      }
      break;
    case ReviewActivityNode::Kind::plan: {
      double y = top + addLines(l, QStringLiteral("Plan"), fontOf(Typography::size13().withWeight(FontWeight::semibold)),
                                p.textPrimary, {left, top}, bodyWidth, false);
      const double side = std::ceil(symbolSide(11));
      for (const auto& step : input_.node.steps) {
        std::string symbol = "circle";
        DynamicColor ink = p.textTertiary;
        if (step.status == AgentPlanStatus::inProgress) {
          symbol = "circle.dotted";
          ink = p.runningIndicator;
        } else if (step.status == AgentPlanStatus::completed) {
          symbol = "checkmark.circle.fill";
          ink = p.success;
        }
        y += 4;
        l.symbols.push_back({symbol, 11, ink, FontWeight::regular, QRectF(left + (14 - side) / 2, y + 2, side, side)});
        const double summary = addLines(l, qs(step.summary), fontOf(Typography::size13()), p.textSecondary, {left + 20, y},
                                        bodyWidth - 20);
        // A step is as tall as the taller of its symbol, set 2 down, and its wrapped summary. With
        // a symbol of 14 and a summary of 32, y moves on by 32, plus the 4 added before the next
        // step.
        y += std::max(2 + side, summary);
      }
      bodyHeight = y - top;
      break;
    }
    case ReviewActivityNode::Kind::tool: {
      const AgentToolActivity& activity = input_.node.activity;
      const ToolRowLabel label = toolRowLabel(activity);
      const QFont labelFont = fontOf(Typography::size13().withWeight(FontWeight::medium));
      const QFont detailFont = fontOf(Typography::code(12));
      const QFont runningFont = fontOf(Typography::code(11).withWeight(FontWeight::medium));
      // The status at the trailing edge, 8 + an 8-point spacer + 8 away from the names.
      double statusWidth = 0;
      double statusHeight = 0;
      const double side = std::ceil(symbolSide(11));
      if (activity.status) {
        if (*activity.status == AgentToolStatus::completed || *activity.status == AgentToolStatus::failed) {
          statusWidth = statusHeight = side;
        } else {
          // A 13-point spinner, a gap of 6 and the word itself; the drawing below relies on the
          // same 19 points before the word.
          statusWidth = 13 + 6 + std::ceil(QFontMetricsF(runningFont).horizontalAdvance(QStringLiteral("running")));
          statusHeight = std::max(13.0, lineHeight(runningFont));
        }
      }
      // In a body 560 wide, a status 14 wide leaves 560 - 24 - 14 = 522 for label, gap and detail;
      // without a status there are 544.
      const double namesWidth = bodyWidth - (activity.status ? 24 : 16) - statusWidth;
      const QString detail = label.detail ? qs(*label.detail) : QString();
      const double detailNatural = label.detail ? std::ceil(QFontMetricsF(detailFont).horizontalAdvance(detail)) + 1 : 0;
      const double detailLeast =
          std::min(detailNatural, std::ceil(QFontMetricsF(detailFont).horizontalAdvance(QStringLiteral("M\u2026M"))));
      const double labelNatural = std::ceil(QFontMetricsF(labelFont).horizontalAdvance(qs(label.label)));
      const double gap = label.detail ? titleGap : 0;
      double detailWidth = detailNatural;
      double labelWidth = labelNatural;
      // The detail gives way first, then the label wraps. With 300 for the names, a gap of 6, a
      // label of 200 and a detail of 150, the detail gets 94 and the label keeps 200. With a label
      // of 290 and a least detail of 30, the detail gets 30 and the label wraps within 264.
      if (labelNatural + gap + detailNatural > namesWidth) {
        detailWidth = std::max(detailLeast, namesWidth - gap - labelNatural);
        labelWidth = std::max(1.0, namesWidth - gap - detailWidth);
      }
      double titleHeight = addLines(l, qs(label.label), labelFont, p.textPrimary, {left, top}, labelWidth);
      if (label.detail) {
        const double h = lineHeight(detailFont);
        addElided(l, detail, detailFont, p.textSecondary, QRectF(left + labelWidth + gap, top, detailWidth, h));
        titleHeight = std::max(titleHeight, h);
      }
      if (activity.status) {
        const double x = left + bodyWidth - statusWidth;
        switch (*activity.status) {
          case AgentToolStatus::completed:
            l.symbols.push_back({"checkmark", 11, p.success, FontWeight::semibold, QRectF(x, top, side, side)});
            break;
          case AgentToolStatus::failed:
            l.symbols.push_back(
                {"exclamationmark.triangle.fill", 11, p.danger, FontWeight::semibold, QRectF(x, top, side, side)});
            break;
          case AgentToolStatus::pending:
          case AgentToolStatus::inProgress: {
            l.spinner = QRect(static_cast<int>(x), static_cast<int>(top + std::floor((statusHeight - 13) / 2)), 13, 13);
            const double h = lineHeight(runningFont);
            addLines(l, QStringLiteral("running"), runningFont, p.runningIndicator,
                     {x + 19, top + std::floor((statusHeight - h) / 2)}, statusWidth - 19, false);
            break;
          }
        }
        titleHeight = std::max(titleHeight, statusHeight);
      }
      bodyHeight = titleHeight;
      if (!activity.locations.empty() && label.detailIsPath) {
        const double h = lineHeight(detailFont);
        const QRectF box(left, top + titleHeight + 4, bodyWidth, h + 12);
        l.pathBox = box;
        addElided(l, qs(visiblePath(activity.locations.front().path)), fontOf(Typography::code(12)), p.textTertiary,
                  box.adjusted(8, 6, -8, -6));
        bodyHeight += 4 + box.height();
      }
      break;
    }
  }
  l.height = heightAround(static_cast<int>(std::ceil(bodyHeight)), input_.isLast());
  return l;
}

// The 1 is the offset of the body below the marker's top, and the marker sets the least height. A
// body 16 high gives 6 + 24 + 12 = 42, or 36 in the last row; a body 40 high gives 6 + 41 + 12 =
// 59.
int ActivityNodeRow::heightAround(int bodyHeight, bool isLast) {
  return rowTop + std::max(markerSide, 1 + bodyHeight) + (isLast ? 6 : 12);
}

// Must agree with `readable` in layoutAt, or the height would be computed for a width the view
// does not get. A row 600 wide gives 560, one 1000 wide gives 840.
int ActivityNodeRow::proseWidth(int rowWidth) { return std::min(readableWidth, std::max(0, rowWidth - bodyLeft)); }

int ActivityNodeRow::heightForWidth(int width) const { return layoutAt(width).height; }

QSize ActivityNodeRow::sizeHint() const {
  constexpr int preferredWidth = 480;
  return {preferredWidth, heightForWidth(preferredWidth)};
}

QSize ActivityNodeRow::minimumSizeHint() const { return {bodyLeft + 40, markerSide + 12}; }

// Has to run after each change of width or reset of the layout, because the child widgets are in
// no QLayout that would move them.
void ActivityNodeRow::placeChildren() {
  const Layout& l = layoutAt(width());
  if (spinner_) spinner_->setGeometry(l.spinner);
  if (QWidget* view = liveProse_ ? static_cast<QWidget*>(liveProse_) : prose_) view->setGeometry(l.prose);
}

bool ActivityNodeRow::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    // A shown reasoning text changed its height.
    layout_.reset();
    updateGeometry();
    placeChildren();
    update();
  }
  return QWidget::event(event);
}

void ActivityNodeRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

// Gives the row's content as one line, such as "Plan | (circle) | Read the code". It repeats the
// choices layoutAt makes, so a change to what a row shows belongs in both. Cut texts appear in
// full here.
QString ActivityNodeRow::bodyText() const {
  QStringList parts;
  const auto symbol = [](std::string_view name) { return "(" + QString::fromUtf8(name.data(), static_cast<int>(name.size())) + ")"; };
  switch (input_.node.kind) {
    case ReviewActivityNode::Kind::status:
      parts << qs(input_.node.text);
      break;
    case ReviewActivityNode::Kind::reasoning:
      if (!input_.showRawThoughts) {
        parts << QStringLiteral("Thinking\u2026");
      } else if (liveProse_) {
        parts << liveProse_->latestText();
      } else if (prose_) {
        parts << prose_->text();
      } else if (prosePending_) {
        parts << trimmedText(input_.node.text);
      }
      break;
    case ReviewActivityNode::Kind::plan:
      parts << QStringLiteral("Plan");
      for (const auto& step : input_.node.steps) {
        parts << symbol(step.status == AgentPlanStatus::completed    ? "checkmark.circle.fill"
                        : step.status == AgentPlanStatus::inProgress ? "circle.dotted"
                                                                     : "circle")
              << qs(step.summary);
      }
      break;
    case ReviewActivityNode::Kind::tool: {
      const AgentToolActivity& activity = input_.node.activity;
      const ToolRowLabel label = toolRowLabel(activity);
      parts << qs(label.label);
      if (label.detail) parts << qs(*label.detail);
      if (activity.status) {
        switch (*activity.status) {
          case AgentToolStatus::pending:
          case AgentToolStatus::inProgress:
            parts << QStringLiteral("(spinner)") << QStringLiteral("running");
            break;
          case AgentToolStatus::completed:
            parts << symbol("checkmark");
            break;
          case AgentToolStatus::failed:
            parts << symbol("exclamationmark.triangle.fill");
            break;
        }
      }
      if (!activity.locations.empty() && label.detailIsPath) parts << qs(visiblePath(activity.locations.front().path));
      break;
    }
  }
  return parts.join(QStringLiteral(" | "));
}

void ActivityNodeRow::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  QPainter painter(this);
  const QColor rail = toQColor(nodeTokens().border, appearance);
  const double x = columnWidth / 2.0 - 0.75;
  // The marker covers y from 6 to 30 and the rail fills the rest: above it unless the row is
  // first, below it unless the row is last, so that stacked rows join into one line.
  if (input_.index > 0) painter.fillRect(QRectF(x, 0, 1.5, 6), rail);
  if (!input_.isLast()) painter.fillRect(QRectF(x, 30, 1.5, height() - 30), rail);

  const Layout& l = layoutAt(width());
  // Painted before the texts, since the path is written on top of it.
  if (l.pathBox) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(*l.pathBox, 6, 6);
    painter.fillPath(box, toQColor(nodeTokens().surfaceMuted.withOpacity(0.6), appearance));
    painter.restore();
  }
  for (std::size_t i = 0; i < l.texts.size(); ++i) {
    const Layout::Text& text = l.texts[i];
    painter.setPen(toQColor(text.ink, appearance));
    if (text.elided) {
      painter.setFont(text.font);
      painter.drawText(text.rect, Qt::AlignLeft | Qt::AlignVCenter, text.shown);
      continue;
    }
    QList<QTextLayout::FormatRange> selections;
    // An empty selectedPiece_ equals no index. Dragging backwards leaves the cursor before the
    // anchor, so 9 and 4 become a start of 4 and a length of 5.
    if (selectedPiece_ == i && selectionAnchor_ != selectionCursor_) {
      QTextLayout::FormatRange range;
      range.start = std::min(selectionAnchor_, selectionCursor_);
      range.length = std::abs(selectionCursor_ - selectionAnchor_);
      range.format.setBackground(palette().brush(QPalette::Highlight));
      range.format.setForeground(palette().brush(QPalette::HighlightedText));
      selections << range;
    }
    text.lines->draw(&painter, text.origin, selections);
  }
  for (const auto& symbol : l.symbols) {
    paintSymbol(painter, symbol.rect, symbol.name, toQColor(symbol.ink, appearance), symbol.weight);
  }
}

// Gives the index of a text and a character offset in it, or nothing when the point hits no
// selectable text. The selected text also accepts points outside its bounds, so a drag that leaves
// it still moves the selection to its start, its end or the nearest place in a line.
std::optional<std::pair<std::size_t, int>> ActivityNodeRow::textPositionAt(const QPointF& point) const {
  const Layout& l = layoutAt(width());
  for (std::size_t i = 0; i < l.texts.size(); ++i) {
    const Layout::Text& text = l.texts[i];
    if (text.elided) continue;
    const QRectF bounds = text.lines->boundingRect().translated(text.origin);
    if (!bounds.contains(point) && selectedPiece_ != i) continue;
    const QPointF local = point - text.origin;
    for (int n = 0; n < text.lines->lineCount(); ++n) {
      const QTextLine line = text.lines->lineAt(n);
      const bool last = n + 1 == text.lines->lineCount();
      // Takes the first line whose bottom lies below the point; the last line also takes points
      // beneath it, which then count as the end of the text.
      if (local.y() < line.y() + line.height() || last) {
        if (local.y() < 0) return std::pair(i, 0);
        if (last && local.y() >= line.y() + line.height()) return std::pair(i, static_cast<int>(text.text.size()));
        return std::pair(i, line.xToCursor(local.x()));
      }
    }
  }
  return std::nullopt;
}

void ActivityNodeRow::mousePressEvent(QMouseEvent* event) {
  // Must come before the hit test: a text still marked as selected would claim clicks anywhere in
  // the row.
  selectedPiece_.reset();
  if (event->button() == Qt::LeftButton) {
    if (const auto hit = textPositionAt(event->position())) {
      selectedPiece_ = hit->first;
      selectionAnchor_ = selectionCursor_ = hit->second;
    }
  }
  update();
  QWidget::mousePressEvent(event);
}

void ActivityNodeRow::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !selectedPiece_) return QWidget::mouseMoveEvent(event);
  const auto hit = textPositionAt(event->position());
  // A selection stays within one text; over another one the cursor keeps its last place.
  if (hit && hit->first == *selectedPiece_) {
    selectionCursor_ = hit->second;
    update();
  }
}

void ActivityNodeRow::mouseDoubleClickEvent(QMouseEvent* event) {
  const auto hit = textPositionAt(event->position());
  if (!hit) return QWidget::mouseDoubleClickEvent(event);
  // The word under the pointer.
  const QString& text = layoutAt(width()).texts[hit->first].text;
  // Grows from the offset in both directions over letters and digits. In "run 12 tests", offset 5
  // gives 4 to 6, the "12"; an underscore or a slash ends the word, and between two spaces the
  // selection is empty.
  int start = hit->second;
  int end = hit->second;
  while (start > 0 && text[start - 1].isLetterOrNumber()) --start;
  while (end < text.size() && text[end].isLetterOrNumber()) ++end;
  selectedPiece_ = hit->first;
  selectionAnchor_ = start;
  selectionCursor_ = end;
  update();
}

// Cut from the whole text of the piece, so line breaks made by wrapping are not in it.
QString ActivityNodeRow::selectedText() const {
  if (!selectedPiece_) return QString();
  const QString& text = layoutAt(width()).texts[*selectedPiece_].text;
  return text.mid(std::min(selectionAnchor_, selectionCursor_), std::abs(selectionCursor_ - selectionAnchor_));
}

void ActivityNodeRow::copySelection() const {
  if (!selectedText().isEmpty()) QGuiApplication::clipboard()->setText(selectedText());
}

void ActivityNodeRow::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
    copySelection();
    return;
  }
  // Passed on without a selection, so a parent can still handle the key.
  QWidget::keyPressEvent(event);
}

void ActivityNodeRow::contextMenuEvent(QContextMenuEvent* event) {
  const auto hit = textPositionAt(event->pos());
  // The menu opens over selectable text or when something is selected. Because a selected text
  // accepts outside points too, a click elsewhere in the row can still offer Select All for it.
  if (!hit && selectedText().isEmpty()) return QWidget::contextMenuEvent(event);
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("Copy"), [this] { copySelection(); });
  copy->setEnabled(!selectedText().isEmpty());
  if (hit) {
    menu.addAction(QStringLiteral("Select All"), [this, piece = hit->first] {
      selectedPiece_ = piece;
      selectionAnchor_ = 0;
      selectionCursor_ = static_cast<int>(layoutAt(width()).texts[piece].text.size());
      update();
    });
  }
  menu.exec(event->globalPos());
}

}  // namespace quorvex
