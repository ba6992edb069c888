// What the AI review tab of the repository screen shows: the screen's external-agent review in front of
// the tab content. While the agent run is live the content gives way to the live panel (the run banner
// and the activity timeline, or the agent's transcript until the timeline has something); a failed live
// run shows its failure panel alone (the whole message, then Re-run and a way back to the reviewer
// picker); a finished run, or a transcript restored from storage, puts the
// agent activity drawer under the content; otherwise the content shows alone.
//
// Main thread only. The area keeps no state of its own: it follows the model (and the activity feed of
// the run) and rebuilds its live panel when a value it shows changes. The agent's permission requests
// are not hosted here: the screen's agent connections decline them by themselves.
//
//   auto* area = new RepoDetailAgentReviewArea(model, catalogue, showRawThoughts, tab);
#pragma once

#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "PlatformFoundation/Time.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "RepoDetailScreen/AgentReviewAreaRules.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quorvex {

class AgentActivityDrawer;
class AgentReviewProgressModel;
class AgentTranscriptView;
class RepoDetailModel;
class ReviewActivityModel;
class ReviewActivityTimeline;
class ReviewRunBanner;

class RepoDetailAgentReviewArea : public QWidget {
  Q_OBJECT

 public:
  /// `model` must outlive the area; `phaseContent` (the tab content) becomes the area's child.
  RepoDetailAgentReviewArea(RepoDetailModel& model, std::vector<ProviderDescriptor> providerCatalog,
                            bool showRawReviewThoughts, QWidget* phaseContent, QWidget* parent = nullptr);
  ~RepoDetailAgentReviewArea() override;

  void setProviderCatalog(std::vector<ProviderDescriptor> catalogue);
  void setShowRawReviewThoughts(bool shown);

  /// The banner's cancel: cancels the model's agent run, when there is one.
  void cancelAgentRun();
  /// The failure panel's two ways on: run the review again, and leave the failed run for the picker.
  /// Without them the panel offers neither.
  void setFailureActions(std::function<void()> onRerun, std::function<void()> onChooseReviewers);

  /// What is shown, for tests.
  [[nodiscard]] AgentReviewAreaLayout layoutShown() const noexcept { return shown_.layout; }
  [[nodiscard]] QWidget* phaseContent() const noexcept { return content_; }
  [[nodiscard]] AgentActivityDrawer* drawer() const noexcept { return drawer_; }
  [[nodiscard]] ReviewRunBanner* banner() const noexcept { return banner_; }
  [[nodiscard]] ReviewActivityTimeline* timeline() const noexcept { return timeline_; }
  [[nodiscard]] AgentTranscriptView* transcript() const noexcept { return transcript_; }
  [[nodiscard]] QWidget* failurePanel() const noexcept { return failure_; }
  /// The failure panel's message; empty without one.
  [[nodiscard]] QString failureText() const;
  [[nodiscard]] QAbstractButton* failureRerunButton() const noexcept { return failureRerun_; }
  [[nodiscard]] QAbstractButton* failureChooseButton() const noexcept { return failureChoose_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Shown {
    AgentReviewAreaLayout layout = AgentReviewAreaLayout::content;
    AgentReviewProgressModel* progress = nullptr;
    std::string failure;
    // The live column.
    std::vector<Reviewer> roster;
    std::vector<ProviderDescriptor> catalogue;
    std::vector<ExternalAgentDescriptor> agents;
    ReviewMode mode = ReviewMode::sequential;
    std::optional<Timestamp> startedAt;
    bool hasBanner = false;
    ReviewActivityModel* activity = nullptr;
    bool showsTimeline = false;
    bool showRawThoughts = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  [[nodiscard]] Shown compute() const;
  void refresh();
  void follow(ReviewActivityModel* activity);
  void showDrawer(AgentReviewProgressModel* progress);
  [[nodiscard]] QWidget* makeLivePanel();
  [[nodiscard]] QWidget* makeFailurePanel();

  RepoDetailModel& model_;
  std::vector<ProviderDescriptor> catalogue_;
  bool showRawReviewThoughts_;
  QVBoxLayout* column_;
  QWidget* content_;
  QWidget* live_ = nullptr;
  AgentActivityDrawer* drawer_ = nullptr;
  AgentReviewProgressModel* drawerProgress_ = nullptr;
  ReviewRunBanner* banner_ = nullptr;
  ReviewActivityTimeline* timeline_ = nullptr;
  AgentTranscriptView* transcript_ = nullptr;
  QWidget* failure_ = nullptr;
  QLabel* failureMessage_ = nullptr;
  QAbstractButton* failureRerun_ = nullptr;
  QAbstractButton* failureChoose_ = nullptr;
  std::function<void()> onRerun_;
  std::function<void()> onChooseReviewers_;
  QPointer<ReviewActivityModel> followed_;
  QMetaObject::Connection activityConnection_;
  Shown shown_;
  bool built_ = false;
};

}  // namespace quorvex
