/*
 * Holds the comments of one repository and ref pair together with the line selection and the note
 * being composed, and saves changes through the repository. Reads and writes run on the background
 * executor, while state changes and signals happen on the main queue. An observation replaces the
 * whole list whenever the store delivers one, so submit and deleteComment do not edit comments_
 * themselves. Saving and deleting share isSubmitting_, which admits one write at a time. The
 * setters emit changed only when a value differs.
 */
#include "FeaturesDiff/DiffCommentsController.h"

#include "FeaturesDiff/DiffFileIdentity.h"
#include "PersistenceRepositories/UserCommentsRepository.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/ErrorDescription.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/Time.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quorvex {

// A blank body or a missing target leaves nothing to lose, so the composer may close; busy and
// failed keep it open so that the typed text survives.
bool closesComposer(SubmitOutcome outcome) noexcept {
  switch (outcome) {
    case SubmitOutcome::saved:
    case SubmitOutcome::blank:
    case SubmitOutcome::noTarget:
      return true;
    case SubmitOutcome::busy:
    case SubmitOutcome::failed:
      return false;
  }
  return false;
}

LineRange DiffCommentsController::ComposeTarget::lineRange() const noexcept {
  const std::int64_t end = lineEnd.value_or(line);
  return LineRange{std::min(line, end), std::max(line, end)};
}

LineRange DiffCommentsController::LineSelection::lines() const noexcept {
  return LineRange{std::min(anchorLine, extentLine), std::max(anchorLine, extentLine)};
}

bool DiffCommentsController::LineSelection::contains(std::int64_t line) const noexcept {
  const LineRange range = lines();
  return line >= range.lowerBound && line <= range.upperBound;
}

DiffCommentsController::DiffCommentsController(std::shared_ptr<UserCommentsRepository> userCommentsRepo, RepoID repoId,
                                               std::string baseRef, std::string headRef, MainQueue& mainQueue,
                                               QObject* parent)
    : QObject(parent),
      userCommentsRepo_(std::move(userCommentsRepo)),
      repoId_(repoId),
      baseRef_(std::move(baseRef)),
      headRef_(std::move(headRef)),
      mainQueue_(mainQueue) {}

// Cancelling makes the replies and the lists still queued on the main thread drop out before they
// touch this object.
DiffCommentsController::~DiffCommentsController() { lifetime_.cancel(); }

void DiffCommentsController::observe() {
  // The flag is never reset, so a controller observes once in its life, even after the stream has
  // ended.
  if (observeStarted_) return;
  observeStarted_ = true;
  observing_ = true;
  const CancelToken token = lifetime_.token();
  MainQueue* mainQueue = &mainQueue_;
  // Each list is posted on its own; the reply only marks the end. Both check the token on the main
  // thread, where the destructor cancels it, so nothing reaches a controller that is gone.
  postAndReply(
      BackgroundExecutor::shared(),
      [repo = userCommentsRepo_, repoId = repoId_, base = baseRef_, head = headRef_, mainQueue,
       this](const CancelToken& cancel) {
        auto stream = repo->observeComments(repoId, base, head);
        try {
          // Waits on the background thread for the next list; an empty result ends the stream, and
          // cancelling the token ends the wait.
          while (auto list = stream.next(cancel)) {
            mainQueue->post([this, cancel, list = std::move(*list)]() mutable {
              if (!cancel.isCancelled()) assignComments(std::move(list));
            });
          }
        } catch (const CancellationError&) {
          // Rethrown so that the catch-all below does not turn a cancellation into an ordinary end
          // of the stream.
          throw;
        } catch (...) {
          // The store's observation failed: the stream is over and the last list stays.
        }
      },
      mainQueue_, token, [this](JobResult<void>) {
        observing_ = false;
        emit changed();
      });
}

std::vector<UserComment> DiffCommentsController::commentsOnFile(const Diff& diff, const DiffFile& file) const {
  std::vector<UserComment> out;
  for (const auto& comment : comments_) {
    // The path comparison comes first as the cheap filter; locationIsOnFile then decides whether
    // the comment's side belongs to this file of the diff.
    if (comment.filePath == file.path && locationIsOnFile(diff, file, comment.filePath, comment.side)) {
      out.push_back(comment);
    }
  }
  return out;
}

void DiffCommentsController::assignComments(std::vector<UserComment> comments) {
  comments_ = std::move(comments);
  // Raised before the signals, so a listener that compares versions already sees the new number
  // along with the new list.
  ++commentsVersion_;
  emit commentsChanged();
  emit changed();
}

void DiffCommentsController::setSelection(std::optional<LineSelection> selection) {
  if (selection_ == selection) return;
  selection_ = std::move(selection);
  emit changed();
}

void DiffCommentsController::setComposeBody(std::string body) {
  if (composeBody_ == body) return;
  composeBody_ = std::move(body);
  emit changed();
}

void DiffCommentsController::setComposeType(UserCommentType type) {
  if (composeType_ == type) return;
  composeType_ = type;
  emit changed();
}

void DiffCommentsController::setSubmitting(bool submitting) {
  if (isSubmitting_ == submitting) return;
  isSubmitting_ = submitting;
  emit changed();
}

void DiffCommentsController::setLastSubmissionError(std::optional<std::string> error) {
  if (lastSubmissionError_ == error) return;
  lastSubmissionError_ = std::move(error);
  emit changed();
}

void DiffCommentsController::clearComposition() {
  // Compared before the fields are reset, so that one changed signal covers all four, and none is
  // sent when the composition was already empty.
  const bool differs = compose_.has_value() || selection_.has_value() || !composeBody_.empty() ||
                       composeType_ != UserCommentType::note;
  compose_.reset();
  selection_.reset();
  composeBody_.clear();
  composeType_ = UserCommentType::note;
  if (differs) emit changed();
}

