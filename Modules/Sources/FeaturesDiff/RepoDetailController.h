// The model of one repository's Diff tab: what the user compares (a base and a head, the working tree
// against a base, or one commit), the loaded diff with its loading and error state, the shown commit
// and its neighbours, the newest commit of the screen's branch, a stored review shown instead of a
// live diff, the repository state recorded for the last load (to flag fresher changes), and the
// per-file caches the diff text surface renders from.
//
// Lives on the main thread. Getters are plain; every store notifies through changed() only when the
// value changes (in-place changes of a table always notify). Operations start their Git, file,
// refinement and highlighting work on background executors and apply the results on the main thread,
// then run the optional completion. Results of a load that a newer one replaced are dropped, and so are
// per-file results for a file whose entries were dropped meanwhile. Destroying the controller drops
// every reply still on its way and ends the change watch.
//
// Files are told apart by DiffFile::id (the path, except for the later half of a type change; see
// DiffFileIdentity.h): the selection and every per-file table are keyed by it.
//
//   RepoDetailController controller(repo, bookmarks, git, reader, highlightCache, route, mainQueue);
//   controller.loadBranches();                 // applies the initial selections, loads a route's diff
//   auto watch = controller.watchForChanges(); // polls every 2 s while a live diff is shown
//   controller.prepareFile(*controller.selectedFilePath(), HighlightTheme::light());
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/DiffSnapshot.h"
#include "CoreDomain/GitValues.h"
#include "CoreDomain/HunkRefiner.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/UserComment.h"
#include "HighlightKit/HighlightCache.h"
#include "HighlightKit/HighlightTheme.h"
#include "HighlightKit/HighlighterLanguage.h"
#include "PlatformFoundation/Executors.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvex {

class BookmarkStore;
class FileContentReader;
class GitService;
class Highlighter;

/// The repository state read just before a successful load's diff and compared by change detection.
struct WatcherSnapshot {
  /// Every branch: name -> object id; of two branches with one name, the first counts.
  std::map<std::string, std::string> branchOidByName;
  /// Read only for a working-tree diff, the one load it tells about; zero for the others.
  WorkingTreeStatus workingTreeStatus{0, 0, 0, 0};

  friend bool operator==(const WatcherSnapshot&, const WatcherSnapshot&) = default;
};

/// The neighbours of the shown commit on its branch.
struct CommitPathNavigationState {
  /// The commit just newer (towards the tip).
  std::optional<CommitInfo> previous;
  /// The commit just older (its first parent on the walked path).
  std::optional<CommitInfo> next;
  bool isLoading = false;
};

/// The request of the neighbour lookup, taken from the initial route.
struct CommitPathNavigationKey {
  std::string branch;
  std::string sha;
  friend bool operator==(const CommitPathNavigationKey&, const CommitPathNavigationKey&) = default;
};

/// The request of the branch tip lookup.
struct LatestBranchCommitKey {
  std::string branch;
};

class RepoDetailController : public QObject {
  Q_OBJECT

 public:
  /// What is compared: two refs (from their merge base to the head), or the working tree against the
  /// merge base of the base and the checked-out head.
  enum class DiffMode { branchToBranch, workingTree };

  /// What one diff load asks of Git (3 context lines).
  struct DiffLoadPlan {
    enum class Kind { branchToBranch, workingTree, singleCommit };
    Kind kind = Kind::branchToBranch;
    /// branchToBranch and workingTree.
    std::string baseOid;
    /// branchToBranch.
    std::string headOid;
    /// singleCommit.
    std::string sha;

    [[nodiscard]] static DiffLoadPlan branchToBranch(std::string baseOid, std::string headOid);
    [[nodiscard]] static DiffLoadPlan workingTree(std::string baseOid);
    [[nodiscard]] static DiffLoadPlan singleCommit(std::string sha);
    friend bool operator==(const DiffLoadPlan&, const DiffLoadPlan&) = default;
  };

  /// The refs of the last successful live load, as change detection compares them: the plan's kind
  /// and the base and head as chosen (branch names are looked up in the snapshots).
  struct WatchedRefs {
    DiffLoadPlan::Kind kind = DiffLoadPlan::Kind::branchToBranch;
    std::optional<std::string> base;
    std::optional<std::string> head;
    friend bool operator==(const WatchedRefs&, const WatchedRefs&) = default;
  };

