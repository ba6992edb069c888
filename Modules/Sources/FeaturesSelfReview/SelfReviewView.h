// The Self Review tab: the user's own notes that lie on files of the loaded diff, each in a card with
// its location, type, text and a snippet of the code it is anchored to, and beneath them the editable
// prompt made of those notes, with a button that copies it. While no note lies on a file of the diff
// the tab shows SelfReviewEmptyView instead.
//
// The view owns no notes and writes none: the screen passes fresh inputs with setInputs() whenever
// they change and learns of the user's requests (jump to a note, delete it, open the diff) through the
// callbacks, which are called directly from the buttons; the view changes nothing in response (a
// deleted note goes when the next inputs lack it). Its own state is the prompt draft (PromptDraft:
// the editor follows the prompt until the user edits it; the sync runs whenever the notes' page is
// shown and at each change of the prompt while it is) and the copy button's confirmation, which lasts
// until five seconds after the latest copy. Copy puts the editor's text, with the user's edits, on
// the clipboard. Main thread only.
//
//   auto* tab = new SelfReviewView(inputs, {.onJumpToNote = jump, .onDelete = remove, .onOpenDiff = open});
//   tab->setInputs(newInputs);   // keeps the draft
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/UserComment.h"
#include "DesignSystemComponents/Surfaces.h"
#include "FeaturesSelfReview/PromptDraft.h"
#include "FeaturesSelfReview/SelfReviewContent.h"
#include "ReviewPresentation/DiffSnippet.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace quorvex {

class CopyButton;
class DiffSnippetView;
class SelfReviewEmptyView;
namespace selfreview {
class Chip;
class InkText;
class PromptTextArea;
class SymbolButton;
}  // namespace selfreview

/// What the repository screen hands the tab.
struct SelfReviewInputs {
  /// Every note of the repository, base and head shown, in any order.
  std::vector<UserComment> comments;
  /// The loaded diff; null while none is loaded.
  std::shared_ptr<const Diff> diff;
  HeadLinesByPath headLinesByPath;
  HighlightedByFile highlightedByFile;
  /// Display labels of the head and the base being reviewed.
  std::string branchHead;
  std::string branchBase;
};

struct SelfReviewCallbacks {
  /// Show this note in the Diff tab.
  std::function<void(const UserComment&)> onJumpToNote;
  /// Delete this note (no confirmation is asked).
  std::function<void(const UserComment&)> onDelete;
  /// Switch to the Diff tab.
  std::function<void()> onOpenDiff;
};

/// One note's card: badge, location, type chip, text, the jump and delete buttons and, when there are
/// lines, the snippet.
class SelfReviewCommentRow : public CardSurface {
 public:
  SelfReviewCommentRow(UserComment comment, std::vector<SnippetLine> snippet,
                       std::shared_ptr<const HighlightedLineMap> highlightedLines, std::function<void()> onJump,
                       std::function<void()> onDelete, QWidget* parent = nullptr);

  [[nodiscard]] const UserComment& comment() const noexcept { return comment_; }
  [[nodiscard]] QString locationText() const;
  [[nodiscard]] QString chipText() const;
  [[nodiscard]] QString bodyText() const;
  [[nodiscard]] QAbstractButton* jumpButton() const noexcept;
  [[nodiscard]] QAbstractButton* deleteButton() const noexcept;
  /// Null when the snippet is empty.
  [[nodiscard]] DiffSnippetView* snippetView() const noexcept { return snippet_; }

 private:
  UserComment comment_;
  selfreview::InkText* location_;
  selfreview::Chip* chip_;
  QLabel* body_;
  selfreview::SymbolButton* jump_;
  selfreview::SymbolButton* delete_;
  DiffSnippetView* snippet_ = nullptr;
};

class SelfReviewView : public QWidget {
 public:
  static constexpr std::chrono::milliseconds copyConfirmationTime{5000};

  SelfReviewView(SelfReviewInputs inputs, SelfReviewCallbacks callbacks, QWidget* parent = nullptr);
  /// The same with another confirmation time, for tests.
  SelfReviewView(SelfReviewInputs inputs, SelfReviewCallbacks callbacks, std::chrono::milliseconds copyConfirmation,
                 QWidget* parent = nullptr);
  ~SelfReviewView() override;

  /// Shows new inputs; the draft and the copy confirmation are kept.
  void setInputs(SelfReviewInputs inputs);
  [[nodiscard]] const SelfReviewInputs& inputs() const noexcept { return inputs_; }

  [[nodiscard]] const std::vector<UserComment>& visibleComments() const noexcept { return visible_; }
  [[nodiscard]] bool showsEmptyState() const noexcept { return visible_.empty(); }
  [[nodiscard]] QString summaryText() const;
  [[nodiscard]] const PromptDraft& promptDraft() const noexcept { return draft_; }

  [[nodiscard]] std::vector<SelfReviewCommentRow*> rows() const;
  [[nodiscard]] SelfReviewEmptyView* emptyView() const noexcept { return empty_; }
  [[nodiscard]] QPlainTextEdit* promptEditor() const noexcept;
  [[nodiscard]] CopyButton* copyButton() const noexcept { return copy_; }

 private:
  class NotesPage;

  /// What a card is made of; the cards are made again only when these change.
  struct RowInputs {
    UserComment comment;
    std::vector<SnippetLine> snippet;
    std::shared_ptr<const HighlightedLineMap> highlighted;
    friend bool operator==(const RowInputs&, const RowInputs&) = default;
  };

  void rebuildRows();
  /// The draft sync, with the prompt of the visible notes.
  void syncDraft();

  SelfReviewInputs inputs_;
  SelfReviewCallbacks callbacks_;
  std::vector<UserComment> visible_;
  std::string prompt_;
  PromptDraft draft_;
  /// The prompt the sync last ran for while the notes were shown.
  std::optional<std::string> syncedFor_;

  QStackedLayout* pages_;
  SelfReviewEmptyView* empty_;
  NotesPage* notes_;
  selfreview::InkText* summary_;
  QVBoxLayout* rowsLayout_;
  std::vector<RowInputs> rowInputs_;
  std::vector<SelfReviewCommentRow*> rows_;
  selfreview::PromptTextArea* editor_;
  CopyButton* copy_;
};

}  // namespace quorvex
