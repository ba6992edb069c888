// What a search may not be made to do by the repository it searches or by the environment it runs
// in: start a program the repository's configuration names, or search another repository.
// Each case first shows that plain git does it with the same repository.
#include "GitKitLibgit2/RepoSearchLibgit2.h"

#include "PlatformFoundation/Cancellation.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace repo_search_confinement_tests {

struct ProgramCase {
  const char* name;
  /// Configures the repository so that git runs `program`.
  std::function<void(GitRepoBuilder&, const std::string& program)> configure;
  std::optional<std::string> revision;
  /// Plain git's arguments that run the program.
  std::vector<std::string> reproduction;
  /// Whether the search still finds its match (else it finds nothing or fails).
  bool finds;
};

class RepoSearchStartsNoProgram : public ::testing::TestWithParam<ProgramCase> {
 protected:
  RepoSearchStartsNoProgram() {
    repo_.commitFiles({{"a.txt", "needle\n"}}, "first");
    program_ = temp_.writeFile("program", "#!/bin/sh\ntouch '" + marker_.string() + "'\n");
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    GetParam().configure(repo_, program_.string());
  }

  TemporaryDirectory temp_;
  GitRepoBuilder repo_;
  const std::filesystem::path marker_ = temp_ / "ran";
  std::filesystem::path program_;
};

TEST_P(RepoSearchStartsNoProgram, whateverTheRepositoryConfigures) {
  (void)repo_.runGit(repo_.path(), GetParam().reproduction);
  ASSERT_TRUE(std::filesystem::exists(marker_)) << "plain git did not run the program";
  std::filesystem::remove(marker_);

  const RepoSearchLibgit2 search("/usr/bin/git");
  std::vector<GrepMatch> found;
  try {
    found = search.grep(RepoHandle{repo_.path()}, GetParam().revision, "needle", std::nullopt, false, CancelToken());
  } catch (const RepoSearchError& error) {
    EXPECT_EQ(error.kind(), RepoSearchError::Case::processFailed) << error.what();
  }
  const std::vector<GrepMatch> match{{"a.txt", 1, "needle"}};
  EXPECT_EQ(found, GetParam().finds ? match : std::vector<GrepMatch>());
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepoSearchStartsNoProgram,
    ::testing::Values(
        ProgramCase{"fileSystemMonitorHook",
                    [](GitRepoBuilder& repo, const std::string& program) {
                      repo.git({"config", "core.fsmonitor", program});
                    },
                    std::nullopt, {"grep", "needle"}, true},
        // A textconv driver runs only when asked for: the search never asks.
        ProgramCase{"textconvDriver",
                    [](GitRepoBuilder& repo, const std::string& program) {
                      repo.commitFiles({{".gitattributes", "*.txt diff=conv\n"}}, "attributes");
                      repo.git({"config", "diff.conv.textconv", program});
                    },
                    std::string("HEAD"), {"grep", "--textconv", "needle", "HEAD"}, true},
        // A partial clone fetches a missing object from its promisor remote, through whatever
        // transport the configuration allows; "ext::" runs a command.
        ProgramCase{"lazyFetchOfAMissingObject",
                    [](GitRepoBuilder& repo, const std::string& program) {
                      std::string blob = repo.git({"rev-parse", "HEAD:a.txt"});
                      blob.pop_back();  // the line feed
                      std::filesystem::remove(repo.path() / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
                      repo.git({"config", "extensions.partialClone", "origin"});
                      repo.git({"config", "remote.origin.promisor", "true"});
                      repo.git({"config", "remote.origin.url", "ext::" + program});
                      repo.git({"config", "protocol.ext.allow", "always"});
                    },
                    std::string("HEAD"), {"grep", "needle", "HEAD"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

/// Sets an environment variable of this process for one test.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct VariableCase {
  const char* name;
  const char* variable;
  /// The value, given the other repository's working folder.
  std::function<std::string(const std::filesystem::path& other)> value;
};

class RepoSearchIgnoresGitVariables : public ::testing::TestWithParam<VariableCase> {};

TEST_P(RepoSearchIgnoresGitVariables, searchesTheHandlesRepository) {
  GitRepoBuilder repo;
  repo.commitFiles({{"a.txt", "needle here\n"}}, "first");
  GitRepoBuilder other;
  other.commitFiles({{"b.txt", "needle elsewhere\n"}}, "first");
  const ScopedVariable variable(GetParam().variable, GetParam().value(other.path()));
  const RepoSearchLibgit2 search("/usr/bin/git");
  for (const std::optional<std::string>& revision : {std::optional<std::string>(), std::optional<std::string>("main")}) {
    EXPECT_EQ(search.grep(RepoHandle{repo.path()}, revision, "needle", std::string("a.txt"), false, CancelToken()),
              (std::vector<GrepMatch>{{"a.txt", 1, "needle here"}}))
        << (revision ? *revision : "working folder");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepoSearchIgnoresGitVariables,
    ::testing::Values(
        VariableCase{"gitDir", "GIT_DIR", [](const auto& other) { return (other / ".git").string(); }},
        VariableCase{"workTree", "GIT_WORK_TREE", [](const auto& other) { return other.string(); }},
        VariableCase{"indexFile", "GIT_INDEX_FILE", [](const auto& other) { return (other / "none").string(); }},
        VariableCase{"objectDirectory", "GIT_OBJECT_DIRECTORY",
                     [](const auto& other) { return (other / ".git/objects").string(); }},
        VariableCase{"globPathspecs", "GIT_GLOB_PATHSPECS", [](const auto&) { return std::string("1"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
