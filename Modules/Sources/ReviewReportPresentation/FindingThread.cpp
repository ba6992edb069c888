/*
 * Assembles a finding thread from the cards: the root card on top, then an indented block of
 * replies, findings first and architectural notes after them. It also provides the row for a note
 * the user wrote. The diff callback decides whether something is clickable: when it is empty, no
 * click action is set and no cue is shown. Roots, replies and user notes are marked with their
 * anchors during construction, so they can be located once they are in the report's content.
 */
#include "ReviewReportPresentation/FindingThread.h"

#include "CoreReviewEngine/ClipboardFormat.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/ToneChip.h"
#include "ReviewPresentation/ReviewLabels.h"
#include "ReviewReportPresentation/AIReviewAnchors.h"
#include "ReviewReportPresentation/FindingCards.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvex {

namespace {

/// The 28-point "Y" disc of the user's notes, in the sky tint.
class YouBadge : public QWidget {
 public:
  YouBadge() {
    setFixedSize(28, 28);
    // Both tint colours are resolved while painting, so a repaint is enough to follow a change of
    // appearance.
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto appearance = AppearanceSource::shared().appearance();
    // No pen for the disc, or it would get an outline. The pen is set again below because
    // `drawText` draws with it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(background(SurfaceTint::sky), appearance));
    painter.drawEllipse(QRectF(rect()));
    painter.setFont(quorvex::font(FontDescriptor{FontFamily::ui, 11, FontWeight::bold}));
    painter.setPen(toQColor(ink(SurfaceTint::sky), appearance));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Y"));
  }
};

// Wraps a widget with a stretch beneath it, so in a taller row it stays at the top. The wrapper is
// returned without a parent and gets one when the caller adds it to a layout.
QWidget* topAligned(QWidget* widget, QMargins margins = {}) {
  auto* holder = new QWidget;
  auto* column = reportColumn(holder, 0, margins);
  column->addWidget(widget);
  column->addStretch(1);
  return holder;
}

}  // namespace

// The card is created in the base initialiser, so it already exists when the click action is set
// in the body. The row passes an indent of 0 because the thread's reply block supplies the left
// margin.
ReplyRow::ReplyRow(const Comment& reply, const std::optional<ShownReviewer>& reviewer,
                   const std::optional<std::string>& parentMaker, const std::string& filePath,
                   const QString& reportSpace, const ViewInDiff& onViewInDiff)
    : ThreadReplyRow(new FindingReplyCard(reply, reviewer, parentMaker), 12, 0, Anchors::finding(reply.id),
                     reportSpace) {
  if (onViewInDiff) {
    // The thread's file, not the reply's own: the reply is shown, and opened, in this card's file.
    replyCard()->setClickAction([onViewInDiff, filePath, line = reply.line] { onViewInDiff(filePath, line); });
  }
}

// The static cast holds because the constructor passes a `FindingReplyCard` to the base and
// nothing in this class replaces it. Code that puts another card type here must change the cast as
// well.
FindingReplyCard* ReplyRow::replyCard() const { return static_cast<FindingReplyCard*>(card()); }

// Sets no click action and takes no callback, unlike `ReplyRow`.
AnnotationReplyRow::AnnotationReplyRow(const ReviewAnnotation& annotation,
                                       const std::optional<ShownReviewer>& reviewer,
                                       const QString& reportSpace)
    : ThreadReplyRow(new AnnotationCard(annotation, reviewer), 12, 0, Anchors::annotation(annotation.id),
                     reportSpace) {}

