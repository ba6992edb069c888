/*
 * Builds launch specifications that run the Node test scripts, and implements the clock, gate, log
 * and brokers with which a test steers and observes a connection. Settings reach the scripts
 * through environment variables. The functions handed out by the clock and the log share ownership
 * of their state, so they stay valid after the helper object is gone. Helpers that wait for a
 * count or a log line give up after a minute of real time and return false, so callers must check
 * the result; a thread held at a gate has no such limit and stays until the gate opens.
 */
#include "ScriptedAgent.h"

#include "CoreDomain/Repo.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Time.h"
#include "TestSupport/TemporaryDirectory.h"

#include <chrono>
#include <cstdlib>

namespace quorvex::testing_acp {

std::optional<std::string> nodeExecutable() {
  // Looked up once per process, so a later change to the search path goes unnoticed.
  static const std::optional<std::string> node = findExecutable("node");
  return node;
}

ExternalAgentLaunchSpec scriptedAgent(const std::string& scriptJson, std::vector<std::string> extraArguments) {
  const char* source = std::getenv("QUORVEX_SOURCE_DIR");
  // The environment variable, when set, wins over the directory fixed at compile time.
  std::filesystem::path root = source ? source : QUORVEX_TEST_SOURCE_DIR;
  ExternalAgentLaunchSpec launch;
  // The fallback lets the specification be built without Node, so a test that launches it must
  // check for Node first.
  launch.command = nodeExecutable().value_or("node");
  // The script path has to come first, since node hands whatever follows it to the script.
  launch.arguments = {(root / "Modules/Tests/ProviderACPTests/scripted-agent.mjs").string()};
  launch.arguments.insert(launch.arguments.end(), extraArguments.begin(), extraArguments.end());
  launch.environment = {{"QUORVEX_ACP_SCRIPT", scriptJson}};
  return launch;
}

ExternalAgentLaunchSpec unreadingAgent(int reads, const std::string& readPath) {
  const char* source = std::getenv("QUORVEX_SOURCE_DIR");
  std::filesystem::path root = source ? source : QUORVEX_TEST_SOURCE_DIR;
  ExternalAgentLaunchSpec launch;
  launch.command = nodeExecutable().value_or("node");
  launch.arguments = {(root / "Modules/Tests/ProviderACPTests/unread-agent.mjs").string()};
  launch.environment = {{"QUORVEX_ACP_READS", std::to_string(reads)}, {"QUORVEX_ACP_READ_PATH", readPath}};
  return launch;
}

ExternalAgentLaunchSpec slowReadingAgent(int reads, const std::string& readPath, std::chrono::milliseconds interval,
                                         std::size_t chunkBytes) {
  const char* source = std::getenv("QUORVEX_SOURCE_DIR");
  std::filesystem::path root = source ? source : QUORVEX_TEST_SOURCE_DIR;
  ExternalAgentLaunchSpec launch;
  launch.command = nodeExecutable().value_or("node");
  launch.arguments = {(root / "Modules/Tests/ProviderACPTests/slow-agent.mjs").string()};
  // Environment values are text, so numbers are converted; an interval of two seconds arrives as
  // "2000".
  launch.environment = {{"QUORVEX_ACP_READS", std::to_string(reads)},
                        {"QUORVEX_ACP_READ_PATH", readPath},
                        {"QUORVEX_ACP_BYTE_MS", std::to_string(interval.count())},
                        {"QUORVEX_ACP_CHUNK", std::to_string(chunkBytes)}};
  return launch;
}

std::vector<std::string> agentMessages(Stream<ACPSessionUpdate>& updates) {
  std::vector<std::string> texts;
  // Drains the stream; updates of other kinds are consumed and dropped, so nothing is left to read
  // afterwards.
  while (auto update = updates.next()) {
    if (update->kind == ACPSessionUpdate::Kind::agentMessage && update->content && update->content->text()) {
      texts.push_back(*update->content->text());
    }
  }
  return texts;
}

std::function<std::chrono::steady_clock::time_point()> ManualClock::function() const {
  return [state = state_] {
    // Counted before the offset is loaded, so an advance made just after a waiter sees the count
    // may still show in this reading.
    ++state->readings;
    return state->start + std::chrono::nanoseconds(state->offset.load());
  };
}

void ManualClock::advance(std::chrono::steady_clock::duration by) {
  // The atomic addition lets several threads advance the clock without losing a step.
  state_->offset += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
}

bool ManualClock::waitForReadings(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (state_->readings < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    sleepFor(std::chrono::milliseconds(5));
  }
  return true;
}

void Gate::pass() {
  std::unique_lock lock(mutex_);
  // The arrival is announced before the wait, so a test can learn that a thread is held here.
  // Threads passing an open gate count too.
  ++arrivals_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_; });
}

void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  // Held threads and arrival waiters share one condition variable, so all are woken and each
  // checks its own condition.
  changed_.notify_all();
}

bool Gate::waitForArrivals(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrivals_ >= count; });
}

ACPLogFunction LogLines::function() {
  return [mutex = mutex_, lines = lines_](const std::string& line) {
    std::lock_guard lock(*mutex);
    lines->push_back(line);
  };
}

std::vector<std::string> LogLines::lines() const {
  std::lock_guard lock(*mutex_);
  return *lines_;
}

std::size_t LogLines::count(const std::string& fragment) const {
  std::size_t found = 0;
  // Counts lines, not occurrences: a line holding the fragment twice adds one. The search runs on
  // a copy, so logging is not blocked meanwhile.
  for (const auto& line : lines()) found += line.find(fragment) != std::string::npos ? 1 : 0;
  return found;
}

bool LogLines::waitFor(const std::string& fragment) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (contains(fragment)) return true;
    sleepFor(std::chrono::milliseconds(20));
  }
  return false;
}

std::string LogLines::joined() const {
  std::string text;
  for (const auto& line : lines()) text += line + "\n";
  return text;
}

ReviewedRepository::ReviewedRepository() {
  repo_.commitFiles({{"src/a.txt", "1\n2\n3\n4\n5\n"}, {"README.md", "readme\n"}}, "first");
}

std::shared_ptr<AgentFileBroker> ReviewedRepository::fileBroker() {
  Repo repo(RepoID::random(), "repo", bookmarks_.makeBookmark(repo_.path()), "main", now(), std::nullopt, std::nullopt);
  return std::make_shared<AgentFileBrokerLive>(std::move(repo), "main", bookmarks_, git_, search_);
}

AgentPermissionOutcome ScriptedPermissionBroker::requestPermission(const AgentPermissionRequest& request) {
  {
    // The lock ends before the answer function runs, so requests() already shows a request whose
    // answer is pending. Answers may run on several threads at once.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  return answer_(request);
}

std::vector<AgentPermissionRequest> ScriptedPermissionBroker::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace quorvex::testing_acp
