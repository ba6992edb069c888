// The AI review tab of the repository screen: one panel at a time, chosen by AIReviewTabRules over the
// review model: the rerun setup, the loading panel of a running review, the failure, no-findings or
// report panel of a finished one, and before any review the pre-run panel or "No reviewers available".
// It computes what each panel is handed, sends every action back to the model or to the screen
// (Actions), and owns the one view-local flag the screen gives it, whether the rerun setup is open.
//
// Main thread only. The panel is rebuilt when a value it shows changes (the loading panel is updated in
// place, so its clock and timeline go on); while the add-reviewer picker of the pre-run panel is open
// the rebuild waits for it to close. The context warning and scope preview come from a
// ReviewContextModel, computed off the main thread only while a pre-run panel is shown.
//
//   auto* tab = new RepoDetailAIReviewTab(model, catalogue, settings, {.onOpenSettings = ..., ...});
//   tab->setCommentsController(comments);
#pragma once

#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesDiff/DiffSurfaceRules.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "RepoDetailScreen/AIReviewTabRules.h"
#include "RepoDetailScreen/ReviewContextModel.h"
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace quorvex {

class AIReviewCompleteView;
class AIReviewEmptyView;
class AIReviewOverviewView;
class DiffCommentsController;
class RepoDetailModel;
class SettingsStore;

class RepoDetailAIReviewTab : public QWidget {
  Q_OBJECT

 public:
  /// What the tab asks of the screen.
  struct Actions {
    std::function<void()> onOpenSettings;
    /// Makes the review the screen's active review (a start or rerun created it).
    std::function<void(const ReviewID&)> selectActiveReview;
    /// Switches the screen to the Diff tab.
    std::function<void()> showDiff;
    /// Scrolls the diff to the target once it is shown.
    std::function<void(const DiffScrollTarget&)> scrollDiffTo;
    /// Leaves a failed agent review for the reviewer picker, as the live agent run's failure does.
    std::function<void()> chooseReviewers;
  };

  /// `model` and `settings` must outlive the tab.
  RepoDetailAIReviewTab(RepoDetailModel& model, std::vector<ProviderDescriptor> providerCatalog, SettingsStore& settings,
                        Actions actions, QWidget* parent = nullptr);
  ~RepoDetailAIReviewTab() override;

  void setProviderCatalog(std::vector<ProviderDescriptor> catalogue);
  /// The screen's comments controller (not owned; may be null): its notes on the diff are shown.
  void setCommentsController(DiffCommentsController* comments);

  [[nodiscard]] bool isShowingRerunSetup() const noexcept { return showingRerunSetup_; }
  void setShowingRerunSetup(bool shown);

  // The actions of the panels.
  /// Re-run: the setup, offering the review's own reviewers and mode.
  void openRerunSetup();
  void startReview();
  void rerunReview();
  void makeSelectionDefault();
  void cancelRunningReview();
  void finishExternalReview();
  void openFindingInDiff(const std::string& path, std::int64_t line);

  /// What is shown, for tests and the screen.
  [[nodiscard]] AIReviewTabPanel panel() const noexcept { return shown_.panel; }
  [[nodiscard]] QWidget* panelWidget() const noexcept { return current_; }
  [[nodiscard]] AIReviewEmptyView* emptyView() const;
  [[nodiscard]] AIReviewLoadingView* loadingView() const;
  [[nodiscard]] AIReviewCompleteView* completeView() const;
  [[nodiscard]] AIReviewOverviewView* overviewView() const;
  [[nodiscard]] ReviewContextModel& context() noexcept { return context_; }
  [[nodiscard]] ReviewersPanelModel& reviewersPanel() noexcept { return reviewers_; }

 private:
  /// Every value the panel shows; the fields of other panels stay at their defaults.
  struct Shown {
    AIReviewTabPanel panel = AIReviewTabPanel::preRun;
    // The pre-run panel and the rerun setup.
    std::string head;
    std::string base;
    ChangedCounts counts;
    bool isGenerating = false;
    std::optional<AIReviewEmptyView::ContextWarning> contextWarning;
    std::shared_ptr<const ReviewScopePreview> scopePreview;
    ReviewerSelection selection;
    bool isCurrentDefault = false;
    std::vector<ProviderDescriptor> catalogue;
    std::vector<ExternalAgentDescriptor> agents;
    // The loading panel.
    std::string reviewerLabel;
    std::vector<Reviewer> roster;
    ReviewMode mode = ReviewMode::sequential;
    std::optional<std::int64_t> currentReviewerIndex;
    Timestamp startedAt{};
    std::int64_t findingCount = 0;
    bool isExternal = false;
    /// loading: the run has ended and its stored findings are being read; nothing to cancel.
    bool runEnded = false;
    ReviewActivityModel* activity = nullptr;
    // The failure, no-findings and report panels.
    std::vector<Comment> comments;
    std::optional<std::string> failure;
    bool cancelled = false;
    RepoDetailModel::FailureOffer failureOffer = RepoDetailModel::FailureOffer::providerSettings;
    std::optional<ReviewSummary> summary;
    std::vector<ReviewAnnotation> annotations;
    std::vector<UserComment> selfReviewComments;
    std::shared_ptr<const Diff> diff;
    std::vector<ReviewerOutcome> outcomes;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  [[nodiscard]] Shown compute();
  void refresh();
  void present(Shown shown);
  QWidget* makePanel();
  /// The loading panel's inputs from the shown values; its cancel fits the run (this screen's or another's).
  [[nodiscard]] AIReviewLoadingView::Inputs loadingInputs();
  QWidget* makeNoReviewers();

  RepoDetailModel& model_;
  std::vector<ProviderDescriptor> catalogue_;
  SettingsStore& settings_;
  Actions actions_;
  QPointer<DiffCommentsController> comments_;
  QMetaObject::Connection commentsConnection_;
  bool showingRerunSetup_ = false;
  ReviewContextModel context_;
  ReviewersPanelModel reviewers_;
  QVBoxLayout* column_;
  QWidget* current_ = nullptr;
  Shown shown_;
  bool built_ = false;
  bool refreshing_ = false;
  bool refreshAgain_ = false;
};

}  // namespace quorvex
