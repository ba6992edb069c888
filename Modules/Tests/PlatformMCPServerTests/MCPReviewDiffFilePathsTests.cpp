// quorvex.review.diff with filePaths over the real resource provider and stores: each distinct file is
// sent once, the review is loaded and its scope checked once however many files are asked for, and
// more distinct files than one call reads are refused with a sentence.
#include "MCPReadTestSupport.h"

#include "PlatformMCPServer/Read/MCPReadRepoLookup.h"
#include "PlatformMCPServer/Read/MCPReadResourceProvider.h"
#include "PlatformMCPServer/Runtime/MCPServerAssembly.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace quorvex {
namespace mcp_review_diff_file_paths_tests {

/// A diff of `files` one-line files named f0.c, f1.c, …; counts its loads.
class CountingDiffSource final : public MCPReadDiffSource {
 public:
  explicit CountingDiffSource(int files) {
    for (int i = 0; i < files; ++i) {
      diff_.files.emplace_back(path(i), std::nullopt,
                               std::vector<Hunk>{Hunk(1, 1, {DiffLine(DiffLine::Kind::added, "x", std::nullopt, 1)})},
                               DiffFile::Status::modified, false);
    }
  }
  /// A diff of one-line files with these names.
  explicit CountingDiffSource(const std::vector<std::string>& paths) {
    for (const auto& name : paths) {
      diff_.files.emplace_back(name, std::nullopt,
                               std::vector<Hunk>{Hunk(1, 1, {DiffLine(DiffLine::Kind::added, "x", std::nullopt, 1)})},
                               DiffFile::Status::modified, false);
    }
  }
  static std::string path(int i) { return "f" + std::to_string(i) + ".c"; }
  Diff diff(const Review&) override {
    ++loads;
    return diff_;
  }
  std::atomic<int> loads{0};

 private:
  Diff diff_;
};

class CountingScope final : public MCPAuthorization {
 public:
  bool isAuthorized(const std::string&, const MCPConnectionContext&) override {
    ++asked;
    return true;
  }
  std::atomic<int> asked{0};
};

class ReviewDiffFilePaths : public ::testing::Test {
 protected:
  testing::ReadStores stores;
  std::shared_ptr<CountingDiffSource> diffSource = std::make_shared<CountingDiffSource>(1001);
  std::shared_ptr<CountingScope> scope = std::make_shared<CountingScope>();
  Review review = stores.storeReview(stores.storeRepo().id);
  MCPConnectionContext context{MCPConnectionID{Uuid::random()}, {"c"}, MCPProtocolVersion::latest(), {}};

  MCPToolResult call(const std::vector<std::string>& paths) {
    MCPJSONValue::Array list;
    for (const auto& path : paths) list.push_back(MCPJSONValue::string(path));
    return callWith({{"filePaths", MCPJSONValue::array(std::move(list))}});
  }
  /// quorvex.review.diff of the review with `members` besides its id.
  MCPToolResult callWith(MCPJSONValue::Object members) {
    members.insert_or_assign("reviewId", MCPJSONValue::string(review.id.description()));
    auto resources = std::make_shared<MCPReadResourceProvider>(std::make_shared<MCPReadRepoLookupLive>(stores.repos),
                                                               stores.reviews, stores.comments, stores.overview,
                                                               diffSource, scope, nullptr);
    MCPWriteToolInvoker tools(std::make_shared<MCPWriteRepoLookupAdapter>(stores.repos), nullptr, stores.reviews,
                              stores.comments, stores.overview, scope, resources, nullptr);
    return tools.callTool({"quorvex.review.diff", MCPJSONValue::object(std::move(members))}, context, {});
  }
  /// The paths of the answer's files, in order.
  static std::vector<std::string> answeredPaths(const MCPToolResult& result) {
    std::vector<std::string> paths;
    const Json answer = parseJson(result.content.at(0).text);
    EXPECT_TRUE(answer.contains("files")) << result.content.at(0).text.substr(0, 300);
    for (const auto& file : answer["files"]) paths.push_back(file["path"]);
    return paths;
  }
};

// Reproduction: every occurrence was read and sent again, and every path loaded the review and asked
// the scope anew.
TEST_F(ReviewDiffFilePaths, RepeatedPathsAreSentOnceInTheOrderFirstAsked) {
  const auto result = call({"f2.c", "f0.c", "f2.c", "f0.c", "f2.c"});
  EXPECT_EQ(answeredPaths(result), (std::vector<std::string>{"f2.c", "f0.c"}));
}

TEST_F(ReviewDiffFilePaths, TheReviewItsScopeAndItsDiffAreLoadedOnceForEveryFile) {
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) paths.push_back(CountingDiffSource::path(i));
  for (int i = 0; i < 500; ++i) paths.push_back(CountingDiffSource::path(i));
  const auto result = call(paths);
  EXPECT_EQ(answeredPaths(result).size(), 1000U);
  EXPECT_EQ(diffSource->loads.load(), 1);
  EXPECT_EQ(scope->asked.load(), 1);
}

TEST_F(ReviewDiffFilePaths, MoreDistinctFilesThanOneCallReadsAreRefusedWithASentence) {
  std::vector<std::string> paths;
  for (int i = 0; i < 1001; ++i) paths.push_back(CountingDiffSource::path(i));
  try {
    (void)call(paths);
    ADD_FAILURE() << "1001 files were read";
  } catch (const MCPWriteError& error) {
    EXPECT_EQ(error, MCPWriteError::validation(
                         "filePaths", "filePaths names 1001 different files, more than the 1000 that one call reads. "
                                      "Ask for at most 1000 files per call, or read every file with "
                                      "includeAllFiles:true."));
  }
  EXPECT_EQ(diffSource->loads.load(), 0);
}

// A name Git takes (BEL, ESC, DEL in it) is listed by the diff, so the tools take it back.
TEST_F(ReviewDiffFilePaths, AFileWhoseNameHoldsControlCharactersCanBeAskedFor) {
  const std::string name = std::string("bell\a escape\x1b[1m delete\x7f.c");
  diffSource = std::make_shared<CountingDiffSource>(std::vector<std::string>{"plain.c", name});

  EXPECT_EQ(answeredPaths(callWith({{"filePath", MCPJSONValue::string(name)}})), std::vector<std::string>{name});
  EXPECT_EQ(answeredPaths(call({name, "plain.c"})), (std::vector<std::string>{name, "plain.c"}));
  try {
    (void)callWith({{"filePath", MCPJSONValue::string(std::string("a\0b.c", 5))}});
    ADD_FAILURE() << "a path with NUL was taken";
  } catch (const MCPWriteError& error) {
    EXPECT_EQ(error, MCPWriteError::validation("filePath", "filePath must not contain NUL characters"));
  }
}

}  // namespace mcp_review_diff_file_paths_tests
}  // namespace quorvex