  /// The head of the user's notes on the working tree's uncommitted changes.
  static constexpr std::string_view workingTreeCommentHead = "WORKINGTREE";

  /// The key pair of the user's notes.
  struct CommentRefs {
    std::string base;
    std::string head;
    friend bool operator==(const CommentRefs&, const CommentRefs&) = default;
  };

  using Completion = std::function<void()>;
  using Lines = std::shared_ptr<const std::vector<std::string>>;
  using FileLineCache = std::unordered_map<std::string, Lines>;
  using IntraLineTable = std::unordered_map<std::string, std::shared_ptr<const IntraLineLookup>>;
  using HighlightTable = std::unordered_map<std::string, std::shared_ptr<const HighlightedLineMap>>;
  using RenderVersionTable = std::unordered_map<std::string, std::int64_t>;
  using HighlighterTable = std::unordered_map<HighlighterLanguage, std::shared_ptr<Highlighter>>;

  /// Stops a change watch; copies share the watch. Stopping twice, or after the controller went, is
  /// harmless.
  class ChangeWatch {
   public:
    ChangeWatch() = default;
    void stop() const;
    [[nodiscard]] bool isStopped() const;

   private:
    friend class RepoDetailController;
    std::shared_ptr<CancelSource> source_;
  };

  /// The services are shared with the background work, which may outlive the controller; the
  /// application passes one highlight cache (capacity 64) to every controller. Starts nothing.
  RepoDetailController(Repo repo, std::shared_ptr<const BookmarkStore> bookmarks, std::shared_ptr<GitService> git,
                       std::shared_ptr<const FileContentReader> fileReader,
                       std::shared_ptr<HighlightCache> highlightCache, std::optional<RepoRoute> initialRoute,
                       MainQueue& mainQueue, QObject* parent = nullptr);
  ~RepoDetailController() override;
  RepoDetailController(const RepoDetailController&) = delete;
  RepoDetailController& operator=(const RepoDetailController&) = delete;

  // MARK: Construction inputs

  [[nodiscard]] const Repo& repo() const noexcept { return repo_; }
  [[nodiscard]] const std::optional<RepoRoute>& initialRoute() const noexcept { return initialRoute_; }

  // MARK: Observable state

  /// Local branches in the Git service's order.
  [[nodiscard]] const std::vector<BranchRef>& branches() const noexcept { return branches_; }
  [[nodiscard]] const std::optional<std::string>& baseSelection() const noexcept { return baseSelection_; }
  [[nodiscard]] const std::optional<std::string>& headSelection() const noexcept { return headSelection_; }
  [[nodiscard]] DiffMode diffMode() const noexcept { return diffMode_; }
  /// When set, decides the load plan and the comment key pair whatever the other selections say.
  [[nodiscard]] const std::optional<std::string>& singleCommitSha() const noexcept { return singleCommitSha_; }
  /// The branch list is loading (with a route, also the first diff load).
  [[nodiscard]] bool isLoading() const noexcept { return isLoading_; }
  /// Why loading the repository failed.
  [[nodiscard]] const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
  /// The diff on screen, files with distinct ids; null when there is none. Immutable: hold the pointer
  /// to keep a diff while working on it elsewhere.
  [[nodiscard]] const std::shared_ptr<const Diff>& diff() const noexcept { return diff_; }
  /// Metadata of the single commit shown.
  [[nodiscard]] const std::optional<CommitInfo>& commit() const noexcept { return commit_; }
  [[nodiscard]] const CommitPathNavigationState& commitNavigation() const noexcept { return commitNavigation_; }
  [[nodiscard]] const std::optional<CommitInfo>& latestBranchCommit() const noexcept { return latestBranchCommit_; }
  [[nodiscard]] bool isLoadingLatestBranchCommit() const noexcept { return isLoadingLatestBranchCommit_; }
  /// The id of the file shown (DiffFile::id).
  [[nodiscard]] const std::optional<std::string>& selectedFilePath() const noexcept { return selectedFilePath_; }
  /// A diff load is in flight.
  [[nodiscard]] bool isLoadingDiff() const noexcept { return isLoadingDiff_; }
  [[nodiscard]] const std::optional<std::string>& diffErrorMessage() const noexcept { return diffErrorMessage_; }
  /// The repository changed after the shown diff was loaded.
  [[nodiscard]] bool hasFresherChanges() const noexcept { return hasFresherChanges_; }
  /// Branch ids and working-tree status read just before the last successful live load's diff.
  [[nodiscard]] const std::optional<WatcherSnapshot>& loadedSnapshot() const noexcept { return loadedSnapshot_; }
  /// What change detection compares: the refs of the last successful live load.
  [[nodiscard]] const std::optional<WatchedRefs>& watchedRefs() const noexcept { return watchedRefs_; }
  /// The stored snapshot being shown.
  [[nodiscard]] const std::optional<DiffSnapshot>& historicalSnapshot() const noexcept { return historicalSnapshot_; }
  /// A stored review is shown; live loading and change detection are off for good.
  [[nodiscard]] bool isHistorical() const noexcept { return isHistorical_; }
  [[nodiscard]] bool historicalWorkingTreeDiffIsOutOfDate() const noexcept {
    return historicalWorkingTreeDiffIsOutOfDate_;
  }
  /// The ref whose contents form the new side; nil for the working tree and a stored snapshot.
  [[nodiscard]] const std::optional<std::string>& currentHeadRef() const noexcept { return currentHeadRef_; }

