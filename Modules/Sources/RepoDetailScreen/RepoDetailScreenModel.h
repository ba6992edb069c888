// The repository screen's own state and rules, without widgets: what the screen is built from, the
// diff controller and review model it makes from that, the screen's view-local values (the tab shown,
// a pending jump in the diff, the comments controller of the compared refs; the AI Review tab keeps its
// own rerun-setup flag), the values it derives for its pieces, and the actions of its tabs and alerts.
//
// Lives on the main thread. Construction only stores and builds: it starts no work and reads no file,
// database or setting (RepoDetailScreenTasks starts the loading). Every store notifies through
// changed() only when the value changes; tabChanged() carries the old and the new tab.
//
//   RepoDetailScreenModel screen(std::move(arguments), mainQueue);
//   screen.selectTab(DiffViewTab::selfReview);
//   screen.jumpToNote(note);   // Diff tab, the note's file selected, a new scroll target on its side
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/GitValues.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewPromptSupport/ReviewScopePreview.h"
#include "FeaturesAIReview/RunDiffReviewController.h"
#include "FeaturesDiff/DiffSurfaceRules.h"
#include "RepoDetailScreen/DiffViewTab.h"
#include "RepoDetailScreen/RepoDetailModel.h"
#include "RepoDetailScreen/RepoPathItem.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

class BookmarkStore;
class CommentsRepository;
class DiffCommentsController;
class FileContentReader;
class GitService;
class HighlightCache;
class KeychainStore;
class ProviderFactory;
class RepoDetailController;
class RepoSearch;
class ReviewIdBinding;
class ReviewOverviewRepository;
class ReviewersRepository;
class ReviewsRepository;
class SettingsStore;
class UserCommentsRepository;

/// Everything a repository screen is built from, in the order the navigation host hands it over.
/// Values are stored as given, without checks.
struct RepoDetailScreenArguments {
  Repo repo;
  std::shared_ptr<const BookmarkStore> bookmarks{};
  std::shared_ptr<GitService> git{};
  std::shared_ptr<const RepoSearch> repoSearch{};
  std::shared_ptr<const FileContentReader> fileReader{};
  std::shared_ptr<ReviewsRepository> reviewsRepo{};
  /// May be null: rosters are then neither stored nor read.
  std::shared_ptr<ReviewersRepository> reviewersRepo{};
  std::shared_ptr<UserCommentsRepository> userCommentsRepo{};
  std::shared_ptr<CommentsRepository> commentsRepo{};
  std::shared_ptr<ReviewOverviewRepository> overviewRepo{};
  std::shared_ptr<const KeychainStore> keychain{};
  std::shared_ptr<const ProviderFactory> providers{};
  RunDiffReviewController::PrecisionGateResolver precisionGateResolver{};
  std::vector<ProviderDescriptor> providerCatalog{};
  std::string bundleID{};
  /// Goes to the diff controller only.
  std::shared_ptr<HighlightCache> highlightCache{};
  std::vector<ExternalAgentDescriptor> agentDescriptors{};
  /// The agents are still being read: `initialSelection` is held as given, agents and all, until the
  /// first updateAgentDescriptors reconciles it once.
  bool agentDescriptorsPending = false;
  std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory{};
  std::shared_ptr<AgentReviewSessionsRepository> agentSessionsRepo{};
  /// The selection the reviewer picker starts with; none: the catalogue's default at medium effort.
  std::optional<ReviewerSelection> initialSelection{};
  std::function<void(const ReviewerSelection&)> persistDefaultSelection{};
  std::optional<RepoRoute> initialRoute{};
  /// A review the application asks the screen to open; owned by the parent, must outlive the screen.
  ReviewIdBinding* initialReviewId = nullptr;
  /// The review the application treats as active; owned by the parent, must outlive the screen.
  ReviewIdBinding* activeReviewId = nullptr;
  std::function<void()> onOpenSettings{};
  /// A crumb of the path bar was picked.
  std::function<void(const RepoPathSelection&)> onPathSelection{};
  std::function<void(const CommitInfo& commit, const std::string& branch)> onCommitNavigation{};
  /// Cancels a run of a review held elsewhere (the MCP-started runs) and waits for it; called off the
  /// main thread.
  RepoDetailModel::ExternalRunCanceller cancelExternalRun{};
  /// Keeps the screen's run going after the screen is gone; none: the run ends with the screen.
  std::shared_ptr<ReviewRunKeeper> runKeeper{};
  /// The user defaults: the diff view's mode and list width, the developer options.
  std::shared_ptr<SettingsStore> settings{};
};

class RepoDetailScreenModel : public QObject {
  Q_OBJECT

 public:
  /// Added and removed lines.
  struct LineTotals {
    std::int64_t added = 0;
    std::int64_t removed = 0;
    friend bool operator==(const LineTotals&, const LineTotals&) = default;
  };

  /// The tokens per character the scope preview estimates with.
  static constexpr std::int64_t previewCharactersPerToken = 4;

