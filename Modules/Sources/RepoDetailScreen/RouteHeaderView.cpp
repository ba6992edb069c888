/*
 * Builds the header's widgets once and afterwards only updates them. The controller's changed
 * signal and the message toggle both lead to refresh(), which asks RouteHeader::content for the
 * values, stops if they equal the ones on show, and otherwise pushes them into the chip, title,
 * badge, message area, meta row and button. The small widget classes paint or lay out one part
 * each and report their own sizes, so each size formula has to match its painting code. Expansion
 * of the message is the one piece of state that does not come from the controller.
 */
#include "RepoDetailScreen/RouteHeaderView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/PlainText.h"
#include "FeaturesAgentReview/AgentViewParts.h"
#include "FeaturesDiff/RepoDetailController.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace route_header {
namespace {

constexpr int columnMaximumWidth = 560;
constexpr int messageWidth = 520;
constexpr int collapsedHeight = 60;
constexpr int scrollingMaximumHeight = 240;

QFont titleFont() {
  QFont f = font(Typography::size15().withWeight(FontWeight::semibold));
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.075);
  return f;
}

QFont chipFont() {
  QFont f = font(Typography::code(12).withWeight(FontWeight::medium));
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.12);
  return f;
}

QLabel* messageLabel(QWidget* parent) {
  auto* label = makeLabel(QString(), Typography::size13(), Palette::Role::textSecondary, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

/// The short id on `surfaceMuted` with a `border` outline, after an `accent` dot.
class CommitChip : public QWidget {
 public:
  explicit CommitChip(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are looked up in paintEvent, so a repaint is enough to take on a new appearance. The
    // size does not depend on it.
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

  // The width follows the text, so the layout has to be told as well as the painter. An unchanged
  // text costs neither.
  void setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
  }
  [[nodiscard]] const QString& text() const noexcept { return text_; }

  [[nodiscard]] QSize sizeHint() const override {
    // Left inset 9, dot 7, gap 6, the text, right inset 9. Text 50.2 wide gives 81.2, rounded up
    // to 82 so the last glyph is not cut. paintEvent repeats these numbers, so change both
    // together.
    const double width = 9 + 7 + 6 + QFontMetricsF(chipFont()).horizontalAdvance(text_) + 9;
    return QSize(static_cast<int>(std::ceil(width)), 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset puts the centre of the 1-wide pen inside the widget; on the bare rect,
    // half of the outline would be clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(inkOf(Palette::Role::border), 1));
    painter.setBrush(inkOf(Palette::Role::surfaceMuted));
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(inkOf(Palette::Role::accent));
    painter.drawEllipse(QRectF(9, (height() - 7) / 2.0, 7, 7));
    painter.setFont(chipFont());
    painter.setPen(inkOf(Palette::Role::textSecondary));
    // The text starts after inset, dot and gap, 22 in all, which is also the 22 taken off the
    // width.
    painter.drawText(QRectF(9 + 7 + 6, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
};

/// A selectable label whose drawing fades out towards its bottom edge (opaque to 70 %, then to
/// transparent), as a mask: whatever is behind the header shows through.
class FadingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void setFaded(bool faded) {
    if (faded == faded_) return;
    faded_ = faded;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!faded_) {
      QLabel::paintEvent(event);
      return;
    }
    // The text into an image (a widget cannot render itself from its own paint event), then faded.
    const qreal ratio = devicePixelRatioF();
    // The image is allocated in device pixels and then tagged with the ratio, so both painters
    // below can use the widget's logical coordinates. At ratio 2, a 520 by 60 label gets a 1040 by
    // 120 image and the text stays sharp.
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
      // Each painter has its own scope because an image accepts one active painter at a time; this
      // one must end before the mask begins.
      QPainter text(&image);
      text.setFont(font());
      text.setPen(palette().color(foregroundRole()));
      text.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, this->text());
    }
    {
      QPainter mask(&image);
      // DestinationIn keeps the pixels already drawn and scales them by the alpha of what is
      // painted over them, so the gradient's black never shows. In a label 60 tall the text is
      // opaque down to 42 and gone at 60.
      mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      QLinearGradient fade(0, 0, 0, height());
      fade.setColorAt(0, Qt::black);
      fade.setColorAt(0.7, Qt::black);
      fade.setColorAt(1, Qt::transparent);
      mask.fillRect(QRectF(0, 0, width(), height()), fade);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image);
  }

 private:
  bool faded_ = false;
};

/// The commit message in one of its three layouts: whole, inside a scroll area at most 240 tall, or
/// cut to 60 tall and faded. Ideal and maximum width 520.
class CommitMessageArea : public QWidget {
 public:
  // Holds two labels with the same text: plain_ for the whole and collapsed layouts, scrolled_
  // inside the scroll area. A change of layout then only swaps which one is visible, and no widget
  // has to move between parents.
  explicit CommitMessageArea(QWidget* parent) : QWidget(parent) {
    plain_ = new FadingLabel(this);
    styleLabel(plain_, Typography::size13(), Palette::Role::textSecondary);
    plain_->setWordWrap(true);
    plain_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    plain_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar stays on so that the width left for the text is the same whether or not it
    // overflows; heightForWidth subtracts the bar's width on that basis.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    scrolled_ = messageLabel(nullptr);
    scrolled_->setAutoFillBackground(false);
    // The label was made without a parent because the scroll area takes ownership of it here.
    scroll_->setWidget(scrolled_);
    // Matches the initial value of layout_, which is whole, so the state is consistent before the
    // first display().
    scroll_->hide();
    setMaximumWidth(messageWidth);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void display(const QString& text, RouteHeader::MessageLayout layout) {
    // Repeated calls with the same values must do nothing, or a refresh caused by some other part
    // of the header would throw the reader back to the top of a scrolled message.
    if (text == text_ && layout == layout_) return;
    text_ = text;
    layout_ = layout;
    plain_->setText(text);
    scrolled_->setText(text);
    const bool scrolling = layout == RouteHeader::MessageLayout::scrolling;
    plain_->setVisible(!scrolling);
    scroll_->setVisible(scrolling);
    plain_->setFaded(layout == RouteHeader::MessageLayout::collapsed);
    // Folded, the label is as tall as its frame by design (its end faded out); else as its text.
    QSizePolicy labelPolicy = plain_->sizePolicy();
    labelPolicy.setVerticalPolicy(layout == RouteHeader::MessageLayout::collapsed ? QSizePolicy::Ignored
                                                                                  : QSizePolicy::Preferred);
    plain_->setSizePolicy(labelPolicy);
    // A new text or a fresh expansion starts at its top instead of at the offset left from
    // earlier.
    if (scrolling) scroll_->verticalScrollBar()->setValue(0);
    updateGeometry();
    // Called directly because a layout change can leave this widget's size as it was, and then no
    // resize event would come to place the children.
    place();
  }

  [[nodiscard]] RouteHeader::MessageLayout layout() const noexcept { return layout_; }
  [[nodiscard]] QScrollArea* scrollArea() const noexcept { return scroll_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  // The collapsed height ignores the width. When scrolling, the text is measured at the width left
  // beside the bar: with a bar 15 wide, 520 leaves 505, and text 300 tall is capped at 240 while
  // text 210 tall keeps 210. The cap matters because the row count that chose this layout was only
  // an estimate.
  [[nodiscard]] int heightForWidth(int width) const override {
    switch (layout_) {
      case RouteHeader::MessageLayout::whole:
        return plain_->heightForWidth(width);
      case RouteHeader::MessageLayout::collapsed:
        return collapsedHeight;
      case RouteHeader::MessageLayout::scrolling:
        return std::min(scrollingMaximumHeight,
                        scrolled_->heightForWidth(width - scroll_->verticalScrollBar()->sizeHint().width()));
    }
    return collapsedHeight;
  }
  [[nodiscard]] QSize sizeHint() const override { return QSize(messageWidth, heightForWidth(messageWidth)); }
  // The folded and scrolling layouts have fixed heights: a short window must not squeeze them.
  [[nodiscard]] QSize minimumSizeHint() const override {
    // The minimum width is 0 so a narrow window can still shrink the area sideways; the fixed
    // heights are taken at the ideal width.
    return QSize(0, layout_ == RouteHeader::MessageLayout::whole ? 0 : heightForWidth(messageWidth));
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  // Positions the visible child by hand, as this widget has no layout of its own. It runs after
  // each resize and each change made by display().
  void place() {
    if (layout_ == RouteHeader::MessageLayout::scrolling) {
      scroll_->setGeometry(0, 0, width(), height());
      return;
    }
    // Collapsed: the label is exactly the frame, its text top-aligned and cut at the bottom.
    plain_->setGeometry(0, 0, width(), layout_ == RouteHeader::MessageLayout::collapsed ? collapsedHeight : height());
  }

  QString text_;
  RouteHeader::MessageLayout layout_ = RouteHeader::MessageLayout::whole;
  FadingLabel* plain_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* scrolled_ = nullptr;
};

/// "View more" / "View less" after a chevron, in `textTertiary`, without button chrome.
class PlainToggle : public QAbstractButton {
 public:
  explicit PlainToggle(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The namespace is spelled out because inside a widget a plain font() means QWidget::font(),
    // which is what the size and paint code below want.
    setFont(quorvex::font(Typography::size11().withWeight(FontWeight::medium)));
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

  // The constructor sets no text, so this has to run before the toggle is first shown; refresh()
  // does that. The two captions differ in width, hence the geometry update.
  void setExpanded(bool expanded) {
    expanded_ = expanded;
    setText(expanded ? RouteHeaderView::tr("View less") : RouteHeaderView::tr("View more"));
    updateGeometry();
    update();
  }

  [[nodiscard]] QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    // Symbol, gap of 4, caption. paintEvent starts the caption at the same side + 4, so the two
    // must stay in step.
    const double width = symbolSide(11) + 4 + metrics.horizontalAdvance(text());
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(metrics.height(), symbolSide(11)))));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = inkOf(Palette::Role::textTertiary);
    const double side = symbolSide(11);
    paintSymbol(painter, QRectF(0, (height() - side) / 2, side, side), expanded_ ? "chevron.up" : "chevron.down", ink,
                FontWeight::semibold);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(side + 4, 0, width() - side - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  bool expanded_ = false;
};

/// The facts in a row, 8 apart, a 3 × 3 `inlineSeparator` dot between each two.
class MetaRow : public QWidget {
 public:
  explicit MetaRow(QWidget* parent) : QWidget(parent) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
  }

  // Rebuilds the whole row whenever the facts differ, which deletes the old labels at once:
  // pointers obtained from labels() do not survive a change. An equal list keeps the existing
  // widgets.
  void setPieces(const std::vector<RouteHeader::MetaPiece>& pieces) {
    if (pieces == pieces_ && built_) return;
    built_ = true;
    pieces_ = pieces;
    // takeAt hands over the item without deleting it or its widget, so both are deleted here. The
    // trailing stretch has no widget, and deleting null does nothing. The loop ends when takeAt
    // returns null for an empty layout.
    while (QLayoutItem* item = layout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    labels_.clear();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // A dot goes before every piece but the first, so three facts get two dots. With the spacing
      // of 8 on both sides, neighbouring facts end up 8 + 3 + 8 = 19 apart.
      if (i > 0) layout_->addWidget(new Dot(this), 0, Qt::AlignVCenter);
      const auto& piece = pieces[i];
      QLabel* label = nullptr;
      switch (piece.kind) {
        case RouteHeader::MetaPiece::Case::text:
          label = makeLabel(RouteHeader::displayText(piece),
                            piece.monospaced ? Typography::code(12) : Typography::size12(), Palette::Role::textTertiary,
                            this);
          break;
        case RouteHeader::MetaPiece::Case::added:
          label = makeLabel(RouteHeader::displayText(piece), Typography::code(12).withWeight(FontWeight::medium),
                            Palette::Role::success, this);
          break;
        case RouteHeader::MetaPiece::Case::removed:
          label = makeLabel(RouteHeader::displayText(piece), Typography::code(12).withWeight(FontWeight::medium),
                            Palette::Role::danger, this);
          break;
      }
      labels_.push_back(label);
      layout_->addWidget(label, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width so the facts stay together at the left.
    layout_->addStretch(1);
  }

  [[nodiscard]] const std::vector<QLabel*>& labels() const noexcept { return labels_; }

 private:
  class Dot : public QWidget {
   public:
    explicit Dot(QWidget* parent) : QWidget(parent) {
      setFixedSize(3, 3);
      AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(inkOf(Palette::Role::inlineSeparator));
      painter.drawEllipse(QRectF(0, 0, 3, 3));
    }
  };

  QHBoxLayout* layout_ = nullptr;
  std::vector<RouteHeader::MetaPiece> pieces_;
  std::vector<QLabel*> labels_;
  // Tells the first call apart from a repeat: pieces_ starts empty, so without this flag a first
  // empty list would look unchanged and be skipped.
  bool built_ = false;
};

}  // namespace route_header

using namespace route_header;

// Sets up a row of two parts: chip and text column at the left, the button at the right. The
// controller is kept by reference and read again in each refresh, so it must stay alive as long as
// this view can refresh.
RouteHeaderView::RouteHeaderView(RepoDetailController& controller, RepoRoute route, std::function<void()> onAIReview,
                                 QWidget* parent)
    : QWidget(parent), controller_(controller), route_(std::move(route)), onAIReview_(std::move(onAIReview)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(24);

  auto* left = new QHBoxLayout();
  left->setSpacing(14);
  chip_ = new CommitChip(this);
  chip_->setObjectName(QStringLiteral("commitChip"));
  left->addWidget(chip_, 0, Qt::AlignTop);

  auto* column = new QWidget(this);
  column->setMaximumWidth(columnMaximumWidth);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(6);

  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  title_ = plainLabel({}, column);
  title_->setObjectName(QStringLiteral("routeTitle"));
  styleLabel(title_, Typography::size15().withWeight(FontWeight::semibold), Palette::Role::textPrimary);
  // Set after styleLabel so that the font with the adjusted letter spacing is the one that
  // remains. refresh() measures the title with this same font.
  title_->setFont(titleFont());
  title_->setWordWrap(true);
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  titleRow->addWidget(title_, 1, Qt::AlignTop);

  badge_ = new QWidget(column);
  badge_->setObjectName(QStringLiteral("outOfDateBadge"));
  badge_->setToolTip(
      tr("This review shows a saved uncommitted-changes snapshot. The current working-tree diff has changed."));
  auto* badgeRow = new QHBoxLayout(badge_);
  // Sits on the title's first baseline: moved down by the difference of the two ascents.
  const double drop = QFontMetricsF(titleFont()).ascent() -
                      QFontMetricsF(quorvex::font(Typography::size11().withWeight(FontWeight::semibold))).ascent();
  // With ascents of 15 and 11 the badge moves down by 4. The lower bound of 0 avoids a negative
  // margin should the badge font ever have the larger ascent.
  badgeRow->setContentsMargins(0, static_cast<int>(std::round(std::max(0.0, drop))), 0, 0);
  badgeRow->setSpacing(4);
  badgeRow->addWidget(new AgentSymbolView("exclamationmark.triangle.fill", 11, Palette::Role::danger, 0, badge_));
  badgeText_ = makeLabel(QString(), Typography::size11().withWeight(FontWeight::semibold), Palette::Role::danger, badge_);
  badgeRow->addWidget(badgeText_);
  badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  titleRow->addWidget(badge_, 0, Qt::AlignTop);
  // The badge follows the title's text: the title grows no wider than its one line (set with its text),
  // and the row's room is left after both.
  titleRow->addStretch(0);
  stack->addLayout(titleRow);

  // Wraps the text and its toggle in one widget, so hiding it removes both together with the
  // spacing between them.
  message_ = new QWidget(column);
  message_->setObjectName(QStringLiteral("commitMessage"));
  auto* messageStack = new QVBoxLayout(message_);
  messageStack->setContentsMargins(0, 0, 0, 0);
  messageStack->setSpacing(4);
  messageArea_ = new CommitMessageArea(message_);
  messageStack->addWidget(messageArea_, 0, Qt::AlignLeft);
  toggle_ = new PlainToggle(message_);
  toggle_->setObjectName(QStringLiteral("commitMessageToggle"));
  connect(toggle_, &QAbstractButton::clicked, this, &RouteHeaderView::toggleCommitBody);
  messageStack->addWidget(toggle_, 0, Qt::AlignLeft);
  stack->addWidget(message_);

  meta_ = new MetaRow(column);
  meta_->setObjectName(QStringLiteral("metaRow"));
  stack->addWidget(meta_);

  left->addWidget(column, 1, Qt::AlignTop);
  row->addLayout(left, 1);
  row->addSpacerItem(new QSpacerItem(24, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

  aiReview_ = new PrimaryFillButton(tr("AI Review"), Palette::standard(), this);
  aiReview_->setObjectName(QStringLiteral("aiReviewButton"));
  aiReview_->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
  aiReview_->setSymbol(FillButton::Symbol{"sparkles", 11, FontWeight::semibold, 8, FillButton::Symbol::Place::leading});
  aiReview_->setContentsMargins(12, 0, 12, 0);
  aiReview_->setFixedHeight(30);
  aiReview_->setToolTip(tr("Open AI Review for this diff."));
  aiReview_->setAccessibleName(tr("AI Review"));
  connect(aiReview_, &QAbstractButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a header built without a callback simply ignores
    // the click.
    if (onAIReview_) onAIReview_();
  });
  row->addWidget(aiReview_, 0, Qt::AlignTop);

  connect(&controller_, &RepoDetailController::changed, this, &RouteHeaderView::refresh);
  // The signal only reports later changes, so the first contents have to be fetched here.
  refresh();
}

// These accessors are defined here because the header only forward-declares the part classes, and
// converting their pointers to a base class needs the full definitions.
QWidget* RouteHeaderView::chip() const { return chip_; }
QWidget* RouteHeaderView::messageArea() const { return messageArea_; }
QAbstractButton* RouteHeaderView::messageToggle() const { return toggle_; }
QWidget* RouteHeaderView::metaRow() const { return meta_; }
std::vector<QLabel*> RouteHeaderView::metaLabels() const { return meta_->labels(); }
QAbstractButton* RouteHeaderView::aiReviewButton() const { return aiReview_; }
RouteHeader::MessageLayout RouteHeaderView::messageLayout() const { return messageArea_->layout(); }

void RouteHeaderView::toggleCommitBody() {
  commitBodyExpanded_ = !commitBodyExpanded_;
  // Expansion is not part of Content, so the comparison in refresh() would find nothing new and
  // return. Clearing the flag forces the update through.
  shown_ = false;
  refresh();
}

void RouteHeaderView::refresh() {
  RouteHeader::Content next = RouteHeader::content(route_, controller_.diff().get(), controller_.commit(),
                                                   controller_.historicalWorkingTreeDiffIsOutOfDate());
  // The controller's signal may concern values the header does not show; equal content then leaves
  // the widgets alone. shown_ is false on the first pass, so that one applies even when the
  // content equals the default.
  if (shown_ && next == content_) return;
  shown_ = true;
  content_ = std::move(next);

  chip_->setVisible(content_.chip.has_value());
  chip_->setText(content_.chip.value_or(QString()));
  title_->setText(content_.title);
  // Caps the title at the width of its text on one line, so the badge sits right beside it. Text
  // 183.4 wide with no margins gives 184 + 1 = 185; rounding down instead could wrap the last
  // word. A title wider than the column still wraps.
  title_->setMaximumWidth(static_cast<int>(std::ceil(QFontMetricsF(title_->font()).horizontalAdvance(content_.title))) +
                          title_->contentsMargins().left() + title_->contentsMargins().right() + 2 * title_->margin() + 1);
  badge_->setVisible(content_.badge.has_value());
  badgeText_->setText(content_.badge.value_or(QString()));

  message_->setVisible(content_.commitMessage.has_value());
  if (content_.commitMessage) {
    const std::string& body = *content_.commitMessage;
    messageArea_->display(QString::fromStdString(body), RouteHeader::messageLayout(body, commitBodyExpanded_));
    // Visibility depends on the message's length, not on its current layout. An expanded message
    // is no longer collapsed but still needs "View less" to fold it again.
    toggle_->setVisible(RouteHeader::isLongMessage(body));
    toggle_->setExpanded(commitBodyExpanded_);
  }

  meta_->setVisible(!content_.metaPieces.empty());
  meta_->setPieces(content_.metaPieces);
  aiReview_->setVisible(content_.showsAIReviewButton);
  // The message's own layout first, then the header's, so the new heights hold at once rather than
  // one event-loop turn per nesting level later.
  message_->layout()->activate();
  layout()->activate();
  // The header's own height may have changed, so the layout that contains it has to ask again.
  updateGeometry();
}

}  // namespace quorvex