  // MARK: Per-file caches, keyed by DiffFile::id; a missing entry is not loaded yet
  //
  // A reload keeps the entries of a file whose hunks and status are unchanged and drops those of a
  // changed or vanished one; head lines (and their colours) also go when they were read at another
  // head than the new load's, so they never go stale.

  /// New-side lines: the working-tree file, the file at currentHeadRef, or a snapshot's post-change lines.
  [[nodiscard]] const FileLineCache& fileLineCache() const noexcept { return fileLineCache_; }
  /// Intra-line change ranges per hunk and line.
  [[nodiscard]] const IntraLineTable& intraLineByFile() const noexcept { return intraLineByFile_; }
  /// Syntax-coloured new-side lines by 1-based line number.
  [[nodiscard]] const HighlightTable& highlightedByFile() const noexcept { return highlightedByFile_; }
  /// Raised by one whenever any of the three entries above changes for the file.
  [[nodiscard]] const RenderVersionTable& diffRenderContentVersionByPath() const noexcept {
    return diffRenderContentVersionByPath_;
  }
  /// The highlighter of each language this controller coloured with: the process's one
  /// (Highlighter::shared), whose queries are compiled once for every controller.
  [[nodiscard]] const HighlighterTable& highlighters() const noexcept { return highlighters_; }

  /// The file's render version (0 when absent).
  [[nodiscard]] std::int64_t renderVersion(const std::string& fileId) const;
  /// True when the file's new-side lines will not change without a reload: they are cached, or the
  /// last read of them failed or was skipped (a removed or binary file, a stored snapshot without
  /// them). A settled file without an entry is shown with no head lines.
  [[nodiscard]] bool fileLinesSettled(const std::string& fileId) const;
  /// The selected file of the shown diff, or null.
  [[nodiscard]] const DiffFile* selectedFile() const;

  // MARK: Selections (each notifies only on a real change; nothing else happens until loadDiff)

  void setBaseSelection(std::optional<std::string> value);
  void setHeadSelection(std::optional<std::string> value);
  void setDiffMode(DiffMode value);
  /// A file id of the shown diff (or any text; a missing file shows nothing).
  void setSelectedFilePath(std::optional<std::string> fileId);
  /// Selects the file a note's or finding's location is on (fileForLocation); false when no file has
  /// the path.
  bool selectFileForLocation(const std::string& path, DiffSide side);
  void setErrorMessage(std::optional<std::string> value);
  void setDiffErrorMessage(std::optional<std::string> value);

  // MARK: Synchronous readers

  /// Whether the selections make a diff.
  [[nodiscard]] bool canShowDiff() const;
  /// The key pair of the user's notes for the selections (texts as chosen).
  [[nodiscard]] std::optional<CommentRefs> commentRefs() const;
  [[nodiscard]] bool initialRouteIsBranch() const;
  [[nodiscard]] std::optional<std::string> initialRouteBranch() const;
  [[nodiscard]] bool initialRouteHasCommitBranch() const;
  [[nodiscard]] std::optional<std::string> initialRouteCommitBranch() const;

