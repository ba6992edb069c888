// Shared by the reviewer-tool tests: the live Git, search and file services over fixture
// repositories, tool calls from JSON text, and a fixed locale for the file-manager order.
#pragma once

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/ChatTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::testing_support {

/// The services the engine hands every executor, live.
struct LiveServices {
  GitServiceLibgit2 git;
  RepoSearchLibgit2 search{"/usr/bin/git"};
  FileContentReaderLive files;
};

/// A search that answers from scripts where a test gives them and from the live search elsewhere.
class ScriptedRepoSearch final : public RepoSearch {
 public:
  explicit ScriptedRepoSearch(const RepoSearch& inner) : inner_(inner) {}

  /// Called for every listing; nullopt hands the listing to the live search. May throw.
  std::function<std::optional<std::vector<RepoTreeEntry>>(const std::optional<std::string>& revision,
                                                          const std::string& path)>
      onList;
  /// When set, replaces the text search: the matches it returns are streamed. May throw.
  std::function<std::vector<GrepMatch>(const std::optional<std::string>& revision, const std::string& query,
                                       const std::optional<std::string>& path)>
      onGrep;
  /// How many searches ran and what the last one was asked.
  mutable int grepCalls = 0;
  mutable GrepLimits lastLimits;
  mutable std::optional<std::string> lastPath;

  [[nodiscard]] std::vector<RepoTreeEntry> listDirectory(const RepoHandle& repo,
                                                         const std::optional<std::string>& revision,
                                                         const std::string& path) const override;
  [[nodiscard]] std::vector<GrepMatch> grep(const RepoHandle& repo, const std::optional<std::string>& revision,
                                            const std::string& query, const std::optional<std::string>& path,
                                            bool isRegex, const CancelToken& token) const override;
  void grepEach(const RepoHandle& repo, const std::optional<std::string>& revision, const std::string& query,
                const std::optional<std::string>& path, bool isRegex, const GrepLimits& limits,
                const std::function<void(GrepMatch&&)>& onMatch, const CancelToken& token) const override;
  [[nodiscard]] std::vector<bool> ignoredPaths(const RepoHandle& repo,
                                               const std::vector<std::string>& paths) const override;

 private:
  const RepoSearch& inner_;
};

[[nodiscard]] ToolCall toolCall(std::string name, std::string argumentsJSON);

/// The lines of one category logged since the log was last reset.
[[nodiscard]] std::vector<std::string> loggedMessages(std::string_view category);

/// A JSON string literal for the text (quotes and control characters escaped).
[[nodiscard]] std::string jsonString(std::string_view text);

}  // namespace quorvex::testing_support
