/*
 * Shows one file's diff under a header bar, or a placeholder when the file is binary. The owner
 * calls `update` with its inputs; these become a key that decides whether the rows on screen still
 * fit, must be rendered at once, or are rendered in the background. Every path then ends in
 * `refreshText`, which works out the selected rows and the scroll request for the items about to
 * be shown and passes them to the text view together. Clicks take the other direction, from
 * callbacks of the text view into the comments controller, whose `changed` signal leads back to
 * `refreshText`. The view never changes its own mode: the switch asks for another one through a
 * signal.
 */
#include "FeaturesDiff/SingleFileDiffView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesDiff/BinaryFilePlaceholderRow.h"
#include "FeaturesDiff/ComposerPopover.h"
#include "FeaturesDiff/DiffCommentThreadHost.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/DiffFileListRules.h"
#include "FeaturesDiff/DiffSurfaceRules.h"
#include "FeaturesDiff/VirtualizedDiffView.h"
#include "PlatformDiffText/DiffItemRenderer.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/PathText.h"
#include "PlatformQt/QtMainQueue.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr double switchPadding = 3;
constexpr double segmentSpacing = 2;
constexpr double segmentHeight = 22;
constexpr double segmentInset = 10;
constexpr double segmentIconGap = 6;
constexpr double headerInsetX = 12;
constexpr double headerInsetY = 8;
constexpr double headerSpacing = 8;

Appearance currentAppearance() { return AppearanceSource::shared().appearance(); }
QColor fileViewInk(const DynamicColor& color) { return toQColor(color, currentAppearance()); }

QFont segmentTitleFont() { return font(Typography::size12().withWeight(FontWeight::medium)); }
QFont headerPathFont() { return font(FontDescriptor{FontFamily::code, Typography::pointSize13, FontWeight::semibold}); }
QFont headerCountFont() { return font(FontDescriptor{FontFamily::code, Typography::pointSize11, FontWeight::regular}); }

struct Segment {
  DiffViewMode mode;
  std::string_view symbol;
  QString title;
};

// Array order is the order on screen from left to right. Sizing, painting and hit testing walk
// this same table, which keeps them in step.
const Segment segments[] = {{DiffViewMode::unified, "text.alignleft", QStringLiteral("Unified")},
                            {DiffViewMode::sideBySide, "rectangle.split.2x1", QStringLiteral("Split")}};

// The title is rounded up so that a fractional advance is not cut. A title 41.3 wide counts as 42,
// giving 10 + icon + 6 + 42 + 10, or 68 plus the icon's side.
double segmentWidth(const Segment& segment) {
  return segmentInset + symbolSide(Typography::pointSize10) + segmentIconGap +
         std::ceil(QFontMetricsF(segmentTitleFont()).horizontalAdvance(segment.title)) + segmentInset;
}