  /// True when `fresh` shows no change against `loaded` for what was loaded: branch names are looked
  /// up in both (absent from both matches, present in one is a change, else the ids must be equal);
  /// a working-tree load also compares every branch and the four status counts; a single commit
  /// always matches.
  [[nodiscard]] static bool snapshotMatchesLoad(const WatcherSnapshot& fresh, const WatcherSnapshot& loaded,
                                                const WatchedRefs& refs);

  // MARK: Loading

  /// Lists the branches, applies the initial selections and, with an initial route, loads the diff.
  /// Does nothing while a branch load runs. Failure: "Could not load repository: " + the error.
  void loadBranches(Completion done = {});
  /// The selections of the initial route (or, without one, "main", "master", the default branch or
  /// the first branch as base and the current branch as head).
  void applyInitialSelections(const std::vector<BranchRef>& branches);
  /// Loads the diff of the selections. Does nothing while historical or while a load runs.
  /// Failure: "Could not load diff: " + the error.
  void loadDiff(Completion done = {});
  /// Loads the commit's metadata into commit (nil on failure).
  void loadCommit(const std::string& sha, Completion done = {});

  // MARK: Stored reviews (each switches to historical display for good)

  /// Shows a stored snapshot without Git.
  void showHistoricalSnapshot(const DiffSnapshot& snapshot);
  /// For a working-tree review shown as a snapshot: whether the working tree's diff differs from it.
  void checkHistoricalWorkingTreeDiff(const Review& review, Completion done = {});
  /// Shows a reviewed commit rebuilt from Git.
  void showReviewedCommit(const std::string& sha, Completion done = {});
  /// Shows a reviewed commit range rebuilt from Git.
  void showReviewedRange(const std::string& baseSha, const std::string& headSha, Completion done = {});

  // MARK: Commit navigation

  /// For a commit route with a branch: the shown commit's neighbours on that branch.
  void loadCommitNavigation(Completion done = {});
  /// For a branch route: the branch's tip commit. While the branches and the diff load, the read
  /// waits until they are done: it measures the tip's change, which would hold up the diff's Git work.
  void loadLatestBranchCommit(Completion done = {});

  // MARK: Change detection

  /// Reloads the diff unless a stored review is shown.
  void refresh(Completion done = {});
  /// Polls the branch ids and the working-tree status 2 s after the previous poll ended and sets
  /// hasFresherChanges when they differ from loadedSnapshot for what was last loaded (snapshotMatchesLoad).
  /// Returns at once, the watch already stopped and `ended` run, for a commit route or while
  /// historical. A stopped watch polls no more and runs `ended` at once (posted to the main queue);
  /// when the controller goes, the watch stops and `ended` is not run.
  [[nodiscard]] ChangeWatch watchForChanges(Completion ended = {});

  // MARK: Per-file caches

  /// Reads the file's new-side lines unless cached, or while a stored snapshot is shown.
  void ensureFileLines(const std::string& fileId, Completion done = {});
  /// Computes the file's intra-line ranges unless cached or binary.
  void ensureIntraLineLookup(const std::string& fileId, Completion done = {});
  /// Colours the file's new-side lines with the theme unless coloured, binary, without a language
  /// for its extension, or while a stored snapshot is shown.
  void highlightFile(const std::string& fileId, const HighlightTheme& theme, Completion done = {});
  /// ensureFileLines, ensureIntraLineLookup and highlightFile one after another, as the diff surface
  /// prepares the file it shows; nothing for a binary file.
  void prepareFile(const std::string& fileId, const HighlightTheme& theme, Completion done = {});
  /// Forgets every colour and raises every render version (a change of colour scheme).
  void resetHighlights();

 signals:
  /// Any observable value changed.
  void changed();
  /// `diff` was replaced.
  void diffChanged();
  /// A file's render version rose (its lines, ranges or colours changed) or its lines settled.
  void fileContentChanged(const QString& fileId);

 private:
  struct Reconciliation;
  // Stores inside a batch notify once, when the outermost batch ends.
  class Batch;
  void markChanged();
  void flush();
  template <typename T>
  bool store(T& field, T value);
  template <typename Body>
  auto inRepository(Body body) const;

