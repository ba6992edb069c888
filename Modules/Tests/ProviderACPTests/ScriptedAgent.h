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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvex::testing_acp {

/// Node.js, or nullopt (the tests skip then).
[[nodiscard]] std::optional<std::string> nodeExecutable();

/// Runs the test agent with the JSON script (see the script's header) through node.
[[nodiscard]] ExternalAgentLaunchSpec scriptedAgent(const std::string& scriptJson,
                                                    std::vector<std::string> extraArguments = {});

/// The misbehaving agent without the SDK (unread-agent.mjs): it stops reading its input once its
/// session exists, then asks for `reads` reads of `readPath` at once.
[[nodiscard]] ExternalAgentLaunchSpec unreadingAgent(int reads = 0, const std::string& readPath = {});

/// The slow reader without the SDK (slow-agent.mjs): on "session/prompt" it asks for `reads` reads of
/// `readPath` at once, then takes `chunkBytes` of its input every `interval`.
[[nodiscard]] ExternalAgentLaunchSpec slowReadingAgent(int reads, const std::string& readPath,
                                                       std::chrono::milliseconds interval, std::size_t chunkBytes);

/// A clock for the connection's watchdog that moves only when told, so a test makes an agent look
/// silent for minutes without waiting for them. Copies share one time.
class ManualClock {
 public:
  [[nodiscard]] std::function<std::chrono::steady_clock::time_point()> function() const;
  void advance(std::chrono::steady_clock::duration by);
  /// How often the connection has read it.
  [[nodiscard]] std::size_t readings() const { return state_->readings; }
  /// Waits (up to a minute) until it has been read `count` times in all.
  [[nodiscard]] bool waitForReadings(std::size_t count) const;

 private:
  struct State {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> offset{0};  // nanoseconds
    std::atomic<std::size_t> readings{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// Advances the clock by `step` each time the future is still not ready after a short look, until
/// it is (or a minute of real time passed, which fails the test).
template <typename T>
T driveUntilReady(std::future<T>& future, ManualClock& clock, std::chrono::steady_clock::duration step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the operation never ended while the clock moved";
      break;
    }
    clock.advance(step);
  }
  return future.get();
}

/// A gate that threads wait at until it opens; counts the waiters that arrived.
class Gate {
 public:
  void pass();
  void open();
  /// Waits (up to a minute) until `count` threads arrived in all.
  [[nodiscard]] bool waitForArrivals(std::size_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t arrivals_ = 0;
  bool open_ = false;
};

/// A file broker whose reads wait at a gate, then answer `content`.
class GatedFileBroker final : public AgentFileBroker {
 public:
  GatedFileBroker(std::shared_ptr<Gate> gate, std::string content) : gate_(std::move(gate)), content_(std::move(content)) {}
  std::string readFile(const std::string&, std::optional<std::int64_t>, std::optional<std::int64_t>) const override {
    if (gate_) gate_->pass();
    return content_;
  }

 private:
  std::shared_ptr<Gate> gate_;
  std::string content_;
};

class LogLines {
 public:
  [[nodiscard]] ACPLogFunction function();
  [[nodiscard]] std::vector<std::string> lines() const;
  [[nodiscard]] std::size_t count(const std::string& fragment) const;
  [[nodiscard]] bool contains(const std::string& fragment) const { return count(fragment) > 0; }
  /// Waits up to a minute for a line holding the fragment.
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

/// The agent's message chunks that are text, in order, until the update stream ends.
[[nodiscard]] std::vector<std::string> agentMessages(Stream<ACPSessionUpdate>& updates);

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

namespace quorvex {
/// Failures name the case and the text instead of the object's bytes.
inline void PrintTo(const ACPTransportError& error, std::ostream* out) { *out << caseName(error.kind()) << ": " << error.what(); }
}  // namespace quorvex

#define QUORVEX_REQUIRE_NODE()                                       \
  do {                                                               \
    if (!::quorvex::testing_acp::nodeExecutable()) GTEST_SKIP() << "node is not installed"; \
  } while (false)
