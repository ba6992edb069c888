// The AI review tab while a review runs: the run banner (a run with a roster) or the panel's own header
// (model chip, "Reviewing your branch…", the elapsed time each second, Cancel), a rule, then the live
// activity timeline once the activity has content, and until then a waiting state with the findings so
// far and the files being read.
//
//   auto* loading = new AIReviewLoadingView({.model = "gpt-5", .reviewerRoster = roster, ...});
#pragma once

#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "PlatformFoundation/Time.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewPresentation/ReviewerSlot.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QShortcut;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace quorvex {

class ReviewActivityModel;
class ReviewActivityTimeline;
class ReviewRunBanner;
class RunLabel;

/// "m:ss elapsed" from `startedAt` to `now`; minutes do not roll over into hours; a future start reads 0:00.
[[nodiscard]] std::string loadingElapsedText(Timestamp startedAt, Timestamp now);
/// "Scanning the diff…", "1 finding so far", "n findings so far".
[[nodiscard]] std::string loadingProgressHeadline(std::int64_t findingCount);
/// "Reading n files · thoughts compressed".
[[nodiscard]] std::string loadingProgressDetail(std::int64_t changedFileCount);

class AIReviewLoadingView : public QWidget {
 public:
  struct Inputs {
    std::string model;
    std::vector<Reviewer> reviewerRoster{};
    std::vector<ProviderDescriptor> catalog{};
    /// The external agents' own names; an agent without one goes by its id.
    std::vector<AgentName> agentNames{};
    ReviewMode mode = ReviewMode::sequential;
    std::optional<std::int64_t> currentReviewerIndex{};
    Timestamp startedAt{};
    std::int64_t findingCount = 0;
    std::int64_t changedFileCount = 0;
    std::function<void()> onCancel{};
    /// Not owned; may be null.
    ReviewActivityModel* activity = nullptr;
    bool showRawReviewThoughts = false;
  };

  explicit AIReviewLoadingView(Inputs inputs, QWidget* parent = nullptr);
  ~AIReviewLoadingView() override;

  void setInputs(Inputs inputs);

  /// What the view shows, for tests.
  [[nodiscard]] ReviewRunBanner* banner() const noexcept { return banner_; }
  [[nodiscard]] QWidget* ownHeader() const noexcept { return ownHeader_; }
  [[nodiscard]] QAbstractButton* cancelButton() const noexcept { return cancel_; }
  [[nodiscard]] QString elapsedText() const;
  [[nodiscard]] QString headlineText() const;
  [[nodiscard]] QString detailText() const;
  [[nodiscard]] bool isShowingTimeline() const;
  [[nodiscard]] ReviewActivityTimeline* timeline() const noexcept { return timeline_; }
  /// Refreshes the elapsed time now.
  void tick();

 private:
  void rebuildHeader();
  void followActivity();
  void cancelFromKeyboard();

  Inputs inputs_;
  QVBoxLayout* root_;
  QWidget* headerSlot_;
  ReviewRunBanner* banner_ = nullptr;
  QWidget* ownHeader_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
  RunLabel* elapsed_ = nullptr;
  QStackedWidget* body_;
  RunLabel* headline_;
  RunLabel* detail_;
  ReviewActivityTimeline* timeline_ = nullptr;
  QPointer<ReviewActivityModel> observed_;
  QMetaObject::Connection activityConnection_;
  QTimer* clock_;
  QShortcut* escape_;
};

}  // namespace quorvex
