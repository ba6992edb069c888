// The cards of a finding thread: the root finding (attribution, title, Markdown body, the diff
// snippet around its line, copy button and, when the caller made it clickable, a navigation cue) and
// a reply (the same attribution with a "replying to" cue, title and body, on a card of its own).
//
// Each card shows its copy button only while the pointer is over it; the button copies the comment's
// Markdown block. A card has no click action of its own: the caller sets one (`setClickAction`) and
// then passes `showsNavigationCue`. Colours come from the standard palette. Main thread only.
//
//   auto* card = new FindingRootCard(comment, reviewer, "src/a.cpp", &diff, true);
//   card->setClickAction([=] { onViewInDiff("src/a.cpp", comment.line); });
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/Reviewer.h"
#include "ReviewReportPresentation/ReportRules.h"
#include "ReviewReportPresentation/ReportWidgetKit.h"

#include <QWidget>

#include <optional>
#include <string>

namespace quorvex {

class CopyButton;
class DiffSnippetView;
class MarkdownText;

/// Who raised a finding, whom it answers, its line, kind and severity, in one line.
class AttributionRow : public QWidget {
 public:
  AttributionRow(const std::optional<ShownReviewer>& reviewer, const std::optional<std::string>& parentMaker,
                 std::int64_t line, CommentKind kind, CommentSeverity severity);

  /// The texts shown, left to right (maker, model, cue, line, kind chip, severity chip), for tests.
  [[nodiscard]] QStringList shownTexts() const;
};

/// The optional title (shown verbatim when not empty) over the Markdown body.
class FindingBody : public QWidget {
 public:
  FindingBody(const std::optional<std::string>& title, const std::string& markdown);
  [[nodiscard]] QLabel* titleLabel() const noexcept { return title_; }
  [[nodiscard]] MarkdownText* bodyText() const noexcept { return body_; }

 private:
  QLabel* title_ = nullptr;
  MarkdownText* body_;
};

class FindingRootCard : public HoverCard {
 public:
  FindingRootCard(Comment comment, std::optional<ShownReviewer> reviewer, std::string filePath, const Diff* diff,
                  bool showsNavigationCue, QWidget* parent = nullptr);

  [[nodiscard]] const Comment& comment() const noexcept { return comment_; }
  [[nodiscard]] AttributionRow* attribution() const noexcept { return attribution_; }
  [[nodiscard]] FindingBody* body() const noexcept { return body_; }
  /// Null when the diff has no line for the comment.
  [[nodiscard]] DiffSnippetView* snippet() const noexcept { return snippet_; }
  /// Null without the cue.
  [[nodiscard]] QWidget* navigationCue() const noexcept { return cue_; }
  /// The avatar, or the severity dot's box without a reviewer.
  [[nodiscard]] QWidget* avatar() const noexcept { return avatar_; }
  /// What the copy button puts on the clipboard.
  [[nodiscard]] QString copyText() const;

 private:
  Comment comment_;
  AttributionRow* attribution_;
  FindingBody* body_;
  DiffSnippetView* snippet_ = nullptr;
  QWidget* cue_ = nullptr;
  QWidget* avatar_;
};

class FindingReplyCard : public HoverCard {
 public:
  FindingReplyCard(Comment comment, std::optional<ShownReviewer> reviewer, std::optional<std::string> parentMaker,
                   QWidget* parent = nullptr);

  [[nodiscard]] const Comment& comment() const noexcept { return comment_; }
  [[nodiscard]] AttributionRow* attribution() const noexcept { return attribution_; }
  [[nodiscard]] FindingBody* body() const noexcept { return body_; }
  [[nodiscard]] QWidget* avatar() const noexcept { return avatar_; }
  [[nodiscard]] QString copyText() const;

 private:
  Comment comment_;
  AttributionRow* attribution_;
  FindingBody* body_;
  QWidget* avatar_;
};

}  // namespace quorvex