  void runPlan(const DiffLoadPlan& plan, std::function<void(JobResult<std::shared_ptr<const Diff>>)> onResult);
  void refreshBranches(std::function<void()> then);
  [[nodiscard]] std::string oidForRef(const std::string& ref) const;
  /// The branches, with the working tree's status when `kind` compares it (snapshotMatchesLoad).
  void captureWatcherSnapshot(DiffLoadPlan::Kind kind, std::function<void(JobResult<WatcherSnapshot>)> onResult);
  void finishLiveLoad(const DiffLoadPlan& plan, std::uint64_t generation, std::shared_ptr<const Diff> fresh,
                      JobResult<WatcherSnapshot> snapshot, WatchedRefs refs, Completion done);
  void applyLoadedDiff(std::shared_ptr<const Diff> fresh, const Reconciliation& reconciliation);
  void installDiff(std::shared_ptr<const Diff> diff);
  void resetForHistoricalDiff();
  void readLatestBranchCommit(Completion done);
  void readWaitingLatestBranchCommit();
  void loadReviewedDiff(const DiffLoadPlan& plan, Completion done);
  struct WatchState;
  void schedulePoll(std::shared_ptr<WatchState> watch);
  void poll(std::shared_ptr<WatchState> watch);

  void clearFileCaches();
  void dropFileCaches(const std::string& fileId);
  void forgetFileEntries(const std::string& fileId);
  void forgetHeadContent(const std::string& fileId);
  void bumpRenderVersion(const std::string& fileId);
  void bumpAllRenderVersions();
  [[nodiscard]] std::uint64_t fileEpoch(const std::string& fileId) const;
  void highlightWithLines(const std::string& fileId, HighlighterLanguage language, const HighlightTheme& theme,
                          Completion done);

  Repo repo_;
  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<GitService> git_;
  std::shared_ptr<const FileContentReader> fileReader_;
  std::shared_ptr<HighlightCache> highlightCache_;
  std::optional<RepoRoute> initialRoute_;
  std::shared_ptr<HunkRefiner> refiner_;
  MainQueue& mainQueue_;
  CancelSource lifetime_;

  std::vector<BranchRef> branches_;
  std::optional<std::string> baseSelection_;
  std::optional<std::string> headSelection_;
  DiffMode diffMode_ = DiffMode::branchToBranch;
  std::optional<std::string> singleCommitSha_;
  bool isLoading_ = false;
  std::optional<std::string> errorMessage_;
  std::shared_ptr<const Diff> diff_;
  std::optional<CommitInfo> commit_;
  CommitPathNavigationState commitNavigation_;
  std::optional<CommitInfo> latestBranchCommit_;
  bool isLoadingLatestBranchCommit_ = false;
  /// The completion of a tip read waiting for the branches and the diff to load.
  std::optional<Completion> latestBranchCommitAfterLoad_;
  std::optional<std::string> selectedFilePath_;
  bool isLoadingDiff_ = false;
  std::optional<std::string> diffErrorMessage_;
  bool hasFresherChanges_ = false;
  std::optional<WatcherSnapshot> loadedSnapshot_;
  std::optional<WatchedRefs> watchedRefs_;
  std::optional<DiffSnapshot> historicalSnapshot_;
  bool isHistorical_ = false;
  bool historicalWorkingTreeDiffIsOutOfDate_ = false;
  std::optional<std::string> currentHeadRef_;

  FileLineCache fileLineCache_;
  IntraLineTable intraLineByFile_;
  HighlightTable highlightedByFile_;
  RenderVersionTable diffRenderContentVersionByPath_;
  HighlighterTable highlighters_;

  // The head ref each cached line entry was read at.
  std::unordered_map<std::string, std::optional<std::string>> linesReadAt_;
  // Files whose last line read failed or was skipped.
  std::unordered_set<std::string> settledWithoutLines_;
  // Set for a file whenever its entries are dropped (cacheEpoch_ when all go at once); per-file results
  // started under an older value are not stored.
  std::unordered_map<std::string, std::uint64_t> fileEpochs_;
  std::uint64_t cacheEpoch_ = 0;
  std::uint64_t epochCounter_ = 0;
  // Raised by resetHighlights: colours started before it are not stored.
  std::uint64_t highlightEpoch_ = 0;
  // The diff rebuilt from the shown stored snapshot.
  std::shared_ptr<const Diff> snapshotDiff_;
  // Raised by every diff load and stored-review display; results of an older one are dropped.
  std::uint64_t loadGeneration_ = 0;

  int batchDepth_ = 0;
  bool dirty_ = false;
  bool diffDirty_ = false;
  std::vector<std::string> contentChangedIds_;
};

}  // namespace quorvex
