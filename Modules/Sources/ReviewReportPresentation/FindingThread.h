// The rows of a file card in the findings section: an AI finding thread (the root card, then,
// indented, its replies and the notes answering it) and one of the user's own self-review notes.
// When the card's file is in the diff, the root, each reply and the note open the diff at their line
// on a click and show the "arrow.up.right" cue; outside the diff they react only to hovering and their
// copy buttons. Every row reports its position under its anchor. Main thread only.
//
//   auto* row = new FindingThread(thread, "src/a.cpp", &diff, "AIReviewOverviewReport", reviewers, openLine);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewEngine/CommentThreads.h"
#include "ReviewReportPresentation/AnnotationsSection.h"
#include "ReviewReportPresentation/ReportRules.h"
#include "ReviewReportPresentation/ReportWidgetKit.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quorvex {

class FindingReplyCard;
class FindingRootCard;

/// Opens the diff at a file's line.
using ViewInDiff = std::function<void(const std::string& filePath, std::int64_t line)>;

/// A reply comment under its root: rail and reply card; a click opens the thread's file at the
/// reply's line when `onViewInDiff` is given.
class ReplyRow : public ThreadReplyRow {
 public:
  ReplyRow(const Comment& reply, const std::optional<ShownReviewer>& reviewer,
           const std::optional<std::string>& parentMaker,
           const std::string& filePath, const QString& reportSpace, const ViewInDiff& onViewInDiff);
  [[nodiscard]] FindingReplyCard* replyCard() const;
};

/// A note answering the thread: rail and note card, never navigable.
class AnnotationReplyRow : public ThreadReplyRow {
 public:
  AnnotationReplyRow(const ReviewAnnotation& annotation, const std::optional<ShownReviewer>& reviewer,
                     const QString& reportSpace);
};

class FindingThread : public QWidget {
 public:
  FindingThread(CommentThread thread, std::string filePath, const Diff* diff, QString reportSpace,
                const ReviewerByID& reviewerByID, ViewInDiff onViewInDiff, QWidget* parent = nullptr);

  [[nodiscard]] FindingRootCard* rootCard() const noexcept { return root_; }
  /// Null without replies.
  [[nodiscard]] QWidget* repliesColumn() const noexcept { return replies_; }
  [[nodiscard]] const CommentThread& thread() const noexcept { return thread_; }

 private:
  CommentThread thread_;
  FindingRootCard* root_;
  QWidget* replies_ = nullptr;
};

/// One of the user's notes on the file: "Y" badge, "You", its line range and type chip, its body; a
/// copy button shown on hover and, when navigable, the cue.
class SelfReviewFindingRow : public HoverCard {
 public:
  SelfReviewFindingRow(UserComment comment, QString reportSpace,
                       std::function<void(const UserComment&)> onViewInDiff, QWidget* parent = nullptr);

  [[nodiscard]] const UserComment& comment() const noexcept { return comment_; }
  [[nodiscard]] QString lineRangeText() const;
  [[nodiscard]] QString chipText() const;
  /// Null when the row is not navigable.
  [[nodiscard]] QWidget* navigationCue() const noexcept { return cue_; }
  [[nodiscard]] QString copyText() const;

 private:
  UserComment comment_;
  QLabel* range_;
  QString chip_;
  QWidget* cue_ = nullptr;
};

}  // namespace quorvex