// The bar above the diff text: the path (cut at its start when it does not fit), the counts, a
// spacer and the mode switch; a 1-point divider along its bottom edge.
class HeaderBar : public QWidget {
 public:
  // `modeSwitch` may be null, as it is for a binary file. Otherwise the bar becomes its Qt parent,
  // so it owns the switch and places it by hand in `resizeEvent` instead of through a layout.
  HeaderBar(const DiffFile& file, DiffModeSwitch* modeSwitch, QWidget* parent) : QWidget(parent), modeSwitch_(modeSwitch) {
    setFile(file);
    if (modeSwitch_ != nullptr) modeSwitch_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  void setFile(const DiffFile& file) {
    path_ = QString::fromStdString(visiblePath(file.path));
    // `rebind` calls this again on the same bar, so the old counts and the flag are cleared before
    // new ones are added.
    counts_.clear();
    addedShown_ = false;
    if (!file.isBinary) {
      const auto counts = file.lineCounts();
      if (auto text = addedCountText(counts.added)) counts_.append(QString::fromStdString(*text));
      if (auto text = removedCountText(counts.removed)) counts_.append(QString::fromStdString(*text));
      // `paintEvent` colours entry 0 by this flag, so it must be true exactly when the added text
      // comes first. With 0 added and 4 removed lines it is false, and a removed count at index 0
      // gets the removal ink.
      addedShown_ = counts.added >= 1;
    }
    update();
  }

  [[nodiscard]] const QString& path() const noexcept { return path_; }
  [[nodiscard]] const QStringList& counts() const noexcept { return counts_; }

  [[nodiscard]] QSize sizeHint() const override {
    const double content = std::max(QFontMetricsF(headerPathFont()).height(),
                                    modeSwitch_ != nullptr ? double(modeSwitch_->sizeHint().height()) : 0.0);
    // The final 1 is the divider. With a switch 28 high and a lower font the result is 2 * 8 + 28
    // + 1 = 45.
    return QSize(400, static_cast<int>(std::ceil(2 * headerInsetY + content)) + 1);
  }
  [[nodiscard]] QSize minimumSizeHint() const override {
    // Leaves room for the switch and its insets but none for the path, which may be cut down to
    // nothing.
    return QSize(modeSwitch_ != nullptr ? modeSwitch_->sizeHint().width() + 2 * int(headerInsetX) : 0, sizeHint().height());
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (modeSwitch_ == nullptr) return;
    const QSize size = modeSwitch_->sizeHint();
    // Centres within the height above the divider: for a bar 45 high and a switch 28 high, y is
    // (45 - 1 - 28) / 2 = 8.
    modeSwitch_->setGeometry(width() - int(headerInsetX) - size.width(), (height() - 1 - size.height()) / 2,
                             size.width(), size.height());
  }

  void paintEvent(QPaintEvent*) override {
    const Palette& palette = Palette::standard();
    QPainter painter(this);
    painter.fillRect(rect(), fileViewInk(palette.surface));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), fileViewInk(palette.border));
    const QRectF line(headerInsetX, 0, width() - 2 * headerInsetX, height() - 1);
    double right = line.right();
    // Relies on the geometry set in `resizeEvent`. The text area ends one gap before the switch.
    if (modeSwitch_ != nullptr) right = modeSwitch_->geometry().left() - headerSpacing;

    const QFont countFont = headerCountFont();
    const QFontMetricsF countMetrics(countFont);
    double countsWidth = 0;
    // Each count carries the gap in front of it, so the sum is the full width to reserve after the
    // path.
    for (const auto& text : counts_) countsWidth += headerSpacing + countMetrics.horizontalAdvance(text);

    const QFont pathFont = headerPathFont();
    const QFontMetricsF pathMetrics(pathFont);
    // The counts keep their width and the path gives way. The lower bound of 0 covers a bar too
    // narrow even for the counts.
    const double pathWidth = std::max(0.0, right - line.left() - countsWidth);
    const QString shown = pathMetrics.elidedText(path_, Qt::ElideLeft, pathWidth);
    painter.setFont(pathFont);
    painter.setPen(fileViewInk(palette.textPrimary));
    painter.drawText(QRectF(line.left(), line.top(), pathWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);

    // Starts from the text as drawn, not from the space it was given, so the counts follow a short
    // path directly instead of standing at the far right.
    double x = line.left() + pathMetrics.horizontalAdvance(shown);
    painter.setFont(countFont);
    for (qsizetype i = 0; i < counts_.size(); ++i) {
      x += headerSpacing;
      const bool added = addedShown_ && i == 0;
      painter.setPen(fileViewInk(added ? palette.additionInk : palette.removalInk));
      const double w = countMetrics.horizontalAdvance(counts_[i]);
      // The extra point of width keeps rounding from clipping the last character.
      painter.drawText(QRectF(x, line.top(), w + 1, line.height()), Qt::AlignLeft | Qt::AlignVCenter, counts_[i]);
      x += w;
    }
  }

 private:
  QString path_;
  QStringList counts_;
  bool addedShown_ = false;
  DiffModeSwitch* modeSwitch_;
};

}  // namespace

// ---- DiffModeSwitch ----

DiffModeSwitch::DiffModeSwitch(DiffViewMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::ArrowCursor);
}

