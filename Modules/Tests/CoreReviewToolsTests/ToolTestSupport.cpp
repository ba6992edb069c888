/*
 * Runs the test doubles and helpers behind the tool tests. The scripted search sends each request
 * either to a test's script or to the live search it wraps, and both of its text searches pass
 * through grepEach, the one place that counts and records them. A global environment fixes the
 * sort locale before the first test starts. The remaining helpers build tool calls, read back the
 * log and quote JSON strings.
 */
#include "ToolTestSupport.h"

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/LocalizedStandardOrder.h"
#include "PlatformFoundation/Time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvex::testing_support {

namespace tool_test_support {

/// Every test of this binary sorts names as in an English locale.
class PinnedLocale : public ::testing::Environment {
 public:
  void SetUp() override { LocalizedStandardOrder::useLocale("en_US"); }
};

// Only the initialization matters: it registers the environment before main runs. The framework
// takes ownership and deletes the object, so nothing here may.
[[maybe_unused]] const ::testing::Environment* const kPinnedLocale =
    ::testing::AddGlobalTestEnvironment(new PinnedLocale);

}  // namespace

std::vector<RepoTreeEntry> ScriptedRepoSearch::listDirectory(const RepoHandle& repo,
                                                             const std::optional<std::string>& revision,
                                                             const std::string& path) const {
  if (onList) {
    // An empty answer from the script falls through to the live listing, so a test can replace one
    // folder and leave the others real.
    if (auto scripted = onList(revision, path)) return *scripted;
  }
  return inner_.listDirectory(repo, revision, path);
}

std::vector<GrepMatch> ScriptedRepoSearch::grep(const RepoHandle& repo, const std::optional<std::string>& revision,
                                                const std::string& query, const std::optional<std::string>& path,
                                                bool isRegex, const CancelToken& token) const {
  std::vector<GrepMatch> matches;
  // Goes through grepEach so that this form is counted and scripted too. It leaves default limits
  // in lastLimits.
  grepEach(repo, revision, query, path, isRegex, GrepLimits{},
           [&](GrepMatch&& match) { matches.push_back(std::move(match)); }, token);
  return matches;
}

void ScriptedRepoSearch::grepEach(const RepoHandle& repo, const std::optional<std::string>& revision,
                                  const std::string& query, const std::optional<std::string>& path, bool isRegex,
                                  const GrepLimits& limits, const std::function<void(GrepMatch&&)>& onMatch,
                                  const CancelToken& token) const {
  // Recorded before the script or the live search runs, so a search that throws is still counted.
  ++grepCalls;
  lastLimits = limits;
  lastPath = path;
  if (!onGrep) return inner_.grepEach(repo, revision, query, path, isRegex, limits, onMatch, token);
  // Scripted matches are all handed on as they are; limits, token and the regex flag play no part
  // here.
  for (GrepMatch& match : onGrep(revision, query, path)) onMatch(std::move(match));
}

std::vector<bool> ScriptedRepoSearch::ignoredPaths(const RepoHandle& repo, const std::vector<std::string>& paths) const {
  return inner_.ignoredPaths(repo, paths);
}

ToolCall toolCall(std::string name, std::string argumentsJSON) {
  return ToolCall{"call-1", std::move(name), std::move(argumentsJSON)};
}

std::vector<std::string> loggedMessages(std::string_view category) {
  std::vector<std::string> messages;
  // Reads from the zero timestamp to an hour from now, so entries written a moment ago are not cut
  // off at the upper end.
  const auto entries = LogStore::read(kLogSubsystem, Timestamp{}, now() + std::chrono::hours(1));
  for (const LogEntry& entry : entries) {
    if (entry.category == category) messages.push_back(entry.message);
  }
  return messages;
}

std::string jsonString(std::string_view text) { return writeJson(Json(std::string(text))); }

}  // namespace quorvex::testing_support
