// How often the MCP side loads a review's diff: the application's diff source over Git through a
// decorator that counts the diffs asked for, a real repository with a branch of many new files, the
// server's resource provider and tools over the live stores.
#include "App/MCP/MCPReadDiffSourceLive.h"

#include "AppTests/LiveAppServices.h"
#include "CoreDomain/Repo.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Time.h"
#include "PlatformMCPServer/Read/MCPReadRepoLookup.h"
#include "PlatformMCPServer/Read/MCPReadResourceProvider.h"
#include "PlatformMCPServer/Read/MCPReadResourceURI.h"
#include "PlatformMCPServer/Read/MCPReadSubscriptionRegistry.h"
#include "PlatformMCPServer/Runtime/MCPServerAssembly.h"
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace mcp_review_diff_load_tests {

/// The live Git service, counting the diffs it is asked for.
class CountingGitService final : public GitService {
 public:
  // Shares ownership of the wrapped service. It must not be null, because every call is forwarded
  // without a check.
  explicit CountingGitService(std::shared_ptr<GitService> inner) : inner_(std::move(inner)) {}

  // The total since construction. Nothing resets it, so a test either takes a difference or relies
  // on the fixture being new.
  [[nodiscard]] int diffLoads() const { return diffLoads_.load(); }

  RepoHandle open(const std::filesystem::path& url) override { return inner_->open(url); }
  std::vector<BranchRef> branches(const RepoHandle& repo) override { return inner_->branches(repo); }
  Diff diff(const RepoHandle& repo, const std::string& base, const std::string& head, std::int64_t context) override {
    // Counting comes before forwarding, so a diff that ends in an exception is counted as well.
    ++diffLoads_;
    return inner_->diff(repo, base, head, context);
  }
  Diff workingTreeDiff(const RepoHandle& repo, const std::string& base, std::int64_t context) override {
    ++diffLoads_;
    return inner_->workingTreeDiff(repo, base, context);
  }
  std::vector<CommitInfo> commits(const RepoHandle& repo, const std::string& revision,
                                  const std::optional<std::string>& excluding, std::int64_t limit) override {
    return inner_->commits(repo, revision, excluding, limit);
  }
  AdjacentCommits adjacentCommits(const RepoHandle& repo, const std::string& revision,
                                  const std::string& commitID) override {
    return inner_->adjacentCommits(repo, revision, commitID);
  }
  // Branch, working tree and commit diffs all raise the same counter. The remaining calls,
  // including those that read file lines, are forwarded uncounted.
  Diff commitDiff(const RepoHandle& repo, const std::string& commit, std::int64_t context) override {
    ++diffLoads_;
    return inner_->commitDiff(repo, commit, context);
  }
  CommitInfo commit(const RepoHandle& repo, const std::string& revision) override {
    return inner_->commit(repo, revision);
  }
  WorkingTreeStatus workingTreeStatus(const RepoHandle& repo) override { return inner_->workingTreeStatus(repo); }
  std::vector<std::string> fileLines(const RepoHandle& repo, const std::string& revision,
                                     const std::string& path) override {
    return inner_->fileLines(repo, revision, path);
  }
  std::vector<FileLinesResult> fileLinesBatch(const RepoHandle& repo, const std::string& revision,
                                              const std::vector<std::string>& paths) override {
    return inner_->fileLinesBatch(repo, revision, paths);
  }
  RepoChangeStream changes(const RepoHandle& repo) override { return inner_->changes(repo); }

 private:
  std::shared_ptr<GitService> inner_;
  // Atomic, so the count stays correct if the service is called from several threads.
  std::atomic<int> diffLoads_{0};
};

// Says yes to any repository, so authorization never cuts a request short before its diff is
// loaded.
class AllowEveryRepo final : public MCPAuthorization {
 public:
  bool isAuthorized(const std::string&, const MCPConnectionContext&) override { return true; }
};

class DropNotices final : public MCPReadNotificationSink {
 public:
  void resourceUpdated(const std::string&, const Uuid&) override {}
};

/// New files enough that the whole-review diff is over its cap and goes file by file.
constexpr int kNewFiles = 80;

// The service base is constructed before the members, so their initializers can use git, bookmarks
// and the stores. The constructor body runs last: it makes the commits and then stores the review,
// which is why the review's shas are filled in there.
class ReviewDiffLoadTest : public ::testing::Test, protected testing::LiveAppServices {
 protected:
  ReviewDiffLoadTest() : LiveAppServices("mcp-diff-load") {
    repo.write("README.md", "readme\n");
    // main holds only the readme, so each file committed on feature appears in the diff as newly
    // added.
    repo.commit("first");
    repo.checkoutNewBranch("feature");
    std::string body;
    // Short lines: the whole-review text is over its cap while every file stays within the prompt budget.
    for (int line = 0; line < 100; ++line) body += "line " + std::to_string(line) + "\n";
    for (int i = 0; i < kNewFiles; ++i) {
      // Starting at 100 keeps every number at three digits, from file-100 to file-179, so sorting
      // by name gives the order of creation. The tests compare against paths in that order;
      // paths[3] is new/file-103.txt.
      const std::string path = "new/file-" + std::to_string(100 + i) + ".txt";
      repo.write(path, body);
      paths.push_back(path);
    }
    repo.commit("new files");
    // The shas can be resolved only now that both commits exist. They have to be set before create
    // hands the review to the store.
    review.baseSha = repo.revParse("main");
    review.headSha = repo.revParse("feature");
    repos->insert(stored);
    reviews->create(review, {});
  }

  /// One tool call's text.
  std::string diffTool(const std::string& members) {
    // members is raw JSON without its braces: "includeAllFiles":true becomes the second member
    // after reviewId. Values are inserted unescaped, so a path containing a quote or backslash
    // would break the text.
    const auto arguments = MCPJSONValue::fromJson(parseJson(R"({"reviewId":")" + review.id.description() + "\"," + members + "}"));
    const MCPToolResult result = tools->callTool(MCPToolCall{"quorvex.review.diff", arguments}, context, {});
    // A result without content throws here. An error result is not told apart, but its text would
    // then fail in filePaths unless it held a files list.
    return result.content.at(0).text;
  }

  GitRepoBuilder repo;
  std::vector<std::string> paths;
  // Declaration order matters from here on: stored needs the path of repo, review needs the id of
  // stored, and each service below is built from those above it.
  Repo stored{RepoID::random(), "fixture", bookmarks->makeBookmark(repo.path()), "main", now(), std::nullopt,
              std::nullopt};
  Review review{ReviewID::random(), stored.id, "main", "feature", std::nullopt, std::nullopt,
                ReviewStatus::running, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                ReviewMode::sequential};
  // Only diffSource receives the counting wrapper, so the counter shows what the MCP side loads
  // and nothing that goes to git directly.
  std::shared_ptr<CountingGitService> counting = std::make_shared<CountingGitService>(git);
  std::shared_ptr<MCPReadDiffSourceLive> diffSource =
      std::make_shared<MCPReadDiffSourceLive>(counting, bookmarks, repos, reviews);
  std::shared_ptr<MCPAuthorization> everyone = std::make_shared<AllowEveryRepo>();
  std::shared_ptr<MCPReadSubscriptionRegistry> subscriptions = std::make_shared<MCPReadSubscriptionRegistry>(
      comments, overview, reviews, repos, std::make_shared<DropNotices>());
  std::shared_ptr<MCPReadResourceProvider> resources = std::make_shared<MCPReadResourceProvider>(
      std::make_shared<MCPReadRepoLookupLive>(repos), reviews, comments, overview, diffSource, everyone, subscriptions);
  // The tools share the resource provider with the direct reads, so both paths reach the same
  // counter. Only quorvex.review.diff is called through this invoker.
  std::shared_ptr<MCPWriteToolInvoker> tools = std::make_shared<MCPWriteToolInvoker>(
      std::make_shared<MCPWriteRepoLookupAdapter>(repos), nullptr, reviews, comments, overview, everyone, resources,
      nullptr);
  MCPConnectionContext context{MCPConnectionID(Uuid::random()), {}, {}, {}};
};

