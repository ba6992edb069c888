/*
 * Checks a folder and stores it as a repository in one background job, and words failures for the
 * user. add() raises the adding flag and posts the job; the reply arrives on the main queue,
 * records the outcome, lowers the flag and calls `done`. The reply is bound to the life token,
 * which the destructor cancels. The job holds plain pointers to the services, so these must
 * outlive a running job.
 */
#include "FeaturesRepos/AddRepoController.h"

#include "FeaturesRepos/RepoLibraryValues.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "GitKit/GitError.h"
#include "GitKit/GitService.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PlatformBookmarks/BookmarkError.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformFoundation/Time.h"

#include <utility>

namespace quorvex {

// "/a/b/" keeps its trailing slash when normalised and so has no file name; its parent "/a/b" then
// gives "b". "/a/b/../c" gives "c", and the root "/" an empty name.
std::string repoNameOfFolder(const std::filesystem::path& folder) {
  std::filesystem::path clean = folder.lexically_normal();
  if (!clean.has_filename()) clean = clean.parent_path();
  return clean.filename().string();
}

// Rethrows to recover the concrete type, so `error` must not be null. Types not named here fall
// through the empty handler to the general text at the end.
std::string addRepoErrorMessage(const std::exception_ptr& error, const std::string& folderName) {
  try {
    std::rethrow_exception(error);
  } catch (const GitError& e) {
    if (e.kind() == GitError::Case::notARepository) {
      return "\xE2\x80\x9C" + folderName + "\xE2\x80\x9D is not a Git repository.";
    }
    return "Could not add repository: " + e.userMessage();
  } catch (const BookmarkError& e) {
    return "Could not add repository: " + e.userMessage();
  } catch (...) {
  }
  return "Could not add repository: " + failureText(error);
}

AddRepoController::AddRepoController(const BookmarkStore& bookmarks, GitService& git, ReposRepository& repos,
                                     MainQueue& mainQueue, QObject* parent)
    : QObject(parent), bookmarks_(bookmarks), git_(git), repos_(repos), mainQueue_(mainQueue) {}

AddRepoController::~AddRepoController() { life_.cancel(); }

void AddRepoController::setErrorMessage(std::optional<std::string> message) {
  if (message == errorMessage_) return;
  errorMessage_ = std::move(message);
  emit changed();
}

void AddRepoController::setAdding(bool adding) {
  if (adding == isAdding_) return;
  isAdding_ = adding;
  emit changed();
}

void AddRepoController::add(const std::filesystem::path& folder, std::function<void(std::optional<Repo>)> done) {
  if (isAdding_) {
    // A refused call runs `done` at once, inside add(), whereas an accepted one runs it later from
    // the main queue.
    if (done) done(std::nullopt);
    return;
  }
  setAdding(true);
  const std::string name = repoNameOfFolder(folder);
  // The job gets the services and not `this`, because the controller may be destroyed while the
  // job runs.
  const BookmarkStore* bookmarks = &bookmarks_;
  GitService* git = &git_;
  ReposRepository* repos = &repos_;
  postAndReply(
      BackgroundExecutor::shared(),
      [folder, name, bookmarks, git, repos] {
        // A folder that does not open throws here, before a bookmark is made. The insert comes
        // last, so a failure in any earlier step stores nothing.
        const RepoHandle handle = git->open(folder);
        const std::string defaultBranch = chooseDefaultBranch(git->branches(handle));
        BookmarkData bookmark = bookmarks->makeBookmark(folder);
        Repo repo(RepoID::random(), name, std::move(bookmark), defaultBranch, now(), std::nullopt, std::nullopt);
        repos->insert(repo);
        return repo;
      },
      mainQueue_, life_.token(),
      [this, name, done = std::move(done)](JobResult<Repo> result) {
        std::optional<Repo> added;
        if (result) {
          added = std::move(result.value());
        } else {
          // The message is set while isAdding is still true, so a failure can emit changed twice:
          // once for the message, once for the flag.
          setErrorMessage(addRepoErrorMessage(result.error(), name));
        }
        setAdding(false);
        if (done) done(std::move(added));
      });
}

}  // namespace quorvex
