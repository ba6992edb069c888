// What the pre-run panel tells about the review's context before a start: the context warning
// (ReviewContextWarningBuilder) and the scope preview of the diff (ReviewScopePreview), both computed
// on the computation pool, since both render the whole diff.
//
// Main thread only. update() with a request equal to the last one does nothing; a new request clears
// the values it invalidates (the warning on any change, the scope preview when the diff changes) and
// computes them again. One job runs at a time: requests made while it runs are folded into the latest,
// which starts when the job returns, and the results of a superseded request are dropped. Destroying
// the model drops the replies on their way. changed() follows every change of the two values.
//
//   context.update({controller.diff(), base, head, model.reviewerSelection().reviewers, catalogue});
//   emptyInputs.contextWarning = context.contextWarning();
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewPromptSupport/ReviewScopePreview.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class ReviewContextModel : public QObject {
  Q_OBJECT

 public:
  struct Request {
    /// The diff on screen; compared by identity (a reload is a new diff).
    std::shared_ptr<const Diff> diff;
    std::string baseRef;
    std::string headRef;
    std::vector<Reviewer> reviewers;
    std::vector<ProviderDescriptor> catalogue;
    friend bool operator==(const Request&, const Request&) = default;
  };

  explicit ReviewContextModel(MainQueue& mainQueue, QObject* parent = nullptr);
  ~ReviewContextModel() override;

  void update(Request request);

  /// The warning for the current request; none until it is computed.
  [[nodiscard]] const std::optional<AIReviewEmptyView::ContextWarning>& contextWarning() const noexcept {
    return warning_;
  }
  /// The scope preview of the current diff; null without a diff and until it is computed.
  [[nodiscard]] const std::shared_ptr<const ReviewScopePreview>& scopePreview() const noexcept { return preview_; }
  /// A computation for the current request is still to come.
  [[nodiscard]] bool isComputing() const noexcept { return running_; }

 signals:
  void changed();

 private:
  struct Result {
    std::optional<AIReviewEmptyView::ContextWarning> warning;
    std::shared_ptr<const ReviewScopePreview> preview;
    /// The diff the preview was computed for; null when none was asked for.
    std::shared_ptr<const Diff> previewOf;
  };
  void launch();
  void apply(std::uint64_t generation, Result result);

  MainQueue& mainQueue_;
  CancelSource lifetime_;
  std::optional<Request> request_;
  std::uint64_t generation_ = 0;
  bool running_ = false;
  bool inFlight_ = false;
  std::optional<AIReviewEmptyView::ContextWarning> warning_;
  std::shared_ptr<const ReviewScopePreview> preview_;
};

}  // namespace quorvex