// Adds up widths from the left as `paintEvent` does: the first segment starts at x = 3, the second
// at 3 + first width + 2. The result is widened to whole pixels so that it covers the painted box.
// A mode missing from the table gives an empty rectangle, which contains no point.
QRect DiffModeSwitch::segmentRect(DiffViewMode mode) const {
  double x = switchPadding;
  for (const auto& segment : segments) {
    const double width = segmentWidth(segment);
    if (segment.mode == mode) return QRectF(x, switchPadding, width, segmentHeight).toAlignedRect();
    x += width + segmentSpacing;
  }
  return {};
}

QSize DiffModeSwitch::sizeHint() const {
  // One spacing is enough because two segments have one gap between them; another segment in the
  // table would need another spacing here. The height comes to 22 + 2 * 3 = 28.
  double width = 2 * switchPadding + segmentSpacing;
  for (const auto& segment : segments) width += segmentWidth(segment);
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(segmentHeight + 2 * switchPadding));
}

void DiffModeSwitch::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  const Appearance appearance = currentAppearance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-point inset puts the centre of the 1-point border on pixel centres, so it stays sharp
  // and inside the widget.
  paintCardSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                   CardSurfaceStyle{8, palette.surfaceMuted, palette.border, 1}, palette, appearance);
  double x = switchPadding;
  for (const auto& segment : segments) {
    const double width = segmentWidth(segment);
    const QRectF box(x, switchPadding, width, segmentHeight);
    const bool selected = segment.mode == mode_;
    if (selected) {
      paintCardSurface(painter, box.adjusted(0.5, 0.5, -0.5, -0.5),
                       CardSurfaceStyle{5, palette.cardBackground, palette.border, 1}, palette, appearance);
    }
    const QColor foreground = fileViewInk(selected ? palette.textPrimary : palette.textSecondary);
    const double side = symbolSide(Typography::pointSize10);
    paintSymbol(painter, QRectF(box.left() + segmentInset, box.center().y() - side / 2, side, side), segment.symbol,
                foreground, FontWeight::semibold);
    painter.setFont(segmentTitleFont());
    painter.setPen(foreground);
    const double titleLeft = box.left() + segmentInset + side + segmentIconGap;
    painter.drawText(QRectF(titleLeft, box.top(), box.right() - titleLeft, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     segment.title);
    x += width + segmentSpacing;
  }
}

// Reports the segment hit and leaves `mode_` alone, so the highlight does not move here. The
// segment already selected is reported too, while a press on the padding or the gap emits nothing.
void DiffModeSwitch::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  for (const auto& segment : segments) {
    if (segmentRect(segment.mode).contains(event->position().toPoint())) {
      emit modeClicked(segment.mode);
      return;
    }
  }
}

// ---- SingleFileDiffView ----

SingleFileDiffView::SingleFileDiffView(std::shared_ptr<const Diff> diff, const DiffFile& file, DiffViewMode mode,
                                       DiffCommentsController* comments, Appearance appearance, QWidget* parent)
    : QWidget(parent),
      diff_(std::move(diff)),
      file_(&file),
      mode_(mode),
      comments_(comments),
      runtimeKey_{Uuid::random()},
      initialScrollId_(Uuid::random()),
      presenter_(new ComposerPopoverPresenter(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!file.isBinary) {
    // Made without a parent because the header bar does not exist yet; `HeaderBar` adopts it a few
    // lines below.
    modeSwitch_ = new DiffModeSwitch(mode);
    connect(modeSwitch_, &DiffModeSwitch::modeClicked, this, &SingleFileDiffView::viewModeRequested);
  }
  header_ = new HeaderBar(file, modeSwitch_, this);
  column->addWidget(header_);
  if (file.isBinary) {
    binaryPlaceholder_ = new BinaryFilePlaceholderRow(file, this);
    column->addWidget(binaryPlaceholder_);
    column->addStretch(1);
    // A binary file leaves `diffText_` and `modeSwitch_` null from here on, which is why `update`,
    // `refreshText` and `setAppearance` test for a text view first.
    return;
  }
  diffText_ = new VirtualizedDiffView(renderMode(mode), appearance, this);
  column->addWidget(diffText_, 1);
  // A guarded pointer is captured, not a raw one, so thread hosts made after the controller is
  // gone receive null.
  QPointer<DiffCommentsController> notes = comments_;
  diffText_->commentThreadHost = [notes](const DiffCommentAttachmentPayload& payload) -> QWidget* {
    return new DiffCommentThreadHost(payload, notes.data());
  };
  diffText_->onRowClick = [this](std::int64_t index, DiffSide side, bool extend) { handleRowClick(index, side, extend); };
  diffText_->onAddComment = [this](std::int64_t index, DiffSide side, QWidget* rowView, QRect rect) {
    handleAddComment(index, side, rowView, rect);
  };
  if (comments_) {
    // Passes no new items: a change in the controller refreshes the selection over the rows
    // already shown. Changed notes reach the rows through `update` and its version numbers.
    connect(comments_, &DiffCommentsController::changed, this, [this] { refreshText(std::nullopt, scrollRequest_); });
  }
}

