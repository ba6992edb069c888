// The user's own notes on the lines of one diff: the stored notes of one repository and one pair of
// refs, kept current from the database, plus the one note being composed (a new note or the edit of a
// stored one) and the diff's line selection.
//
// A model on the main thread. `observe()` consumes the repository's note stream on a background
// thread and assigns every list it delivers on the main thread; the controller's destruction stops it.
// Saves and deletes run on a background thread; their effects are applied on the main thread, then
// their completion runs. A second save or delete while one is waiting is refused. A failure is kept
// in `lastSubmissionError` for the views to show.
//
//   DiffCommentsController notes(repository, repo.id, "main", "feature", mainQueue);
//   notes.observe();
//   notes.startCompose("src/a.cpp", 12, DiffSide::new_);
//   notes.setComposeBody("Needs a test");
//   notes.submit([&](SubmitOutcome outcome) { if (closesComposer(outcome)) popover.close(); });
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/UserComment.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class UserCommentsRepository;

/// How a save ended, told to its completion.
enum class SubmitOutcome {
  saved,     ///< stored; the composition was cleared
  blank,     ///< nothing but white space to save; nothing changed
  noTarget,  ///< nothing being composed; nothing changed
  busy,      ///< another save or delete was waiting; nothing changed
  failed,    ///< the store refused; the composition is kept and `lastSubmissionError` says why
};

/// How a delete ended, told to its completion.
enum class DeleteOutcome {
  deleted,  ///< the store answered (whether or not a row was there)
  busy,     ///< another save or delete was waiting; nothing changed
  failed,   ///< the store refused; `lastSubmissionError` says why
};

/// Whether a composer closes after a save that ended so: after a save, and when there was nothing to
/// save; not while another save waits or after a failure (the text stays for another try).
[[nodiscard]] bool closesComposer(SubmitOutcome outcome) noexcept;

class DiffCommentsController : public QObject {
  Q_OBJECT

 public:
  /// Where the composition goes: lines of one file on one side, and the note it edits, if any.
  struct ComposeTarget {
    std::string filePath;
    /// First line of the range (as stored for an edit), numbered on `side`.
    std::int64_t line = 0;
    /// Last line of the range; absent for one line.
    std::optional<std::int64_t> lineEnd;
    DiffSide side = DiffSide::new_;
    /// The note being edited; absent for a new note.
    std::optional<UserCommentID> editingID;

    /// min(line, lineEnd) to max(line, lineEnd); `line` alone without `lineEnd`.
    [[nodiscard]] LineRange lineRange() const noexcept;
    [[nodiscard]] bool isEditing() const noexcept { return editingID.has_value(); }
    friend bool operator==(const ComposeTarget&, const ComposeTarget&) = default;
  };

  /// The lines selected in the diff: from the line where the selection began to where it now ends.
  struct LineSelection {
    std::string filePath;
    DiffSide side = DiffSide::new_;
    std::int64_t anchorLine = 0;
    /// May lie above or below the anchor.
    std::int64_t extentLine = 0;

    /// min(anchorLine, extentLine) to max(anchorLine, extentLine).
    [[nodiscard]] LineRange lines() const noexcept;
    /// True when `line` is within lines(), both ends included.
    [[nodiscard]] bool contains(std::int64_t line) const noexcept;
    friend bool operator==(const LineSelection&, const LineSelection&) = default;
  };

  using SubmitCompletion = std::function<void(SubmitOutcome)>;
  using DeleteCompletion = std::function<void(DeleteOutcome)>;

  /// The texts a failure is reported with, followed by the error's description.
  static constexpr const char* saveFailurePrefix = "Couldn't save comment: ";
  static constexpr const char* deleteFailurePrefix = "Couldn't delete comment: ";

  /// Starts idle with no notes; call observe() to load them. `mainQueue` is the main thread's queue and
  /// must outlive the controller's background work.
  DiffCommentsController(std::shared_ptr<UserCommentsRepository> userCommentsRepo, RepoID repoId,
                         std::string baseRef, std::string headRef, MainQueue& mainQueue, QObject* parent = nullptr);
  /// Stops the note stream; replies of work still running are dropped.
  ~DiffCommentsController() override;
  DiffCommentsController(const DiffCommentsController&) = delete;
  DiffCommentsController& operator=(const DiffCommentsController&) = delete;

  // ---- The notes -------------------------------------------------------------------------------