/// The files of a joined diff document.
std::vector<std::string> filePaths(const std::string& document) {
  // Order and duplicates are kept, so the comparisons also detect a file sent twice or out of
  // place. A document without files throws.
  std::vector<std::string> found;
  const Json parsed = parseJson(document);
  for (const auto& file : parsed.at("files")) found.push_back(file.at("path").get<std::string>());
  return found;
}

TEST_F(ReviewDiffLoadTest, AllFilesOfACappedDiffLoadTheDiffOnce) {
  const std::string whole = MCPReadResourceURI::reviewDiff(review.id.description()).string();
  ASSERT_TRUE(parseJson(resources->readResource({whole}, context, {}).text.value()).at("truncated").get<bool>())
      << "the fixture must be over the whole-review cap";
  // The check above has already loaded a diff, so the count is taken after it and compared as a
  // difference.
  const int before = counting->diffLoads();

  const std::string all = diffTool(R"("includeAllFiles":true)");

  EXPECT_EQ(filePaths(all), paths);
  // Falling back to single files must reuse the loaded diff; a load per file would add at least 80
  // here.
  EXPECT_EQ(counting->diffLoads() - before, 1);
}

TEST_F(ReviewDiffLoadTest, SeveralFilePathsLoadTheDiffOnce) {
  // The request names files 103, 100 and 103 again. The answer keeps the order of first mention,
  // 103 then 100, and is not sorted by name.
  const std::string joined = diffTool(R"("filePaths":[")" + paths[3] + "\",\"" + paths[0] + "\",\"" + paths[3] + "\"]");

  // A file asked for twice is sent once.
  EXPECT_EQ(filePaths(joined), (std::vector<std::string>{paths[3], paths[0]}));
  EXPECT_EQ(counting->diffLoads(), 1);
}

TEST_F(ReviewDiffLoadTest, OneFileReadOrSubscriptionLoadsTheDiffOnce) {
  const std::string file = MCPReadResourceURI::reviewFileDiff(review.id.description(), paths[7]).string();

  EXPECT_EQ(filePaths(resources->readResource({file}, context, {}).text.value()), std::vector<std::string>{paths[7]});
  // The count grows by exactly one per step, for the read, the tool call and the subscription. One
  // request must not load twice, and the expected totals also mean that a diff is not kept from
  // one request to the next.
  EXPECT_EQ(counting->diffLoads(), 1);
  EXPECT_EQ(filePaths(diffTool(R"("filePath":")" + paths[7] + "\"")), std::vector<std::string>{paths[7]});
  EXPECT_EQ(counting->diffLoads(), 2);
  resources->subscribe(file, context, {});
  EXPECT_EQ(counting->diffLoads(), 3);
}

}  // namespace mcp_review_diff_load_tests
}  // namespace quorvex
