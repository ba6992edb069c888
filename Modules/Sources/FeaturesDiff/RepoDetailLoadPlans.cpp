// RepoDetailController: what a diff load asks of Git, and the Git work that runs it.
#include "FeaturesDiff/RepoDetailControllerParts.h"

#include "GitKit/GitService.h"
#include "PlatformFoundation/Memory.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace quorvex {

using namespace repodetail;

// Sets just the fields that runPlan reads for this kind; the same holds for the other two
// factories.
RepoDetailController::DiffLoadPlan RepoDetailController::DiffLoadPlan::branchToBranch(std::string baseOid,
                                                                                      std::string headOid) {
  DiffLoadPlan plan;
  plan.kind = Kind::branchToBranch;
  plan.baseOid = std::move(baseOid);
  plan.headOid = std::move(headOid);
  return plan;
}

RepoDetailController::DiffLoadPlan RepoDetailController::DiffLoadPlan::workingTree(std::string baseOid) {
  DiffLoadPlan plan;
  plan.kind = Kind::workingTree;
  plan.baseOid = std::move(baseOid);
  return plan;
}

// Carries no base: for this kind runPlan hands Git the commit alone.
RepoDetailController::DiffLoadPlan RepoDetailController::DiffLoadPlan::singleCommit(std::string sha) {
  DiffLoadPlan plan;
  plan.kind = Kind::singleCommit;
  plan.sha = std::move(sha);
  return plan;
}

// `then` runs after a failed listing too, with the previous branches still in place. It is called
// without a check, so it must not be empty.
void RepoDetailController::refreshBranches(std::function<void()> then) {
  postAndReply(BackgroundExecutor::shared(), inRepository(listBranches), mainQueue_, lifetime_.token(),
               [this, then = std::move(then)](JobResult<std::vector<BranchRef>> result) mutable {
                 if (result) store(branches_, std::move(result).value());
                 then();
               });
}

// A name that matches no branch comes back unchanged, so a commit id can be passed as well. The
// answer is only as recent as the last successful refreshBranches.
std::string RepoDetailController::oidForRef(const std::string& ref) const {
  for (const auto& branch : branches_) {
    if (branch.name == ref) return branch.oid;
  }
  return ref;
}

// The plan is copied into the job, so the caller's object may go away. `onResult` gets successes
// and failures alike, and nothing here tells whether the load is still wanted: the caller has to
// compare its own generation, as loadReviewedDiff does.
void RepoDetailController::runPlan(const DiffLoadPlan& plan,
                                   std::function<void(JobResult<std::shared_ptr<const Diff>>)> onResult) {
  postAndReply(BackgroundExecutor::shared(), inRepository([plan](GitService& git, const std::filesystem::path& folder) {
                 RepoHandle handle = git.open(folder);
                 Diff loaded;
                 switch (plan.kind) {
                   case DiffLoadPlan::Kind::branchToBranch:
                     loaded = git.diff(handle, plan.baseOid, plan.headOid, kContextLines);
                     break;
                   case DiffLoadPlan::Kind::workingTree:
                     loaded = git.workingTreeDiff(handle, plan.baseOid, kContextLines);
                     break;
                   case DiffLoadPlan::Kind::singleCommit:
                     loaded = git.commitDiff(handle, plan.sha, kContextLines);
                     break;
                 }
                 // Ids are made distinct before the diff is shared, because the per-file caches
                 // are keyed by them and two files with one id would overwrite each other's
                 // entries. From here on the diff is const, so background jobs can read it while
                 // the main queue shows it.
                 auto diff = std::make_shared<const Diff>(withDistinctFileIds(std::move(loaded)));
                 // Started as soon as the files are known, before the result travels back to the
                 // main queue.
                 prepareFirstFileHighlighter(*diff);
                 // What building it took is free now, and a large diff leaves megabytes of it resident.
                 releaseFreedMemorySoon();
                 return diff;
               }),
               mainQueue_, lifetime_.token(), std::move(onResult));
}

}  // namespace quorvex
