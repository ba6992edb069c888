/*
 * Runs one background job at a time and uses a generation counter to tell whether its reply still
 * belongs to the latest request. update() raises the counter and starts a job only when none is in
 * flight. launch() gives the pool a copy of the request, and the reply comes to apply() on the
 * main queue, which publishes the values or launches again for the newer request.
 */
#include "RepoDetailScreen/ReviewContextModel.h"

#include "CoreReviewPromptSupport/PromptTokenEstimator.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "RepoDetailScreen/ReviewContextWarningBuilder.h"

namespace quorvex {

ReviewContextModel::ReviewContextModel(MainQueue& mainQueue, QObject* parent) : QObject(parent), mainQueue_(mainQueue) {}

ReviewContextModel::~ReviewContextModel() { lifetime_.cancel(); }

void ReviewContextModel::update(Request request) {
  if (request_ && *request_ == request) return;
  // Has to be worked out before the next statement overwrites the old request.
  const bool diffChanged = !request_ || request_->diff != request.diff;
  request_ = std::move(request);
  ++generation_;
  bool cleared = warning_.has_value();
  warning_.reset();
  if (diffChanged) {
    cleared = cleared || preview_ != nullptr;
    preview_.reset();
  }
  const bool wasRunning = running_;
  // Nothing to compute without a diff: both values are none at once.
  running_ = request_->diff != nullptr;
  // With a job still in flight nothing starts here: its reply carries an older generation, and
  // apply() then launches for the request stored above.
  if (running_ && !inFlight_) launch();
  if (cleared || wasRunning != running_) emit changed();
}

void ReviewContextModel::launch() {
  inFlight_ = true;
  const std::uint64_t generation = generation_;
  // When only refs, reviewers or catalogue changed, the finished preview is kept and just the
  // warning is computed.
  const bool wantPreview = preview_ == nullptr;
  postAndReply(
      BackgroundExecutor::computation(),
      [request = *request_, wantPreview] {
        Result result;
        result.warning = ReviewContextWarningBuilder::contextWarning(request.diff.get(), request.baseRef,
                                                                     request.headRef, request.reviewers,
                                                                     request.catalogue);
        if (wantPreview) {
          result.preview = std::make_shared<const ReviewScopePreview>(
              *request.diff, ReviewDiffRenderer::Options::default_(), CharacterPromptTokenEstimator(4));
          result.previewOf = request.diff;
        }
        return result;
      },
      mainQueue_, lifetime_.token(),
      [this, generation](JobResult<Result> result) {
        // The builder and the preview cannot fail; a failure (out of memory) shows nothing.
        apply(generation, result ? std::move(result.value()) : Result{});
      });
}

void ReviewContextModel::apply(std::uint64_t generation, Result result) {
  inFlight_ = false;
  // A preview of the diff still shown is good even when the rest of the request moved on.
  bool changedNow = false;
  if (result.previewOf && request_ && result.previewOf == request_->diff && !preview_) {
    preview_ = std::move(result.preview);
    changedNow = true;
  }
  // For example, a job launched at generation 1 returns after another update() made it 2: its
  // warning is dropped and the latest request is launched. Without a diff there is nothing to
  // launch, and update() has already set running_ to false.
  if (generation != generation_) {
    if (request_ && request_->diff) launch();
    if (changedNow) emit changed();
    return;
  }
  running_ = false;
  warning_ = std::move(result.warning);
  emit changed();
}

}  // namespace quorvex