void DiffCommentsController::startCompose(const std::string& filePath, std::int64_t line, DiffSide side) {
  ComposeTarget target{filePath, line, std::nullopt, side, std::nullopt};
  if (selection_ && selection_->filePath == filePath && selection_->side == side && selection_->contains(line)) {
    const LineRange range = selection_->lines();
    target.line = range.lowerBound;
    // A selection of one line leaves lineEnd absent, the same form as a note started without a
    // selection.
    if (range.upperBound != range.lowerBound) target.lineEnd = range.upperBound;
  }
  const bool differs = compose_ != target || selection_.has_value() || !composeBody_.empty() ||
                       composeType_ != UserCommentType::note;
  compose_ = std::move(target);
  selection_.reset();
  composeBody_.clear();
  composeType_ = UserCommentType::note;
  if (differs) emit changed();
}

// Loads a stored note into the composition. Its id goes into editingID, which is what later makes
// submit update that note instead of inserting a new one.
void DiffCommentsController::beginEditing(const UserComment& comment) {
  ComposeTarget target{comment.filePath, comment.line, comment.lineEnd, comment.side, comment.id};
  const bool differs = compose_ != target || selection_.has_value() || composeBody_ != comment.body ||
                       composeType_ != comment.type;
  compose_ = std::move(target);
  selection_.reset();
  composeBody_ = comment.body;
  composeType_ = comment.type;
  if (differs) emit changed();
}

void DiffCommentsController::cancelCompose() { clearComposition(); }

// Saves the composition. The three refusals call the completion before submit returns; a real save
// calls it later on the main queue, or not at all if the controller is destroyed first.
void DiffCommentsController::submit(SubmitCompletion completion) {
  auto finish = [&completion](SubmitOutcome outcome) {
    if (completion) completion(outcome);
  };
  if (isSubmitting_) return finish(SubmitOutcome::busy);
  if (!compose_) return finish(SubmitOutcome::noTarget);
  // Trimming serves only this test; the body is saved with its whitespace as typed.
  if (text::trim(composeBody_, text::TrimSet::whitespacesAndNewlines).empty()) return finish(SubmitOutcome::blank);

  setLastSubmissionError(std::nullopt);
  setSubmitting(true);

  const ComposeTarget& target = *compose_;
  const UserComment* edited = nullptr;
  if (target.editingID) {
    auto found = std::find_if(comments_.begin(), comments_.end(),
                              [&](const UserComment& c) { return c.id == *target.editingID; });
    // If the edited note has left the list in the meantime, edited stays null and the text is
    // inserted as a new note with a new id.
    if (found != comments_.end()) edited = &*found;
  }
  std::optional<UserComment> note;
  bool isUpdate = false;
  if (edited != nullptr) {
    // Starting from a copy keeps the note's id, file, side and refs; the composition replaces only
    // its body, type and lines.
    note = *edited;
    note->body = composeBody_;
    note->type = composeType_;
    note->line = target.line;
    note->lineEnd = target.lineEnd;
    isUpdate = true;
  } else {
    // One reading of the clock serves both timestamps, so they are equal in a new note.
    const Timestamp stamp = now();
    note.emplace(UserCommentID::random(), repoId_, baseRef_, headRef_, target.filePath, target.side, target.line,
                 target.lineEnd, composeType_, composeBody_, stamp, stamp);
  }

  postAndReply(
      BackgroundExecutor::shared(),
      [repo = userCommentsRepo_, note = std::move(*note), isUpdate] {
        if (isUpdate) {
          repo->update(note);
        } else {
          repo->insert(note);
        }
      },
      mainQueue_, lifetime_.token(), [this, completion = std::move(completion)](JobResult<void> result) {
        SubmitOutcome outcome = SubmitOutcome::saved;
        // The composition is cleared only on success, so after a failure the text is still there
        // for another try.
        if (result) {
          clearComposition();
        } else {
          setLastSubmissionError(saveFailurePrefix + userErrorMessage(result.error(), "An unexpected error occurred."));
          outcome = SubmitOutcome::failed;
        }
        // State is settled before the completion runs: it can read lastSubmissionError, and a new
        // submit from inside it is not refused as busy.
        setSubmitting(false);
        if (completion) completion(outcome);
      });
}

// Deletes a note under the same busy flag as submit; a refused call leaves the error and the
// composition untouched.
void DiffCommentsController::deleteComment(const UserCommentID& id, DeleteCompletion completion) {
  if (isSubmitting_) {
    if (completion) completion(DeleteOutcome::busy);
    return;
  }
  setLastSubmissionError(std::nullopt);
  // Ends an edit of the note being deleted, so it cannot be submitted afterwards. This happens
  // before the outcome is known, so a failed delete does not bring the edit back.
  if (compose_ && compose_->editingID == id) clearComposition();
  setSubmitting(true);
  postAndReply(
      BackgroundExecutor::shared(), [repo = userCommentsRepo_, id] { (void)repo->deleteComment(id); }, mainQueue_,
      lifetime_.token(), [this, completion = std::move(completion)](JobResult<void> result) {
        DeleteOutcome outcome = DeleteOutcome::deleted;
        if (!result) {
          setLastSubmissionError(deleteFailurePrefix + userErrorMessage(result.error(), "An unexpected error occurred."));
          outcome = DeleteOutcome::failed;
        }
        setSubmitting(false);
        if (completion) completion(outcome);
      });
}

}  // namespace quorvex