SingleFileDiffView::~SingleFileDiffView() {
  // The reply of a background render captures `this`, so its token is cancelled before anything is
  // torn down.
  renderCancel_.cancel();
  // An open composer closes, dropping the composition, while this view can still take the change.
  delete presenter_;
  presenter_ = nullptr;
}

// The cast holds because the constructor always stores a `HeaderBar` here. The member is a plain
// `QWidget` since that class is local to the source file.
QString SingleFileDiffView::pathText() const { return static_cast<HeaderBar*>(header_)->path(); }
QStringList SingleFileDiffView::countTexts() const { return static_cast<HeaderBar*>(header_)->counts(); }

void SingleFileDiffView::setAppearance(Appearance appearance) {
  if (diffText_ != nullptr) diffText_->setAppearance(appearance);
  // Qualified because `update(const Inputs&)` hides the repaint function of the base class.
  QWidget::update();
}

// `file` must live inside the new `diff`: releasing the old one may free the object `file_`
// pointed to, so both are replaced together. Just the header changes here. The rows stay until an
// `update` brings a different key, and a running job still holds the diff it started with.
void SingleFileDiffView::rebind(std::shared_ptr<const Diff> diff, const DiffFile& file) {
  diff_ = std::move(diff);
  file_ = &file;
  static_cast<HeaderBar*>(header_)->setFile(file);
}

