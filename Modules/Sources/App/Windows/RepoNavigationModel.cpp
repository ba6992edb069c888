/*
 * Looks up the commit that the overview's "latest commit" button leads to, and turns navigation
 * choices into a new path for the window. The git work runs on a background executor and its
 * result is stored back on the main queue, with changed emitted at the start and at the end. Each
 * navigation method replaces the whole path through replacePath_ and keeps no copy of it. Settings
 * writes take a separate way out, through detailInputsChanged.
 */
#include "App/Windows/RepoNavigationModel.h"

#include "App/Composition/ExternalAgentsComposition.h"
#include "GitKit/GitService.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformFoundation/Executors.h"

#include <utility>

namespace quorvex {

// Prefers the checked-out branch, then the default one, then the first. With "dev" and "main"
// listed and neither current, a default of "main" picks "main" and a default of "trunk" picks
// "dev". The pointer leads into `branches` and is valid only as long as that vector.
const BranchRef* latestCommitBranch(const std::vector<BranchRef>& branches, const std::string& defaultBranch) {
  if (branches.empty()) return nullptr;
  for (const auto& branch : branches) {
    if (branch.isCurrent) return &branch;
  }
  for (const auto& branch : branches) {
    if (branch.name == defaultBranch) return &branch;
  }
  return &branches.front();
}

RepoNavigationModel::RepoNavigationModel(Repo repo, std::shared_ptr<const BookmarkStore> bookmarks,
                                         std::shared_ptr<GitService> git, SettingsStore& settings, MainQueue& mainQueue,
                                         ReplacePath replacePath, QObject* parent)
    : QObject(parent),
      repo_(std::move(repo)),
      bookmarks_(std::move(bookmarks)),
      git_(std::move(git)),
      mainQueue_(mainQueue),
      replacePath_(std::move(replacePath)) {
  for (const std::string_view key : {ExternalAgentsComposition::enabledAgentsKey,
                                     std::string_view("providers.openAICompatible.configurations"),
                                     std::string_view("review.precisionGate.enabled"),
                                     std::string_view("review.precisionGate.model")}) {
    // Every key leads to the same call, which does not say what changed, so listeners have to
    // reread all their inputs.
    observations_.push_back(settings.observe(key, [this] { reloadDetailInputs(); }));
  }
}

// The pending reply captures `this`; cancelling its token is what keeps it from reaching a
// destroyed model.
RepoNavigationModel::~RepoNavigationModel() { cancel_.cancel(); }

void RepoNavigationModel::refreshRootLatestCommit(Completion completion) {
  latestCommit_.reset();
  latestBranch_.reset();
  loading_ = true;
  emit changed();
  using Latest = std::pair<std::optional<CommitInfo>, std::optional<std::string>>;
  // The job copies what it needs instead of reading members, because it runs on another thread and
  // may outlast the model.
  postAndReply(
      BackgroundExecutor::shared(),
      [bookmarks = bookmarks_, git = git_, bookmark = repo_.bookmark, defaultBranch = repo_.defaultBranch] {
        return bookmarks->withAccessAsync(bookmark, [&](const std::filesystem::path& folder) -> Latest {
          const RepoHandle handle = git->open(folder);
          const auto branches = git->branches(handle);
          const BranchRef* chosen = latestCommitBranch(branches, defaultBranch);
          if (!chosen) return {std::nullopt, std::nullopt};
          auto commits = git->commits(handle, chosen->name, std::nullopt, 1);
          std::optional<CommitInfo> first;
          if (!commits.empty()) first = std::move(commits.front());
          return {std::move(first), chosen->name};
        });
      },
      mainQueue_, cancel_.token(), [this, completion = std::move(completion)](JobResult<Latest> result) {
        // A failed lookup leaves both values empty, as cleared above, and still ends the loading
        // state and runs the completion.
        if (result.hasValue()) {
          latestCommit_ = std::move(result.value().first);
          latestBranch_ = std::move(result.value().second);
        }
        loading_ = false;
        emit changed();
        if (completion) completion();
      });
}

void RepoNavigationModel::viewLatestCommit() {
  // A branch without commits yields a name but no commit, so both are checked.
  if (!latestCommit_ || !latestBranch_) return;
  replacePath_({RepoRoute::commit(latestCommit_->sha, latestCommit_->subject, *latestBranch_)});
}

void RepoNavigationModel::selectRoot() { replacePath_({}); }

void RepoNavigationModel::selectBranch(const std::string& branch, const std::string& base) {
  // A branch compared with itself has no route of its own: "main" against "main" leads to the
  // overview, "dev" against "main" to a comparison.
  if (branch == base) {
    replacePath_({});
  } else {
    replacePath_({RepoRoute::branchAgainstBase(branch, base)});
  }
}

void RepoNavigationModel::navigateToCommit(const CommitInfo& commit, const std::string& branch) {
  replacePath_({RepoRoute::commit(commit.sha, commit.subject, branch)});
}

void RepoNavigationModel::reloadDetailInputs() {
  ++detailInputsTick_;
  emit detailInputsChanged();
}

}  // namespace quorvex