// The thread is moved into `thread_` before anything is built, so the body must read the member
// and not the parameter. The reviewer map is used during construction only.
FindingThread::FindingThread(CommentThread thread, std::string filePath, const Diff* diff, QString reportSpace,
                             const ReviewerByID& reviewerByID, ViewInDiff onViewInDiff, QWidget* parent)
    : QWidget(parent), thread_(std::move(thread)) {
  auto* column = reportColumn(this, 0);
  // The cue flag and the click action below both come from whether the callback is set, which
  // keeps the arrow from appearing on a card that cannot be clicked.
  root_ = new FindingRootCard(thread_.root, shownAuthorOf(thread_.root, reviewerByID), filePath, diff,
                              static_cast<bool>(onViewInDiff));
  if (onViewInDiff) {
    root_->setClickAction([onViewInDiff, filePath, line = thread_.root.line] { onViewInDiff(filePath, line); });
  }
  reportAnchorPosition(root_, Anchors::finding(thread_.root.id), reportSpace);
  column->addWidget(root_);

  // Without replies of either kind the block is not created, so a lone finding does not get its 12
  // points of bottom margin.
  if (thread_.replies.empty() && thread_.crossCategoryReplies.empty()) return;
  replies_ = new QWidget;
  // The left margin of 50 sets the replies in under the root; the rows add no indent of their own.
  // The top margin is 0 because the root card has its own bottom padding.
  auto* replies = reportColumn(replies_, 8, QMargins(50, 0, 14, 12));
  for (const auto& reply : thread_.replies) {
    replies->addWidget(new ReplyRow(reply, shownAuthorOf(reply, reviewerByID),
                                    threadParentMaker(reply, thread_, reviewerByID), filePath, reportSpace,
                                    onViewInDiff));
  }
  for (const auto& annotation : thread_.crossCategoryReplies) {
    replies->addWidget(
        new AnnotationReplyRow(annotation, shownAuthorOf(annotation, reviewerByID), reportSpace));
  }
  column->addWidget(replies_);
}

// Builds the whole row from `comment_`, since the parameter has been moved from. There is no
// reviewer to look up: the badge and the name "You" are fixed, and the line label may cover a
// range where a finding shows one line.
SelfReviewFindingRow::SelfReviewFindingRow(UserComment comment, QString reportSpace,
                                           std::function<void(const UserComment&)> onViewInDiff, QWidget* parent)
    : HoverCard(parent), comment_(std::move(comment)) {
  auto* row = reportRow(this, 14, QMargins(14, 12, 14, 12));
  row->addWidget(topAligned(new YouBadge, QMargins(0, 1, 0, 0)));

  auto* text = new QWidget;
  auto* column = reportColumn(text, 10);
  auto* line = new QWidget;
  auto* lineRow = reportRow(line, 6);
  lineRow->addWidget(makeReportLabel(QStringLiteral("You"), uiFont(13, FontWeight::semibold), Palette::Role::textPrimary));
  lineRow->addWidget(makeSeparatorDot());
  range_ = makeReportLabel(QString::fromStdString(lineRangeLabel(comment_)), codeFont(11), Palette::Role::textTertiary);
  lineRow->addWidget(range_);
  lineRow->addSpacing(8);
  lineRow->addStretch(1);
  auto* chip = new ToneChip(chipTone(comment_.type));
  // Keeps the label text rather than the chip, so `chipText` needs no pointer to it.
  chip_ = chip->shownLabel();
  lineRow->addWidget(chip);
  column->addWidget(line);
  column->addWidget(new MarkdownText(QString::fromStdString(comment_.body), 13));
  row->addWidget(text, 1);

  auto* controls = new QWidget;
  auto* controlRow = reportRow(controls, 8);
  auto* copy = new CopyButton(CopyButton::Style::icon(), QStringLiteral("Copy this self-review note"),
                              [note = comment_] { return QString::fromStdString(UserCommentReviewFormat::commentBlock(note)); });
  controlRow->addWidget(copy);
  if (onViewInDiff) {
    cue_ = new SymbolView("arrow.up.right", 10, Palette::Role::textTertiary, FontWeight::semibold);
    controlRow->addWidget(cue_);
    // Passes the whole note, where a finding passes its path and line. The lambda keeps its own
    // copy, so it does not refer back to this row.
    setClickAction([onViewInDiff, note = comment_] { onViewInDiff(note); });
  }
  row->addWidget(topAligned(controls));
  revealOnHover(copy);
  reportAnchorPosition(this, Anchors::selfReview(comment_.id), reportSpace);
}

QString SelfReviewFindingRow::lineRangeText() const { return range_->text(); }

QString SelfReviewFindingRow::chipText() const { return chip_; }

// Must use the same formatter as the copy button's callback, so both give the same text for a
// note.
QString SelfReviewFindingRow::copyText() const {
  return QString::fromStdString(UserCommentReviewFormat::commentBlock(comment_));
}

}  // namespace quorvex