  /// Starts following the stored notes of (repoId, baseRef, headRef): every list the store delivers
  /// (the current one first) is assigned to comments(). A second call does nothing. The stream ends
  /// with the controller, or when the store's observation fails (the last list stays).
  void observe();
  /// True from observe() until the stream ended.
  [[nodiscard]] bool isObserving() const noexcept { return observing_; }

  /// The notes, ordered by file path, line, then creation time.
  [[nodiscard]] const std::vector<UserComment>& comments() const noexcept { return comments_; }
  /// Raised by one for every list assigned to comments(), equal or not; a cache key for the views.
  [[nodiscard]] std::int64_t commentsVersion() const noexcept { return commentsVersion_; }
  /// The notes shown with `file` of `diff`: those whose path and side place them on that file, so
  /// that of two files sharing a path (a type change) each note shows under exactly one.
  [[nodiscard]] std::vector<UserComment> commentsOnFile(const Diff& diff, const DiffFile& file) const;

  // ---- The composition and the selection ---------------------------------------------------------

  [[nodiscard]] const std::optional<ComposeTarget>& compose() const noexcept { return compose_; }
  [[nodiscard]] const std::optional<LineSelection>& selection() const noexcept { return selection_; }
  /// The text being composed, exactly as typed.
  [[nodiscard]] const std::string& composeBody() const noexcept { return composeBody_; }
  [[nodiscard]] UserCommentType composeType() const noexcept { return composeType_; }
  /// True while a save or a delete waits for the store.
  [[nodiscard]] bool isSubmitting() const noexcept { return isSubmitting_; }
  /// "Couldn't save comment: …" or "Couldn't delete comment: …" after a failure; cleared when the
  /// next save passes its checks or the next delete starts.
  [[nodiscard]] const std::optional<std::string>& lastSubmissionError() const noexcept { return lastSubmissionError_; }

  [[nodiscard]] const RepoID& repoId() const noexcept { return repoId_; }
  [[nodiscard]] const std::string& baseRef() const noexcept { return baseRef_; }
  [[nodiscard]] const std::string& headRef() const noexcept { return headRef_; }

  /// Set by the diff view as the user selects lines; absent clears it.
  void setSelection(std::optional<LineSelection> selection);
  /// Written by the composer's text field.
  void setComposeBody(std::string body);
  /// Written by the composer's type menu.
  void setComposeType(UserCommentType type);

  /// Starts a new note at a line of a file on a side. When the selection is on that file and side and
  /// contains the line, the note covers the selected lines; otherwise the line alone. Clears the
  /// selection, the text and the type; an earlier composition is dropped without saving.
  void startCompose(const std::string& filePath, std::int64_t line, DiffSide side);
  /// Starts editing a stored note: its lines, side, text and type; clears the selection.
  void beginEditing(const UserComment& comment);
  /// Drops the composition and the selection (the text becomes empty, the type `note`).
  void cancelCompose();

  /// Saves the composition: an edit rewrites its note (body, type and lines), a new note (or an edit
  /// whose note is no longer listed) is inserted with a fresh id, stamped now. Refused while another
  /// save or delete waits, without a target, or when the text is only white space. On success the
  /// composition and the selection are cleared (the note arrives through observe()); on failure
  /// everything is kept and lastSubmissionError is set. `completion` runs on the main thread after
  /// the effects, also for a refusal (at once then).
  void submit(SubmitCompletion completion = {});
  /// Deletes a stored note; refused while another save or delete waits. Deleting the note being edited
  /// drops that edit first. The list changes through observe(); a failure sets lastSubmissionError.
  /// `completion` as for submit().
  void deleteComment(const UserCommentID& id, DeleteCompletion completion = {});

 signals:
  /// Any property changed (comments, version, composition, selection, submitting, error).
  void changed();
  /// A list was assigned to comments() (commentsVersion rose).
  void commentsChanged();

 private:
  void assignComments(std::vector<UserComment> comments);
  void clearComposition();
  void setSubmitting(bool submitting);
  void setLastSubmissionError(std::optional<std::string> error);

  std::shared_ptr<UserCommentsRepository> userCommentsRepo_;
  RepoID repoId_;
  std::string baseRef_;
  std::string headRef_;
  MainQueue& mainQueue_;
  CancelSource lifetime_;

  std::vector<UserComment> comments_;
  std::int64_t commentsVersion_ = 0;
  std::optional<ComposeTarget> compose_;
  std::optional<LineSelection> selection_;
  std::string composeBody_;
  UserCommentType composeType_ = UserCommentType::note;
  bool isSubmitting_ = false;
  std::optional<std::string> lastSubmissionError_;
  bool observing_ = false;
  bool observeStarted_ = false;
};

}  // namespace quorvex