void SingleFileDiffView::update(const Inputs& inputs) {
  // These three values are stored before the early return and outlive the call, because
  // `refreshText` also runs from the controller's signal and from a render's reply, when no inputs
  // are at hand.
  headLinesEmpty_ = !inputs.headLines || inputs.headLines->empty();
  suppressInitialScroll_ = inputs.suppressInitialScroll;
  scrollRequest_ = inputs.scrollRequest;
  if (diffText_ == nullptr) return;
  const RenderedItemsKey key{renderMode(mode_),          file_->id, inputs.diffContentVersion, inputs.userCommentsVersion,
                             aiCommentsSignature(inputs.aiComments), runtimeKey_};
  if (key == cacheKey_) {
    pendingKey_.reset();  // back to the rows shown: a render still running is not wanted
    refreshText(std::nullopt, scrollRequest_);
    return;
  }
  // The wanted render is already running, so no second one is started; selection and scrolling are
  // still brought up to date on the old rows.
  if (key == pendingKey_) return refreshText(std::nullopt, scrollRequest_);

  // Everything the render reads, owned by the job: the diff holding the file, the inputs' shared
  // lines, ranges and colours, and the comment inputs made here.
  auto job = [diff = diff_, file = file_, headLines = inputs.headLines, lookup = inputs.intraLineLookup,
              colours = inputs.syntaxByLine,
              commentInputs = fileCommentInputs(comments_ != nullptr, runtimeKey_, *file_, inputs.aiComments,
                                                inputs.userComments),
              mode = renderMode(mode_)] {
    // Named empty values let both branches below yield a reference, so the shared lines and
    // colours are not copied when present and nothing temporary is left dangling when absent.
    static const std::vector<std::string> noLines;
    static const HighlightedLineMap noColours;
    return DiffItemRenderer::render(*file, headLines ? *headLines : noLines, lookup.get(), colours ? *colours : noColours,
                                    commentInputs ? &*commentInputs : nullptr, mode);
  };
  if (!cacheKey_) {
    // The first rows are rendered at once, for the first frame.
    cacheKey_ = key;
    ++renderCount_;
    return refreshText(job(), scrollRequest_);
  }
  // Later renders run in the background; the rows shown stay until the newest one arrives.
  pendingKey_ = key;
  // The job runs on the pool, but the reply comes back on the main queue, where the view's members
  // may be touched. Renders share one token, so asking for a newer one does not cancel an older
  // one.
  postAndReply(BackgroundExecutor::computation(), std::move(job), QtMainQueue::shared(), renderCancel_.token(),
               [this, key](JobResult<DiffRenderedItems> result) {
                 // Drops overtaken results. If version 6 is rendering when version 7 is asked for,
                 // the reply for 6 finds 7 pending and leaves; the reply for 7 matches, whichever
                 // finishes first.
                 if (pendingKey_ != key) return;
                 pendingKey_.reset();
                 // After a failure the old rows and `cacheKey_` stay and nothing is pending, so
                 // the next `update` with this key starts the render again.
                 if (!result) return;
                 cacheKey_ = key;
                 ++renderCount_;
                 // Uses the scroll request stored last, which may be newer than the one present
                 // when the job started.
                 refreshText(std::move(result).value(), scrollRequest_);
               });
}

std::set<std::int64_t> SingleFileDiffView::currentSelectedRows() const {
  if (!comments_) return {};
  return selectedRowIndices(diffText_->items(), comments_->selection(), file_->path);
}

void SingleFileDiffView::refreshText(std::optional<DiffRenderedItems> newItems,
                                     const std::optional<DiffScrollRequest>& request) {
  if (diffText_ == nullptr) return;
  // Row indices must match the rows about to be shown, so incoming items take precedence over
  // those in the text view.
  const DiffRenderedItems& items = newItems ? *newItems : diffText_->items();
  std::set<std::int64_t> selected;
  if (comments_) selected = selectedRowIndices(items, comments_->selection(), file_->path);
  // An explicit request wins over the initial scroll. The initial scroll's id is made once per
  // view, so repeated refreshes hand over the same id and not a fresh one each time.
  const std::optional<DiffScrollRequest> handed =
      request ? request : initialScrollRequest(*file_, headLinesEmpty_, items, suppressInitialScroll_, initialScrollId_);
  // `items` may refer to `newItems`, so everything that reads it is finished before the move.
  diffText_->update(std::move(newItems), renderMode(mode_), std::move(selected), handed);
}

void SingleFileDiffView::handleRowClick(std::int64_t index, DiffSide side, bool extend) {
  if (!comments_) return;
  auto selection = selectionAfterClick(diffText_->items(), index, side, extend, comments_->selection(), file_->path);
  // No result means the click leaves the selection as it was. Nothing is repainted here; the rows
  // take the new selection at the next `refreshText`.
  if (selection) comments_->setSelection(std::move(selection));
}

void SingleFileDiffView::handleAddComment(std::int64_t index, DiffSide side, QWidget* rowView, QRect rect) {
  if (!comments_) return;
  const auto line = lineOfRow(diffText_->items(), index, side);
  // A row may have no line on the side clicked, and then no note is started.
  if (!line) return;
  // Must come before `present`, since the range description is read from the composition this call
  // starts. The check that follows covers the case where none came about.
  comments_->startCompose(file_->path, *line, side);
  if (!comments_->compose()) return;
  presenter_->present(*comments_, rowView, composerRangeDescription(*comments_->compose()), rect);
}

}  // namespace quorvex
