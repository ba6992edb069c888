/*
 * Builds the notes part of a report as groups of threads, with a header per group and the note
 * cards below. The constructor first computes the groups and stores them in the section; the
 * header buttons and the deferred thread builders then point into that stored vector, so it must
 * not change afterwards. Headers exist at once, while cards, and the anchors set on them, come
 * into being when the lazy column runs a thread's builder. The card and reply row types are also
 * used by the finding threads.
 */
#include "ReviewReportPresentation/AnnotationsSection.h"

#include "CoreReviewEngine/ClipboardFormat.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/HoverRevealOverlay.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/ToneChip.h"
#include "ReviewPresentation/ReviewLabels.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewReportPresentation/AIReviewAnchors.h"
#include "ReviewReportPresentation/FindingCards.h"
#include "ReviewReportPresentation/LazyColumn.h"
#include "ReviewReportPresentation/ReportWidgetKit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quorvex {

namespace {

/// The copy button with its 10-point padding, as the hover overlay places it.
QWidget* paddedOverlay(CopyButton* button) {
  auto* pad = new QWidget;
  auto* layout = reportRow(pad, 0, QMargins(10, 10, 10, 10));
  layout->addWidget(button);
  return pad;
}

}  // namespace

// The note is moved into `annotation_` first, so the body reads the member and never the emptied
// parameter. The attribution row is built only with a reviewer; otherwise `attribution_` stays
// null and the title row comes first.
AnnotationCard::AnnotationCard(ReviewAnnotation annotation, std::optional<ShownReviewer> reviewer, QWidget* parent)
    : QWidget(parent), annotation_(std::move(annotation)) {
  auto* content = new QWidget;
  auto* column = reportColumn(content, 8, QMargins(18, 18, 18, 18));
  if (reviewer) {
    attribution_ = new QWidget;
    auto* row = reportRow(attribution_, 6);
    const ReviewerIdentity& identity = reviewer->identity;
    row->addWidget(new BrandAvatar(identity.avatar.tint, identity.avatar.glyph, BrandAvatar::Size::s()));
    row->addWidget(makeReportLabel(QString::fromStdString(identity.makerName),
                                   uiFont(11, FontWeight::semibold), Palette::Role::textSecondary));
    row->addWidget(new ElidedLabel(QString::fromStdString(reviewer->reviewer.model), codeFont(11),
                                   Palette::Role::textTertiary, Qt::ElideMiddle));
    row->addStretch(1);
    column->addWidget(attribution_);
  }
  auto* titleRow = new QWidget;
  auto* titleLayout = reportRow(titleRow, 8);
  titleLayout->addWidget(new ToneChip(chipTone(annotation_.kind)));
  title_ = new WrappingLabel(QString::fromStdString(noteDisplayTitle(annotation_)), uiFont(13, FontWeight::semibold),
                             Palette::Role::textPrimary);
  // The stretch factor of 1 hands the title the width left beside the chip.
  titleLayout->addWidget(title_, 1);
  column->addWidget(titleRow);
  // An empty body would still take a line of height.
  if (annotation_.body.find_first_not_of(" \t\n\r") != std::string::npos) {
    column->addWidget(new MarkdownText(MarkdownDocument::parse(annotation_.body), 13,
                                       Palette::standard().textSecondary));
  }

  // The callback owns a copy of the note, so what it copies does not depend on the card's
  // lifetime. The button has to exist before the overlay below, which takes it wrapped in its
  // padding.
  copy_ = new CopyButton(CopyButton::Style::icon(), QStringLiteral("Copy this architectural note"), [note = annotation_] {
    return QString::fromStdString(AIReviewClipboardFormat::annotationBlock(note));
  });
  hover_ = new HoverRevealOverlay(content, paddedOverlay(copy_));
  auto* layout = reportColumn(this, 0);
  layout->addWidget(hover_);
  // Colours are looked up in `paintEvent`, so a change of appearance needs no more than a repaint
  // here.
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

QString AnnotationCard::shownTitle() const { return title_->text(); }

void AnnotationCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  auto appearance = AppearanceSource::shared().appearance();
  painter.setPen(QPen(toQColor(Palette::standard().border, appearance), 1));
  painter.setBrush(toQColor(Palette::standard().cardBackground, appearance));
  // A 1-wide pen is centred on its path, so the half-unit inset keeps the border inside the
  // widget: at 100 by 40 the outline runs from 0.5 to 99.5 across and 0.5 to 39.5 down.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// Adding the card to the row's layout makes it a child of the row, so `card_` is a plain pointer
// that stays valid as long as the row keeps the card.
ThreadReplyRow::ThreadReplyRow(QWidget* card, int spacing, int indent, const std::string& anchor,
                               const QString& reportSpace)
    : card_(card) {
  auto* row = reportRow(this, spacing, QMargins(indent, 0, 0, 0));
  row->addWidget(new FilledShape(FilledShape::Shape::rail, Palette::Role::border, {2, 0}));
  row->addWidget(card, 1);
  reportAnchorPosition(this, anchor, reportSpace);
}

// Threads the notes with the findings that answer them, groups the threads, then lays out one
// header and one lazy column per group. `headers_` and `threads_` gain one entry for each pass of
// the loop, so an index means the same group in `groups_`, `headers_` and `threads_`; code that
// skips a group must keep them in step.
AnnotationsSection::AnnotationsSection(const std::vector<ReviewAnnotation>& annotations,
                                       const std::vector<Comment>& crossCategoryComments, QString reportSpace,
                                       ReviewerByID reviewerByID, QWidget* parent)
    : QWidget(parent),
      groups_(AnnotationSectionGroup::groups(AnnotationThread::threads(annotations, crossCategoryComments))) {
  auto* sections = reportColumn(this, 28);
  // Shared by the threads not built yet rather than copied into each.
  const auto reviewers = std::make_shared<const ReviewerByID>(std::move(reviewerByID));
  for (const auto& group : groups_) {
    auto* groupWidget = new QWidget;
    auto* groupColumn = reportColumn(groupWidget, 12);

    QString title = QString::fromStdString(noteGroupTitle(group));
    auto* header = new QWidget;
    auto* headerRow = reportRow(header, 8);
    headerRow->addWidget(makeReportLabel(title, uiFont(11, FontWeight::medium), Palette::Role::textTertiary));
    headerRow->addStretch(1);
    headerRow->addWidget(
        makeReportLabel(QString::fromStdString(noteCountText(group.threads)), uiFont(11), Palette::Role::textTertiary));
    headerRow->addWidget(new CopyButton(CopyButton::Style::icon(), QStringLiteral("Copy notes in ") + title,
                                        // The groups stay as they are while the section, and so its button, lives.
                                        [group = &group] { return QString::fromStdString(groupNotesMarkdown(*group)); }));
    // Set outside the lazy builder, so a group can be navigated to even while none of its threads
    // is built.
    reportAnchorPosition(header, Anchors::noteSection(group.section), reportSpace);
    headers_.push_back(header);
    groupColumn->addWidget(header);

    // The threads are built as they come near the screen, as the findings' rows are.
    auto* threads = new LazyColumn;
    constexpr int threadGuess = 140;
    for (std::size_t i = 0; i < group.threads.size(); ++i) {
      // The gap below a thread is part of the thread's own bottom margin, and the last one has
      // none: three threads get 10, 10 and 0.
      const int gap = i + 1 < group.threads.size() ? 10 : 0;
      // The builder can run after this constructor has returned, so parameters and locals must not
      // be captured by reference. `reportSpace` and `gap` are copied, the shared pointer keeps the
      // reviewer map alive, and `thread` refers to an element of the member `groups_`, not to a
      // local.
      threads->addLazy(
          // The threads are the section's own, which outlives its rows: pointed at, not copied.
          [&thread = group.threads[i], gap, reportSpace, reviewers] {
            const ReviewerByID& reviewerByID = *reviewers;
            auto* threadWidget = new QWidget;
            auto* threadColumn = reportColumn(threadWidget, 8, QMargins(0, 0, 0, gap));
            auto* root = new AnnotationCard(thread.root, shownAuthorOf(thread.root, reviewerByID));
            // The anchor is attached as the card is built, so `anchorPositions` has no entry for a
            // note whose thread is still waiting.
            reportAnchorPosition(root, Anchors::annotation(thread.root.id), reportSpace);
            threadColumn->addWidget(root);
            for (const auto& reply : thread.replies) {
              auto* card = new AnnotationCard(reply, shownAuthorOf(reply, reviewerByID));
              threadColumn->addWidget(new ThreadReplyRow(card, 8, 12, Anchors::annotation(reply.id), reportSpace));
            }
            // Findings that answer the note come after the replying notes. They carry finding
            // anchors, not annotation ones, and show whom they answer through the parent maker.
            for (const auto& comment : thread.crossCategoryReplies) {
              auto* card = new FindingReplyCard(comment, shownAuthorOf(comment, reviewerByID),
                                                noteParentMaker(comment, thread, reviewerByID));
              threadColumn->addWidget(new ThreadReplyRow(card, 8, 12, Anchors::finding(comment.id), reportSpace));
            }
            return threadWidget;
          },
          threadGuess);
    }
    threads_.push_back(threads);
    groupColumn->addWidget(threads);
    sections->addWidget(groupWidget);
  }
}

// An index past the last group throws `std::out_of_range`, as it does in `threadCount` and
// `header`.
std::vector<QWidget*> AnnotationsSection::builtThreads(std::size_t index) const {
  return threads_.at(index)->builtWidgets();
}

std::size_t AnnotationsSection::threadCount(std::size_t index) const { return threads_.at(index)->count(); }

// True for a section without groups, because `all_of` over an empty range holds.
bool AnnotationsSection::isComplete() const {
  return std::all_of(threads_.begin(), threads_.end(), [](const LazyColumn* threads) { return threads->isComplete(); });
}

}  // namespace quorvex
