// Adds a folder the user picked to the library: checks that it opens as a Git repository (its top
// folder, parents are not searched), chooses its default branch, makes the folder's bookmark and
// stores the new repository. One add at a time: a folder handed over while another add runs is
// dropped without a message. A failure becomes errorMessage, which stays until the view clears it.
//
// Main thread only; the Git, bookmark and database work runs on the blocking pool.
#pragma once

#include "CoreDomain/Repo.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"

#include <QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvex {

class BookmarkStore;
class GitService;
class ReposRepository;

/// The message an add that failed with `error` shows, for a folder named `folderName`.
[[nodiscard]] std::string addRepoErrorMessage(const std::exception_ptr& error, const std::string& folderName);

/// The folder's name as the new repository's name: its last component, a trailing "/" ignored.
[[nodiscard]] std::string repoNameOfFolder(const std::filesystem::path& folder);

class AddRepoController : public QObject {
  Q_OBJECT

 public:
  AddRepoController(const BookmarkStore& bookmarks, GitService& git, ReposRepository& repos, MainQueue& mainQueue,
                    QObject* parent = nullptr);
  ~AddRepoController() override;

  [[nodiscard]] bool isAdding() const noexcept { return isAdding_; }
  [[nodiscard]] const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
  /// The view clears the message after showing it (or sets one of its own).
  void setErrorMessage(std::optional<std::string> message);

  /// Adds the folder; `done` gets the stored repository, or nothing when the add failed or was
  /// dropped, on the main thread after isAdding went back to false.
  void add(const std::filesystem::path& folder, std::function<void(std::optional<Repo>)> done = {});

 signals:
  void changed();

 private:
  void setAdding(bool adding);

  const BookmarkStore& bookmarks_;
  GitService& git_;
  ReposRepository& repos_;
  MainQueue& mainQueue_;
  bool isAdding_ = false;
  std::optional<std::string> errorMessage_;
  CancelSource life_;
};

}  // namespace quorvex
