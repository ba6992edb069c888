// The two run entry points: the review's status around a single pass or a panel, the single pass's
// title and summary, and the failure message.
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/ReviewerPassFailure.h"
#include "CoreReviewEngine/RunnerLog.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "ProviderKit/VendorCatalog.h"

#include <mutex>
#include <utility>

namespace quorvex {

namespace {

// The reviewer of a panel run that is running at the moment; written by the chain's reviewer starts,
// read by the failure path.
class ActivePanelReviewer {
 public:
  // The new value replaces the old one under the lock, and an empty optional clears it.
  void set(std::optional<ReviewerID> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Returns a copy made while the lock is held; a reference would let the caller read the value
  // after the lock is released.
  [[nodiscard]] std::optional<ReviewerID> value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  // Mutable because the const reader has to lock it too.
  mutable std::mutex mutex_;
  std::optional<ReviewerID> value_;
};

// Status writes around a run are best effort: their errors never change the run's outcome.
void writeStatusDroppingErrors(ReviewsRepository& reviews, ReviewStatus status, std::optional<Timestamp> finishedAt,
                               std::optional<std::string> message, const ReviewID& id) {
  // The failure paths call this from inside a catch block, just before rethrowing. An exception
  // escaping from here would replace the one the caller is meant to see.
  try {
    reviews.updateStatus(status, finishedAt, std::move(message), id);
  } catch (...) {
    runnerlog::logger().error("status write failed: status={} review={} error={}", enumName(status), id.description(),
                              runnerlog::describe(std::current_exception()));
  }
}

// The token counts as well as the error's type: a cancelled run may surface as some other error,
// and that one must not be reported as a failure.
bool isCancelledRun(const std::exception_ptr& error, const CancelToken& token) {
  return isCancellation(error) || token.isCancelled();
}

// Every run that does not complete leaves a line with its reason: the diagnostics export reads them.
void logCancelled(const Review& review) {
  runnerlog::logger().notice("run cancelled: review={}", review.id.description());
}

// An absent reviewer or message is logged as "-". The single pass has no reviewer to pass in, so
// its lines show the dash there.
void logFailed(const Review& review, const std::optional<ReviewerID>& reviewer, const std::optional<std::string>& message,
               const std::exception_ptr& error) {
  runnerlog::logger().error("run failed: review={} reviewer={} reason={} error={}", review.id.description(),
                            reviewer ? reviewer->rawValue : std::string("-"), message.value_or("-"),
                            runnerlog::describe(error));
}

}  // namespace

// Runs one pass between the `running` status and either `completed` or `failed`. Whatever goes
// wrong inside the try ends in the one catch block, which separates cancellation from failure and
// then throws on to the caller.
void DiffReviewRunner::runSinglePass(const std::shared_ptr<Provider>& provider, const Review& review, const Diff& diff,
                                     const BookmarkData& bookmark, const std::optional<std::string>& intent,
                                     const std::vector<UserComment>& selfReviewComments, const std::string& model,
                                     bool supportsTools, ReasoningEffort reasoningEffort,
                                     const DescribePassFailure& describeFailure, const CancelToken& token,
                                     const std::optional<std::string>& reviewerName,
                                     UnreadableAnswerer answerer) const {
  writeStatusDroppingErrors(*reviewsRepo_, ReviewStatus::running, std::nullopt, std::nullopt, review.id);
  try {
    const PreparedReviewInputs inputs = prepareInputs(review, diff, bookmark);
    ProviderPassOptions pass{
        .provider = provider, .model = model, .intent = intent, .selfReviewComments = selfReviewComments};
    // The requested effort is copied only for a model that supports it; otherwise the option keeps
    // its default.
    if (VendorCapabilities::supportsReasoningEffort(model, std::nullopt)) pass.reasoningEffort = reasoningEffort;
    ReviewerPassResult result;
    if (supportsTools) {
      // The pass with tools reads from a folder, so it runs inside the callback that supplies that
      // folder. The options are moved out there, so the callback may run only once.
      result = bookmarks_->withAccessAsync(bookmark, [&](const std::filesystem::path& folder) {
        return runProviderPassWithTools(folder, review, diff, inputs, std::move(pass), token);
      });
    } else {
      result = runProviderPass(review, diff, inputs, pass, token);
    }
    // A pass can end normally after its run was cancelled (a stream that simply stops): the run must
    // still end as cancelled, not completed.
    token.throwIfCancelled();
    // A pass without a title leaves the stored one untouched.
    if (result.title) reviewsRepo_->updateTitle(result.title, review.id);
    // An empty summary counts as none, so no row is saved for it. Missing usage is stored as
    // absent token counts, not as zeros.
    if (result.summary && !result.summary->empty()) {
      overviewRepo_->saveSummary(ReviewSummary(
          review.id, *result.summary, model, result.usage ? std::optional(result.usage->promptTokens) : std::nullopt,
          result.usage ? std::optional(result.usage->completionTokens) : std::nullopt, result.readiness, now()));
    }
    // Checked again because cancellation may arrive during the writes above, and the run would
    // otherwise go on to be marked completed.
    token.throwIfCancelled();
    // This comes after the writes, so a title and summary that could be read are kept even though
    // the run then fails. The throw stays inside the try so that it gets the same failure message
    // and status as other errors.
    if (result.unreadable) {
      std::vector<std::string> names;
      if (reviewerName) names.push_back(*reviewerName);
      throw UnreadableAnswerError(std::move(names), {}, false, answerer, {result.unreadableCause});
    }
  } catch (...) {
    const auto error = std::current_exception();
    if (isCancelledRun(error, token)) {
      logCancelled(review);
      // Callers see one exception type for every cancellation, whatever error was caught. This
      // path skips the failure description and writes no `failed` status.
      throw CancellationError();
    }
    std::optional<std::string> message;
    if (describeFailure) message = describeFailure(error);
    // Logging has to come before the status write, which moves the message away.
    logFailed(review, std::nullopt, message, error);
    writeStatusDroppingErrors(*reviewsRepo_, ReviewStatus::failed, now(), std::move(message), review.id);
    throw;
  }
  // Outside the try, so an error raised here is not turned into a `failed` status by the handler
  // above.
  writeCompleted(review.id);
}

// Has the same status frame as the single pass, but leaves the reviewing to `runReviewers` and
// also works out which reviewer a failure belongs to.
void DiffReviewRunner::runPanel(const std::vector<ResolvedReviewer>& reviewers, ReviewMode mode, const Review& review,
                                const Diff& diff, const BookmarkData& bookmark,
                                const std::optional<std::string>& intent,
                                const std::vector<UserComment>& selfReviewComments,
                                const DescribePanelFailure& describeFailure, const ReviewerStart& onReviewerStart,
                                const CancelToken& token) const {
  writeStatusDroppingErrors(*reviewsRepo_, ReviewStatus::running, std::nullopt, std::nullopt, review.id);
  ActivePanelReviewer active;
  const ReviewerStart trackReviewerStart = [&](std::int64_t index) {
    std::optional<ReviewerID> id;
    // An index outside the list clears the active reviewer. With two reviewers, 0 and 1 select an
    // id, while -1 and 2 give none.
    if (index >= 0 && index < static_cast<std::int64_t>(reviewers.size()))
      id = reviewers[static_cast<std::size_t>(index)].reviewer.id();
    // Recorded before the caller's callback runs, so an error thrown by that callback is already
    // attributed to the reviewer being started.
    active.set(std::move(id));
    if (onReviewerStart) onReviewerStart(index);
  };
  try {
    runReviewers(reviewers, mode, review, diff, bookmark, intent, selfReviewComments, trackReviewerStart, token);
    token.throwIfCancelled();
  } catch (...) {
    const auto error = std::current_exception();
    if (isCancelledRun(error, token)) {
      logCancelled(review);
      throw CancellationError();
    }
    std::optional<std::string> message;
    // Starting guess: the reviewer that started last, or none if the failure came before any
    // start.
    std::optional<ReviewerID> blamed = active.value();
    std::exception_ptr underlying = error;
    try {
      // An `exception_ptr` cannot be inspected directly, so it is rethrown to test its type. A
      // `ReviewerPassFailure` names its own reviewer, which overrides the guess, and is unwrapped
      // so that the message describes the cause. Other errors keep the guess and are described as
      // they are.
      std::rethrow_exception(error);
    } catch (const ReviewerPassFailure& failure) {
      blamed = failure.reviewer();
      underlying = failure.underlyingError();
    } catch (...) {
    }
    if (describeFailure) message = describeFailure(blamed, underlying);
    logFailed(review, blamed, message, underlying);
    writeStatusDroppingErrors(*reviewsRepo_, ReviewStatus::failed, now(), std::move(message), review.id);
    // The inner handlers have finished by now, so this rethrows the error first caught, with its
    // `ReviewerPassFailure` wrapper if it had one, not the unwrapped cause.
    throw;
  }
  writeCompleted(review.id);
}

}  // namespace quorvex
