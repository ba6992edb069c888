// The line findings of a finished review, one card per file: first the files of the reviewed diff,
// then, under "Outside this diff", the others, each list in the given order. A card holds the user's
// self-review notes on the file, then the AI finding threads. The header counts every finding
// (replies included, notes of the notes section not) and copies them all as Markdown, in the given
// order of the groups. Rows of files in the diff open the diff at their line. Main thread only.
//
//   auto* findings = new FindingsSection(groups, annotations, &diff, "AIReviewOverviewReport", reviewers,
//                                        openLine, openNote);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "ReviewReportPresentation/AIReviewAnchors.h"
#include "ReviewReportPresentation/FindingThread.h"
#include "ReviewReportPresentation/ReportRules.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quorvex {

class CopyButton;
class LazyColumn;

/// One file's card: header (path, count), then the notes and threads separated by rules. Its rows are
/// built once it is shown, as they come near the screen of the report's scroll area (LazyColumn).
class FindingsFileCard : public QWidget {
 public:
  FindingsFileCard(const FindingsFileGroup& group, const std::vector<ReviewAnnotation>& crossCategoryAnnotations,
                   const Diff* diff, const QString& reportSpace, const ReviewerByID& reviewerByID,
                   const ViewInDiff& onViewInDiff, const std::function<void(const UserComment&)>& onViewSelfReview);

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] QString countText() const;
  /// Notes, threads and rules in order, those built so far.
  [[nodiscard]] std::vector<QWidget*> rows() const;
  /// How many rows the card has, built or not.
  [[nodiscard]] std::size_t rowCount() const;
  /// Every row is built.
  [[nodiscard]] bool isComplete() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string path_;
  QWidget* header_;
  QLabel* count_;
  LazyColumn* rows_;
};

class FindingsSection : public QWidget {
 public:
  FindingsSection(std::vector<FindingsFileGroup> fileGroups, std::vector<ReviewAnnotation> crossCategoryAnnotations,
                  std::optional<Diff> diff, QString reportSpace, ReviewerByID reviewerByID, ViewInDiff onViewInDiff,
                  std::function<void(const UserComment&)> onViewSelfReviewInDiff, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* header() const noexcept { return header_; }
  [[nodiscard]] QString countText() const;
  [[nodiscard]] CopyButton* copyButton() const noexcept { return copy_; }
  /// The file cards in display order.
  [[nodiscard]] const std::vector<FindingsFileCard*>& cards() const noexcept { return cards_; }
  /// Null when every file is in the diff.
  [[nodiscard]] QWidget* outsideHeader() const noexcept { return outside_; }
  /// What the copy button puts on the clipboard.
  [[nodiscard]] QString copyText() const;

 private:
  std::vector<FindingsFileGroup> fileGroups_;
  std::optional<Diff> diff_;
  QWidget* header_;
  QLabel* count_;
  CopyButton* copy_;
  QWidget* outside_ = nullptr;
  std::vector<FindingsFileCard*> cards_;
};

}  // namespace quorvex
