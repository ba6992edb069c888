// The report of a review on the AI review tab: the review cockpit in a resizable outline column on the
// left; on the right the run banner, the scrolling report (summary, architectural notes, findings by
// file, or the notice that the review surfaced nothing, then the re-run row) and the activity drawer of
// the last run. It keeps no state: every list is derived from the inputs, every action goes back
// through a callback. The outline width is kept under "AIReviewOverview.outlineWidth".
//
//   auto* report = new AIReviewOverviewView(inputs, settings);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "PlatformFoundation/SettingsStore.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewReportPresentation/AIReviewAnchors.h"
#include "ReviewReportPresentation/ReportRules.h"
#include "ReviewRunPresentation/ReviewRunDisplayState.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QScrollArea;

namespace quorvex {

class ReviewActivityDrawer;
class ReviewCockpit;
class ReviewActivityModel;
class ReviewRunBanner;
class ReviewersPanelModel;

class AIReviewOverviewView : public QWidget {
 public:
  static constexpr const char* reportSpace = "AIReviewOverviewReport";
  static constexpr const char* outlineWidthKey = "AIReviewOverview.outlineWidth";

  struct Inputs {
    std::optional<ReviewSummary> summary{};
    std::vector<ReviewAnnotation> annotations{};
    std::vector<Comment> comments{};
    std::vector<UserComment> selfReviewComments{};
    std::optional<Diff> diff{};
    std::optional<ReviewRunDisplayState> running{};
    std::vector<ProviderDescriptor> catalog{};
    /// The external agents' own names; an agent without one goes by its id.
    std::vector<AgentName> agentNames{};
    std::vector<Reviewer> reviewerRoster{};
    std::vector<ReviewerOutcome> reviewerOutcomes{};
    ReviewMode mode = ReviewMode::sequential;
    /// Not owned; may be null.
    ReviewActivityModel* activity = nullptr;
    ReviewerSelection selection{};
    /// The reviewer panel's model over the same selection (for the empty-report notice); may be null.
    ReviewersPanelModel* reviewers = nullptr;
    std::function<void(const std::string& path, std::int64_t line)> onViewInDiff{};
    std::function<void()> onRerun{};
  };

  /// One group per path with a finding or a non-blank self-review note, ordered by path.
  [[nodiscard]] static std::vector<FindingsFileGroup> fileGroups(const std::vector<Comment>& comments,
                                                                 const std::vector<UserComment>& selfReviewComments,
                                                                 const std::optional<Diff>& diff);
  /// Findings and notes per reviewer id (raw value); reviewers without any have no entry.
  [[nodiscard]] static std::map<std::string, std::int64_t> findingCountsByReviewer(
      const std::vector<Comment>& comments, const std::vector<ReviewAnnotation>& annotations);
  /// The roster by id, named as the reviewer panel names it (agents' names, the provider catalogue).
  [[nodiscard]] static ReviewerByID reviewerByID(const std::vector<Reviewer>& roster,
                                                 std::vector<AgentName> agentNames = {},
                                                 std::vector<ProviderDescriptor> catalog = {});

  AIReviewOverviewView(Inputs inputs, SettingsStore& settings, QWidget* parent = nullptr);
  ~AIReviewOverviewView() override;

  [[nodiscard]] ReviewCockpit* cockpit() const noexcept { return cockpit_; }
  [[nodiscard]] ReviewRunBanner* banner() const noexcept { return banner_; }
  [[nodiscard]] QScrollArea* report() const noexcept { return report_; }
  [[nodiscard]] ReviewActivityDrawer* drawer() const noexcept { return drawer_; }
  [[nodiscard]] QAbstractButton* rerunButton() const noexcept { return rerun_; }
  /// The report's rows in order, by name: "summary", "divider", "notes", "findings", "empty", "rerun".
  [[nodiscard]] const std::vector<std::string>& rowNames() const noexcept { return rows_; }

 private:
  Inputs inputs_;
  ReviewCockpit* cockpit_ = nullptr;
  ReviewRunBanner* banner_ = nullptr;
  QScrollArea* report_ = nullptr;
  ReviewActivityDrawer* drawer_ = nullptr;
  QAbstractButton* rerun_ = nullptr;
  std::vector<std::string> rows_;
};

}  // namespace quorvex
