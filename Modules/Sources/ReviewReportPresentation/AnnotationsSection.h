// The architectural notes of a finished review: the notes threaded (a note, the notes answering it,
// the line findings answering it) and grouped by their trimmed section name, the group without a
// section first under "Architectural notes". Each group header carries its count and a copy of its
// notes; each note is a card with its reviewer, kind chip, title and Markdown body, and a copy button
// shown on hover. Headers and cards report their positions as report anchors. A group's threads are
// built as they come near the screen of the report's scroll area (LazyColumn), as the findings' rows
// are, so a review of any number of notes builds only the few on screen. Main thread only.
//
//   auto* notes = new AnnotationsSection(annotations, crossCategoryComments, "AIReviewOverviewReport", reviewers);
#pragma once

#include "CoreDomain/Findings.h"
#include "ReviewReportPresentation/ReportRules.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace quorvex {

class CopyButton;
class HoverRevealOverlay;
class LazyColumn;

/// One note: attribution (when its reviewer is known), kind chip and title, Markdown body; a copy
/// button in the top-right corner while the pointer is over it.
class AnnotationCard : public QWidget {
 public:
  AnnotationCard(ReviewAnnotation annotation, std::optional<ShownReviewer> reviewer, QWidget* parent = nullptr);

  [[nodiscard]] const ReviewAnnotation& annotation() const noexcept { return annotation_; }
  /// Null without a reviewer.
  [[nodiscard]] QWidget* attribution() const noexcept { return attribution_; }
  [[nodiscard]] QString shownTitle() const;
  [[nodiscard]] HoverRevealOverlay* hoverContainer() const noexcept { return hover_; }
  [[nodiscard]] CopyButton* copyButton() const noexcept { return copy_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ReviewAnnotation annotation_;
  QWidget* attribution_ = nullptr;
  QLabel* title_;
  HoverRevealOverlay* hover_;
  CopyButton* copy_;
};

/// A reply under a thread's root: a 2-point rail in `border` as tall as the row, then the card,
/// indented by `indent`. The row is the reply's anchor.
class ThreadReplyRow : public QWidget {
 public:
  ThreadReplyRow(QWidget* card, int spacing, int indent, const std::string& anchor, const QString& reportSpace);
  [[nodiscard]] QWidget* card() const noexcept { return card_; }

 private:
  QWidget* card_;
};

class AnnotationsSection : public QWidget {
 public:
  AnnotationsSection(const std::vector<ReviewAnnotation>& annotations, const std::vector<Comment>& crossCategoryComments,
                     QString reportSpace, ReviewerByID reviewerByID, QWidget* parent = nullptr);

  /// The groups shown, in order.
  [[nodiscard]] const std::vector<AnnotationSectionGroup>& groups() const noexcept { return groups_; }
  /// The header of group `index`.
  [[nodiscard]] QWidget* header(std::size_t index) const { return headers_.at(index); }
  /// The threads of group `index` built so far, in order: each a column of the root's card and its replies.
  [[nodiscard]] std::vector<QWidget*> builtThreads(std::size_t index) const;
  /// How many threads group `index` has, built or not.
  [[nodiscard]] std::size_t threadCount(std::size_t index) const;
  /// Every thread is built.
  [[nodiscard]] bool isComplete() const;

 private:
  std::vector<AnnotationSectionGroup> groups_;
  std::vector<QWidget*> headers_;
  std::vector<LazyColumn*> threads_;
};

}  // namespace quorvex