  /// Builds the diff controller and the review model; starts nothing. The bindings must be set.
  RepoDetailScreenModel(RepoDetailScreenArguments arguments, MainQueue& mainQueue, QObject* parent = nullptr);
  ~RepoDetailScreenModel() override;
  RepoDetailScreenModel(const RepoDetailScreenModel&) = delete;
  RepoDetailScreenModel& operator=(const RepoDetailScreenModel&) = delete;

  // MARK: What the screen holds

  [[nodiscard]] const RepoDetailScreenArguments& arguments() const noexcept { return arguments_; }
  [[nodiscard]] RepoDetailController& controller() const noexcept { return *controller_; }
  [[nodiscard]] RepoDetailModel& model() const noexcept { return *model_; }
  [[nodiscard]] ReviewIdBinding& initialReviewId() const noexcept { return *arguments_.initialReviewId; }
  [[nodiscard]] ReviewIdBinding& activeReviewId() const noexcept { return *arguments_.activeReviewId; }
  [[nodiscard]] MainQueue& mainQueue() const noexcept { return mainQueue_; }

  [[nodiscard]] DiffViewTab activeTab() const noexcept { return activeTab_; }
  [[nodiscard]] const std::optional<DiffScrollTarget>& pendingScrollTarget() const noexcept { return pendingScrollTarget_; }
  /// The notes of the compared refs; null until the screen's task made one.
  [[nodiscard]] DiffCommentsController* commentsController() const noexcept { return commentsController_.get(); }

  // MARK: Derived values (main thread)

  /// The progress indicator fills the screen: no diff while a requested review is pending, or the
  /// first branch load of a live screen.
  [[nodiscard]] bool showsLoadingPlaceholder() const;
  /// Over every file of the diff; 0 and 0 without one. Counted once per diff.
  [[nodiscard]] LineTotals diffLineTotals() const;
  /// The notes on files of the diff (each once); 0 without a diff or a comments controller.
  [[nodiscard]] std::int64_t selfReviewNoteCount() const;
  /// The notes for the AI review: with a diff only those on its files, in the controller's order.
  [[nodiscard]] std::vector<UserComment> selfReviewCommentsInDiff() const;
  /// The diff's prompt preview at the default rendering options; none without a diff.
  [[nodiscard]] std::optional<ReviewScopePreview> scopePreview() const;
  /// "<base>→<head>" of the controller's comment refs; none while they cannot be formed.
  [[nodiscard]] std::optional<std::string> commentRefsKey() const;
  /// The AI findings the diff shows inline: the review's findings once its phase is complete.
  [[nodiscard]] std::vector<Comment> diffReviewComments() const;
  /// The AI Review tab's badge: the reviewers of the review on screen, else the selection's.
  [[nodiscard]] std::string aiReviewModelText() const;

  // MARK: Actions

  void selectTab(DiffViewTab tab);
  /// The Self Review tab's jump: the Diff tab, the note's file (by path and side) selected, and a new
  /// scroll target at the note's first line on its side.
  void jumpToNote(const UserComment& note);
  /// Opens an AI finding in the diff: its file on the new side, a new target at the line.
  void openFindingInDiff(const std::string& filePath, std::int64_t line);
  /// Deletes the note through the comments controller; nothing without one. Returns at once.
  void deleteUserComment(const UserComment& note);
  /// The banner's "Refresh diff".
  void refreshDiff();
  void setPendingScrollTarget(std::optional<DiffScrollTarget> target);
  /// Selects the target's file (by path and side) and hands the diff the target.
  void scrollDiffTo(const DiffScrollTarget& target);
  /// A start or rerun created this review.
  void selectActiveReview(const ReviewID& id);
  /// The "Repository" alert went: clears the controller's errorMessage.
  void clearErrorMessage();
  /// The "Diff" alert went: clears the controller's diffErrorMessage.
  void clearDiffErrorMessage();
  /// Later catalogues and agents reach the model (it ignores equal lists).
  void updateProviderCatalog(std::vector<ProviderDescriptor> catalog);
  void updateAgentDescriptors(std::vector<ExternalAgentDescriptor> descriptors);

  // MARK: For the screen's tasks

  /// Replaces the comments controller (none for no refs) and has the new one follow its notes.
  void replaceCommentsController(std::optional<std::pair<std::string, std::string>> refs);

 signals:
  void changed();
  void tabChanged(quorvex::DiffViewTab previous, quorvex::DiffViewTab current);
  /// Carries the new value: a slot that runs after the diff surface consumed it still sees the target.
  void pendingScrollTargetChanged(const std::optional<quorvex::DiffScrollTarget>& target);
  void commentsControllerChanged();

 private:
  RepoDetailScreenArguments arguments_;
  MainQueue& mainQueue_;
  std::unique_ptr<RepoDetailController> controller_;
  // The diff the totals were counted for (not kept alive by it) and its totals.
  mutable std::weak_ptr<const Diff> countedDiff_;
  mutable LineTotals countedTotals_;
  std::unique_ptr<RepoDetailModel> model_;
  DiffViewTab activeTab_ = DiffViewTab::diff;
  std::optional<DiffScrollTarget> pendingScrollTarget_;
  std::unique_ptr<DiffCommentsController> commentsController_;
};

}  // namespace quorvex
