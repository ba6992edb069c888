// The scripted test agent (scripted-agent.mjs, written on the protocol's own SDK) as a launch
// specification, a thread-safe log collector, and a repository with a real file broker over it.
#pragma once

#include "ProviderACP/ACPConnection.h"
#include "ProviderACP/ACPTransportError.h"

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PlatformAgentFileBroker/AgentFileBrokerLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing_acp {

/// Node.js, or nullopt (the tests skip then).
[[nodiscard]] std::optional<std::string> nodeExecutable();

/// Runs the test agent with the JSON script (see the script's header) through node.
[[nodiscard]] ExternalAgentLaunchSpec scriptedAgent(const std::string& scriptJson,
                                                    std::vector<std::string> extraArguments = {});

class LogLines {
 public:
  [[nodiscard]] ACPLogFunction function();
  [[nodiscard]] std::vector<std::string> lines() const;
  [[nodiscard]] std::size_t count(const std::string& fragment) const;
  [[nodiscard]] bool contains(const std::string& fragment) const { return count(fragment) > 0; }
  /// Waits up to a few seconds for a line holding the fragment.
  [[nodiscard]] bool waitFor(const std::string& fragment) const;
  [[nodiscard]] std::string joined() const;

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

/// A committed repository with "src/a.txt" holding the lines 1 to 5, and a file outside it.
class ReviewedRepository {
 public:
  ReviewedRepository();
  [[nodiscard]] const std::filesystem::path& path() const { return repo_.path(); }
  [[nodiscard]] std::shared_ptr<AgentFileBroker> fileBroker();

 private:
  GitRepoBuilder repo_;
  BookmarkStoreLive bookmarks_;
  GitServiceLibgit2 git_;
  RepoSearchLibgit2 search_{"/usr/bin/git"};
};

/// A permission broker that answers with a function (after an optional pause) and records requests.
class ScriptedPermissionBroker final : public AgentPermissionBroker {
 public:
  explicit ScriptedPermissionBroker(std::function<AgentPermissionOutcome(const AgentPermissionRequest&)> answer)
      : answer_(std::move(answer)) {}
  AgentPermissionOutcome requestPermission(const AgentPermissionRequest& request) override;
  [[nodiscard]] std::vector<AgentPermissionRequest> requests() const;

 private:
  std::function<AgentPermissionOutcome(const AgentPermissionRequest&)> answer_;
  mutable std::mutex mutex_;
  std::vector<AgentPermissionRequest> requests_;
};

/// The transport error `f` throws; fails the test when it throws none.
template <typename F>
ACPTransportError transportErrorOf(F&& f) {
  try {
    f();
  } catch (const ACPTransportError& error) {
    return error;
  }
  ADD_FAILURE() << "no ACPTransportError thrown";
  return ACPTransportError::notStarted();
}

}  // namespace quorvex::testing_acp

#define QUORVEX_REQUIRE_NODE()                                       \
  do {                                                               \
    if (!::quorvex::testing_acp::nodeExecutable()) GTEST_SKIP() << "node is not installed"; \
  } while (false)
