/*
 * Holds the small shared pieces of a review run: wording and logging of errors, the limit on tool
 * rounds, and the final status write. A caught exception goes through one describing function,
 * whether it ends up in the log or in the text of a ReviewerPassFailure. The round limit is pure
 * arithmetic on the diff and prompt sizes, while the status write touches the repository.
 */
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/ReviewerPassFailure.h"
#include "CoreReviewEngine/RunnerLog.h"
#include "PlatformFoundation/ErrorDescription.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex {

namespace runnerlog {

// Built on the first call; C++ makes that initialization safe when several reviewer threads arrive
// at once.
const Logger& logger() {
  static const Logger log(std::string(kLogSubsystem), "ReviewEngine.Runner");
  return log;
}

std::string describe(const std::exception_ptr& error) {
  if (!error) return "no error";
  return errorDescription(error, "unknown error");
}

}  // namespace runnerlog

// The text is made from the member because the parameter has already been moved from, so
// underlyingError_ must be declared before description_.
ReviewerPassFailure::ReviewerPassFailure(ReviewerID reviewer, std::exception_ptr underlyingError)
    : reviewer_(std::move(reviewer)),
      underlyingError_(std::move(underlyingError)),
      description_(runnerlog::describe(underlyingError_)) {}

DiffReviewRunner::DiffReviewRunner(Options options)
    : reviewsRepo_(std::move(options.reviewsRepo)),
      commentsRepo_(std::move(options.commentsRepo)),
      overviewRepo_(std::move(options.overviewRepo)),
      bookmarks_(std::move(options.bookmarks)),
      git_(std::move(options.git)),
      repoSearch_(std::move(options.repoSearch)),
      fileReader_(std::move(options.fileReader)),
      findingPrecisionGate_(std::move(options.findingPrecisionGate)),
      contextWindowTokens_(std::move(options.contextWindowTokens)),
      adaptiveContextForTools_(options.adaptiveContextForTools),
      activitySink_(std::move(options.activitySink)),
      skeletonCompression_(options.skeletonCompression),
      codeIntelligenceToolsEnabled_(options.codeIntelligenceToolsEnabled),
      answerLimits_(options.answerLimits) {}

std::int64_t toolRoundBudget(const std::vector<DiffFile>& files, const DiffReviewPrompt::PromptSizing& sizing) {
  std::int64_t changed = 0;
  for (const auto& file : files) {
    const auto counts = file.lineCounts();
    changed += counts.added + counts.removed;
  }
  double x = static_cast<double>(changed) / 250.0 + static_cast<double>(files.size()) +
             2.0 * static_cast<double>(sizing.omittedDiffFiles);
  // An empty diff gives 0, whose logarithm is minus infinity and cannot be cast to an integer.
  if (!(x > 1.0)) x = 1.0;
  // Growth is logarithmic: 1000 changed lines in 4 files with none omitted give x = 8, so 3 + 5 =
  // 8 rounds.
  const auto r = static_cast<std::int64_t>(std::ceil(std::log2(x)));
  return std::clamp<std::int64_t>(r + 5, 6, 16);
}

// Returns normally even when both attempts fail, so the caller cannot tell from it whether the
// status was stored.
void DiffReviewRunner::writeCompleted(const ReviewID& reviewId) const {
  // A lost `completed` write would leave a review whose findings are all stored `running` until the
  // next launch fails it: one retry, and the log says what happened.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      reviewsRepo_->updateStatus(ReviewStatus::completed, now(), reviewId);
      return;
    } catch (...) {
      runnerlog::logger().error("status write failed: status=completed attempt={} review={} error={}", attempt,
                                reviewId.description(), runnerlog::describe(std::current_exception()));
    }
  }
}

}  // namespace quorvex
