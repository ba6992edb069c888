#include "FeaturesRepos/AddRepoController.h"

#include "FeaturesRepos/RepoLibraryValues.h"
#include "GitKit/GitError.h"
#include "LibraryFixture.h"
#include "PlatformBookmarks/BookmarkError.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <unistd.h>

namespace quorvex {
namespace add_repo_controller_tests {

using testing::at;
using testing::mainQueue;
using testing::waitUntil;

class AddRepoControllerTest : public testing::LibraryFixture {
 protected:
  std::optional<Repo> addAndWait(AddRepoController& controller, const std::filesystem::path& folder) {
    bool finished = false;
    std::optional<Repo> added;
    controller.add(folder, [&](std::optional<Repo> repo) {
      added = std::move(repo);
      finished = true;
    });
    EXPECT_TRUE(controller.isAdding());
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(controller.isAdding());
    return added;
  }
};

// How a fixture folder is made: the folder to add and the default branch it should get.
struct FolderCase {
  const char* label;
  std::function<std::filesystem::path(GitRepoBuilder&)> prepare;
  std::string expectedName;
  std::string expectedBranch;
};

class AddRepositoryFolder : public AddRepoControllerTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(AddRepositoryFolder, storesTheRepositoryWithItsDefaultBranch) {
  GitRepoBuilder builder("trunk");
  const std::filesystem::path folder = GetParam().prepare(builder);
  AddRepoController controller(bookmarks, git, *repos, mainQueue());
  const Timestamp before = now();
  const auto added = addAndWait(controller, folder);
  ASSERT_TRUE(added.has_value()) << controller.errorMessage().value_or("");
  EXPECT_EQ(controller.errorMessage(), std::nullopt);
  EXPECT_EQ(added->name, GetParam().expectedName);
  EXPECT_EQ(added->defaultBranch, GetParam().expectedBranch);
  EXPECT_GE(added->addedAt, before);
  EXPECT_EQ(added->tileTint, std::nullopt);
  EXPECT_EQ(added->tileGlyph, std::nullopt);
  EXPECT_EQ(bookmarks.resolve(added->bookmark).url, std::filesystem::canonical(folder));
  auto stored = repos->repo(added->id);
  ASSERT_TRUE(stored.has_value());
  stored->addedAt = added->addedAt;  // stored to the millisecond
  EXPECT_EQ(stored, added);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddRepositoryFolder,
    ::testing::Values(
        FolderCase{"noBranchYet", [](GitRepoBuilder& b) { return b.path(); }, "repo", "main"},
        FolderCase{"developAndMaster",
                   [](GitRepoBuilder& b) {
                     b.commitEmpty("first");
                     b.branch("develop");
                     b.branch("master");
                     return b.path();
                   },
                   "repo", "master"},
        FolderCase{"currentBranch",
                   [](GitRepoBuilder& b) {
                     b.commitEmpty("first");
                     b.checkoutNewBranch("feature/x");
                     b.branch("develop");
                     return b.path();
                   },
                   "repo", "feature/x"},
        FolderCase{"detachedTakesTheFirst",
                   [](GitRepoBuilder& b) {
                     b.commitEmpty("first");
                     b.branch("alpha");
                     b.detach();
                     return b.path();
                   },
                   "repo", "alpha"},
        FolderCase{"trailingSlash",
                   [](GitRepoBuilder& b) {
                     b.commitEmpty("first");
                     return std::filesystem::path(b.path().string() + "/");
                   },
                   "repo", "trunk"},
        FolderCase{"linkedWorktree",
                   [](GitRepoBuilder& b) {
                     b.commitEmpty("first");
                     return b.addWorktreeWithNewBranch("side-tree", "side");
                   },
                   "side-tree", "side"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RepoNameOfFolder, isTheLastComponentEvenAfterASlash) {
  EXPECT_EQ(repoNameOfFolder("/home/me/proj/"), "proj");
  EXPECT_EQ(repoNameOfFolder("/home/me/proj"), "proj");
}

struct RefusedCase {
  const char* label;
  std::function<std::filesystem::path(GitRepoBuilder&)> prepare;
  std::string folderName;
};

class RefusedFolder : public AddRepoControllerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFolder, isNotStoredAndSaysSo) {
  GitRepoBuilder builder;
  builder.commitFiles({{"src/a.txt", "a\n"}}, "first");
  const std::filesystem::path folder = GetParam().prepare(builder);
  AddRepoController controller(bookmarks, git, *repos, mainQueue());
  EXPECT_EQ(addAndWait(controller, folder), std::nullopt);
  EXPECT_EQ(controller.errorMessage(),
            "\xE2\x80\x9C" + GetParam().folderName + "\xE2\x80\x9D is not a Git repository.");
  EXPECT_TRUE(repos->allRepos().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFolder,
    ::testing::Values(
        RefusedCase{"plainFolder",
                    [](GitRepoBuilder& b) {
                      std::filesystem::create_directories(b.root() / "proj");
                      return b.root() / "proj";
                    },
                    "proj"},
        RefusedCase{"subfolderOfARepository", [](GitRepoBuilder& b) { return b.path() / "src"; }, "src"},
        RefusedCase{"missingFolder", [](GitRepoBuilder& b) { return b.root() / "gone"; }, "gone"},
        RefusedCase{"unreadableGitLink",
                    [](GitRepoBuilder& b) {
                      const auto folder = b.root() / "broken";
                      std::filesystem::create_directories(folder);
                      std::ofstream(folder / ".git") << "gitdir: " << (b.root() / "nowhere").string() << "\n";
                      return folder;
                    },
                    "broken"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AddRepoControllerTest, anUnreadableFolderIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  GitRepoBuilder builder;
  builder.commitEmpty("first");
  std::filesystem::permissions(builder.path(), std::filesystem::perms::none);
  AddRepoController controller(bookmarks, git, *repos, mainQueue());
  const auto added = addAndWait(controller, builder.path());
  std::filesystem::permissions(builder.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(added, std::nullopt);
  EXPECT_TRUE(controller.errorMessage().has_value());
  EXPECT_TRUE(repos->allRepos().empty());
}

TEST_F(AddRepoControllerTest, aSecondAddWhileOneRunsIsDroppedSilently) {
  GitRepoBuilder first;
  GitRepoBuilder second;
  AddRepoController controller(bookmarks, git, *repos, mainQueue());
  bool firstDone = false;
  std::optional<Repo> firstRepo;
  controller.add(first.path(), [&](std::optional<Repo> repo) {
    firstRepo = std::move(repo);
    firstDone = true;
  });
  bool secondDone = false;
  std::optional<Repo> secondRepo;
  controller.add(second.path(), [&](std::optional<Repo> repo) {
    secondRepo = std::move(repo);
    secondDone = true;
  });
  EXPECT_TRUE(secondDone) << "answered at once";
  EXPECT_EQ(secondRepo, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return firstDone; }));
  EXPECT_TRUE(firstRepo.has_value());
  EXPECT_EQ(controller.errorMessage(), std::nullopt);
  EXPECT_EQ(repos->allRepos().size(), 1U);
}

TEST_F(AddRepoControllerTest, theSameFolderTwiceGivesTwoRepositoriesAndAnOldMessageStays) {
  GitRepoBuilder builder;
  AddRepoController controller(bookmarks, git, *repos, mainQueue());
  EXPECT_EQ(addAndWait(controller, builder.root() / "nothing"), std::nullopt);
  const auto message = controller.errorMessage();
  ASSERT_TRUE(message.has_value());
  const auto a = addAndWait(controller, builder.path());
  const auto b = addAndWait(controller, builder.path());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(a->name, b->name);
  EXPECT_EQ(controller.errorMessage(), message) << "a success does not clear an earlier message";
}

struct MessageCase {
  const char* label;
  std::exception_ptr error;
  std::string expected;
};

class AddRepoErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(AddRepoErrorMessage, wordsEachKindOfFailure) {
  EXPECT_EQ(addRepoErrorMessage(GetParam().error, "proj"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddRepoErrorMessage,
    ::testing::Values(
        MessageCase{"notARepository", std::make_exception_ptr(GitError::notARepository("/elsewhere/other")),
                    "\xE2\x80\x9Cproj\xE2\x80\x9D is not a Git repository."},
        // Sentences, never the error's case with its payload.
        MessageCase{"bookmark", std::make_exception_ptr(BookmarkError::createFailed("no \"such\" \\ file\n")),
                    "Could not add repository: The repository folder could not be remembered. Check that it "
                    "exists, then add it again."},
        MessageCase{"bookmarkResolve",
                    std::make_exception_ptr(BookmarkError::resolveFailed("filesystem error: cannot stat")),
                    "Could not add repository: The repository folder could not be found. It may have been moved "
                    "or deleted; add it again."},
        MessageCase{"otherGit", std::make_exception_ptr(GitError::underlying("locked")),
                    "Could not add repository: Git reported an error: locked. Try again; if it keeps failing, "
                    "check the repository with git."},
        MessageCase{"missingRevision", std::make_exception_ptr(GitError::referenceNotFound("gone")),
                    "Could not add repository: The revision \u201Cgone\u201D was not found in the repository. "
                    "Choose another branch or commit."},
        MessageCase{"other", std::make_exception_ptr(std::runtime_error("disk full")),
                    "Could not add repository: disk full"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quorvex
