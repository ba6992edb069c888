// "tools/call" round trips over the real socket against the real lifecycle: one client calling in a
// row, and 100 connected clients that each keep one call outstanding. Every call's time from writing
// its line to reading its answer's line feed is kept; the counters give the median and the 99th
// percentile in microseconds.
//
// Two tools are measured: "quorvex.review.results", the real read tool over a small review (one review
// with six comments, two annotations and a summary in a database file, through the server's own
// resource provider and scope store), and a stand-in that answers about 2 KB of fixed JSON text, which
// shows what the protocol and the session loop cost alone.
//
// Two bounds are measured as well: a client that writes 10,000 pings in one write before it reads an
// answer (the time until its last answer), and 50 clients connecting to a server that serves at most
// 32 at once (how many are served, and the process's threads and resident memory meanwhile).
//
// Last, "quorvex.review.diff" with filePaths over a review of 4,000 changed files, called on the tool
// invoker: the time, the answer's size and the peak resident memory of 4,000 different paths, of one
// path 4,000 times, and of 1,000 different paths.
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformFoundation/Time.h"
#include "PlatformFoundation/Uuid.h"
#include "PlatformMCPServer/Read/MCPReadRepoLookup.h"
#include "PlatformMCPServer/Read/MCPReadResourceProvider.h"
#include "PlatformMCPServer/Runtime/MCPServerAssembly.h"
#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"
#include "TestSupport/ProcessStatus.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorvex;
using Clock = std::chrono::steady_clock;

class NoResources final : public MCPResourceProvider, public MCPAuthorization {
 public:
  std::vector<MCPResourceListing> listResources(const MCPConnectionContext&, const CancelToken&) override { return {}; }
  MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext&, const CancelToken&) override {
    return {read.uri};
  }
  void releaseSubscriptions(const MCPConnectionID&) noexcept override {}
  bool isAuthorized(const std::string&, const MCPConnectionContext&) override { return true; }
};

/// What the calls go to: an invoker, the tool's name and the "arguments" JSON of every call, with the
/// resources and the authorization the server gives each connection.
struct BenchmarkedTool {
  std::shared_ptr<MCPToolInvoker> invoker;
  std::string name;
  std::string argumentsJSON;
  std::shared_ptr<MCPResourceProvider> resources = std::make_shared<NoResources>();
  std::shared_ptr<MCPAuthorization> authorization = std::make_shared<NoResources>();
};

/// Answers a review-summary-like JSON text of about 2 KB, built once.
class StandInReadTool final : public MCPToolInvoker {
 public:
  StandInReadTool() {
    text_ = R"({"review":{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","state":"completed","comments":[)";
    for (int i = 0; text_.size() < 1900; ++i) {
      if (i > 0) text_ += ",";
      text_ += R"({"file":"Sources\/Engine\/ReviewEngine)" + std::to_string(i) +
               R"(.cpp","line":)" + std::to_string(40 + i) +
               R"(,"severity":"warning","text":"The caller still assumes the old order of the hunks."})";
    }
    text_ += "]}}";
  }
  std::vector<MCPToolDescriptor> listTools(const MCPConnectionContext&, const CancelToken&) override {
    return {{"quorvex.review.read", {}, {}, MCPJSONValue::object({{"type", MCPJSONValue::string("object")}})}};
  }
  MCPToolResult callTool(const MCPToolCall&, const MCPConnectionContext&, const CancelToken&) override {
    return MCPToolResult::text(text_);
  }

 private:
  std::string text_;
};

BenchmarkedTool standInTool() {
  return {std::make_shared<StandInReadTool>(), "quorvex.review.read",
          R"({"reviewID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})"};
}

/// The launcher side is not asked by a read tool.
class NoLauncher final : public MCPWriteReviewLauncher, public MCPReviewOptionsProvider, public MCPReadDiffSource {
 public:
  ReviewID launchReview(const MCPReviewLaunchRequest&) override { throw std::logic_error("not asked"); }
  void cancelReview(const ReviewID&) noexcept override {}
  void finalizeReview(const ReviewID&, const std::optional<std::string>&, const std::optional<std::string>&,
                      const std::optional<std::string>&, const MCPConnectionID&) override {}
  MCPReviewOptions reviewOptions() override { return {}; }
  Diff diff(const Review&) override { return {}; }
};

/// "quorvex.review.results" of one small review, as the assembled server wires the tool.
BenchmarkedTool realReadTool() {
  // On disk as the application keeps it: reads then run on the calling thread.
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "mcp-bench-db-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(pattern);
  }();
  auto database = AppDatabase::open(folder / ("quorvex-" + Uuid::random().string() + ".sqlite"));
  auto repos = std::make_shared<ReposRepositoryLive>(database);
  auto reviews = std::make_shared<ReviewsRepositoryLive>(database);
  auto comments = std::make_shared<CommentsRepositoryLive>(database);
  auto overview = std::make_shared<ReviewOverviewRepositoryLive>(database);
  const Repo repo(RepoID::random(), "engine", {}, "main", now(), std::nullopt, std::nullopt);
  repos->insert(repo);
  const Review review(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt,
                      ReviewStatus::completed, now(), now(), "Hunk order", "Check the hunk order", std::nullopt,
                      ReviewMode::sequential);
  reviews->create(review, {});
  std::vector<Comment> found;
  for (int i = 0; i < 6; ++i) {
    found.emplace_back(CommentID::random(), review.id, "Sources/Engine/ReviewEngine" + std::to_string(i) + ".cpp",
                       40 + i, CommentSeverity::warning, CommentKind::bug, "Old hunk order",
                       "The caller still assumes the old order of the hunks.", std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, now());
  }
  comments->insert(found);
  for (int i = 0; i < 2; ++i) {
    overview->appendAnnotation(ReviewAnnotation(ReviewAnnotationID::random(), review.id, AnnotationKind::tradeoff,
                                                "Ordering", "Sorting twice costs little here.", std::nullopt,
                                                std::nullopt, std::nullopt, now()));
  }
  overview->saveSummary(ReviewSummary(review.id, "Two ordering problems.", "m1", std::nullopt, std::nullopt,
                                      ReviewReadiness::minorComments, now()));

  auto scope = std::make_shared<MCPServerScopeStore>(std::make_shared<MCPScopeInMemoryPersistence>(),
                                                     MCPServerScope::all());
  auto none = std::make_shared<NoLauncher>();
  auto resources = std::make_shared<MCPReadResourceProvider>(std::make_shared<MCPReadRepoLookupLive>(repos), reviews,
                                                             comments, overview, none, scope, nullptr);
  auto tools = std::make_shared<MCPWriteToolInvoker>(std::make_shared<MCPWriteRepoLookupAdapter>(repos), none,
                                                     reviews, comments, overview, scope, resources, none);
  return {tools, "quorvex.review.results", R"({"reviewId":")" + review.id.description() + R"("})", resources, scope};
}

/// A listening lifecycle in a fresh temporary folder.
class Server {
 public:
  explicit Server(BenchmarkedTool tool, MCPSessionLoop::Limits limits = {}) : tool_(std::move(tool)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mcp-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    lifecycle_ = std::make_shared<MCPServerLifecycle>(
        MCPServerConfiguration{folder_ / "app" / "mcp.sock", {"quorvex", {}, "1.0"}, MCPServerCapabilities::server()},
        std::make_shared<MCPServerToggleStatic>(false), tool_.invoker, tool_.resources, tool_.authorization,
        std::make_shared<MCPSamplingDispatcher>(), limits);
    lifecycle_->ensureListening();
  }
  ~Server() {
    lifecycle_->stopListening();
    lifecycle_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  [[nodiscard]] const std::filesystem::path& socket() const { return lifecycle_->socketURL(); }
  [[nodiscard]] std::string callLine(std::int64_t id) const {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
           tool_.name + R"(","arguments":)" + tool_.argumentsJSON + "}}\n";
  }

 private:
  BenchmarkedTool tool_;
  std::filesystem::path folder_;
  std::shared_ptr<MCPServerLifecycle> lifecycle_;
};

/// One connected client that has completed the handshake.
class Client {
 public:
  explicit Client(const Server& server) : fd_(mcpConnectUnixSocket(server.socket())) {
    if (!fd_.valid()) throw std::runtime_error("connect failed: " + mcpErrorText(errno));
    write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
          R"("capabilities":{},"clientInfo":{"name":"bench"}}})" "\n");
    while (!readAvailable()) {
    }
    write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  }

  void write(std::string_view bytes) const {
    while (!bytes.empty()) {
      const auto n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("client write failed: " + mcpErrorText(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  /// Reads what is there (blocking for the first bytes); true once a whole line has arrived.
  bool readAvailable() {
    char buffer[16384];
    const auto n = ::recv(fd_.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) return false;
    if (n <= 0) throw std::runtime_error("server closed the connection");
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    const auto lf = bytes.find('\n');
    if (lf == std::string_view::npos) return false;
    if (lf != bytes.size() - 1) throw std::runtime_error("more than one line arrived");
    return true;
  }
  [[nodiscard]] int fd() const noexcept { return fd_.get(); }

 private:
  MCPFileDescriptor fd_;
};

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

/// CPU time of the whole process (server threads, clients and benchmark) so far.
double processCPUMicroseconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

/// Median and 99th percentile of the calls' times, and the process's CPU time per call since
/// `cpuAtStart`.
void reportPercentiles(benchmark::State& state, std::vector<double>& latencies, double cpuAtStart) {
  if (latencies.empty()) return;
  state.counters["cpu_us_per_call"] = (processCPUMicroseconds() - cpuAtStart) / static_cast<double>(latencies.size());
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["calls"] = static_cast<double>(latencies.size());
}

/// Calls not counted before the timed ones, so that the pool has its threads.
constexpr int kWarmUpRounds = 200;

// One client, one call at a time.
void BM_ToolCallOneClient(benchmark::State& state, BenchmarkedTool (*tool)()) {
  Server server(tool());
  Client client(server);
  const auto line = server.callLine(1);
  const auto call = [&] {
    client.write(line);
    while (!client.readAvailable()) {
    }
  };
  for (int i = 0; i < kWarmUpRounds; ++i) call();
  std::vector<double> latencies;
  const auto cpuAtStart = processCPUMicroseconds();
  for (auto _ : state) {
    const auto sent = Clock::now();
    call();
    latencies.push_back(microseconds(Clock::now() - sent));
  }
  state.SetItemsProcessed(state.iterations());
  reportPercentiles(state, latencies, cpuAtStart);
}
BENCHMARK_CAPTURE(BM_ToolCallOneClient, reviewResults, realReadTool)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToolCallOneClient, standIn, standInTool)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 100 clients, each with one call outstanding: an iteration writes one call on every client and
// reads every answer as it arrives.
void BM_ToolCallHundredClients(benchmark::State& state, BenchmarkedTool (*tool)()) {
  constexpr std::size_t kClients = 100;
  Server server(tool(), {.maxSessions = kClients});
  std::vector<Client> clients;
  clients.reserve(kClients);
  for (std::size_t i = 0; i < kClients; ++i) clients.emplace_back(server);
  const auto line = server.callLine(1);
  std::vector<Clock::time_point> sent(kClients);
  std::vector<pollfd> fds(kClients);
  std::vector<double> latencies;
  const auto round = [&](bool counted) {
    for (std::size_t i = 0; i < kClients; ++i) {
      sent[i] = Clock::now();
      clients[i].write(line);
      fds[i] = {clients[i].fd(), POLLIN, 0};
    }
    for (std::size_t waiting = kClients; waiting > 0;) {
      if (::poll(fds.data(), fds.size(), 5000) <= 0) throw std::runtime_error("no answer within 5 s");
      for (std::size_t i = 0; i < kClients; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        if (!clients[i].readAvailable()) continue;
        if (counted) latencies.push_back(microseconds(Clock::now() - sent[i]));
        fds[i].fd = -1;  // answered: no longer polled this round
        --waiting;
      }
    }
  };
  for (int i = 0; i < kWarmUpRounds / 10; ++i) round(false);
  const auto cpuAtStart = processCPUMicroseconds();
  for (auto _ : state) round(true);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kClients));
  reportPercentiles(state, latencies, cpuAtStart);
}
BENCHMARK_CAPTURE(BM_ToolCallHundredClients, reviewResults, realReadTool)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolCallHundredClients, standIn, standInTool)->UseRealTime()->Unit(benchmark::kMillisecond);

// 10,000 pings written in one write before any answer is read: the client's write ends only while
// the server reads on with its answers waiting.
void BM_PipelinedPings(benchmark::State& state) {
  constexpr int kPings = 10000;
  Server server(standInTool());
  Client client(server);
  std::string pings;
  for (int id = 1; id <= kPings; ++id)
    pings += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n";
  for (auto _ : state) {
    auto writing = std::async(std::launch::async, [&] { client.write(pings); });
    if (writing.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ::shutdown(client.fd(), SHUT_RDWR);
      state.SkipWithError("the client's write blocked: the server stopped reading it");
      break;
    }
    writing.get();
    std::string pending;
    char buffer[65536];
    for (int answered = 0; answered < kPings;) {
      const auto n = ::recv(client.fd(), buffer, sizeof(buffer), 0);
      if (n <= 0) throw std::runtime_error("server closed the connection");
      answered += static_cast<int>(std::count(buffer, buffer + n, '\n'));
    }
  }
  state.SetItemsProcessed(state.iterations() * kPings);
}
BENCHMARK(BM_PipelinedPings)->UseRealTime()->Unit(benchmark::kMillisecond);

// 50 clients connect and complete the handshake; counters: clients served, clients refused, and the
// process's threads and resident memory while all are connected.
void BM_FiftyClientsConnect(benchmark::State& state) {
  constexpr int kClients = 50;
  for (auto _ : state) {
    Server server(standInTool());
    std::vector<MCPFileDescriptor> clients;
    int served = 0;
    int refused = 0;
    for (int i = 0; i < kClients; ++i) {
      MCPFileDescriptor fd = mcpConnectUnixSocket(server.socket());
      if (!fd.valid()) throw std::runtime_error("connect failed: " + mcpErrorText(errno));
      const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
      (void)::send(fd.get(), ping.data(), ping.size(), MSG_NOSIGNAL);
      char buffer[4096];
      const auto n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
      const std::string_view answer(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (answer.find("serves at most") != std::string_view::npos) ++refused;
      else ++served;
      clients.push_back(std::move(fd));
    }
    state.counters["served"] = served;
    state.counters["refused"] = refused;
    state.counters["threads"] = testing::statusValue("Threads");
    state.counters["rssMB"] = testing::statusMegabytes("VmRSS");
  }
}
BENCHMARK(BM_FiftyClientsConnect)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

/// A review of `files` changed files, each one hunk of seven lines, as the diff source gives it.
class ManyFilesDiff final : public MCPReadDiffSource {
 public:
  explicit ManyFilesDiff(int files) {
    for (int i = 0; i < files; ++i) {
      std::vector<DiffLine> lines;
      for (int line = 0; line < 3; ++line)
        lines.emplace_back(DiffLine::Kind::context, "  int context" + std::to_string(line) + " = 0;", 10 + line, 10 + line);
      lines.emplace_back(DiffLine::Kind::removed, "  int value = 5;", 13, std::nullopt);
      lines.emplace_back(DiffLine::Kind::removed, "  return value;", 14, std::nullopt);
      lines.emplace_back(DiffLine::Kind::added, "  int value = 500;", std::nullopt, 13);
      lines.emplace_back(DiffLine::Kind::added, "  return value * 2;", std::nullopt, 14);
      diff_.files.emplace_back(path(i), std::nullopt, std::vector<Hunk>{Hunk(10, 10, std::move(lines))},
                               DiffFile::Status::modified, false);
    }
  }
  static std::string path(int i) { return "Sources/Module" + std::to_string(i % 40) + "/File" + std::to_string(i) + ".cpp"; }
  Diff diff(const Review&) override { return diff_; }

 private:
  Diff diff_;
};

/// "quorvex.review.diff" with `filePaths` over a review of 4,000 changed files, called on the tool
/// invoker as a session calls it: `paths` paths, all distinct or one path `paths` times. Counters: the
/// answer's size, whether it was refused, and the process's peak resident memory (run each case alone
/// for a peak of its own).
void BM_ReviewDiffFilePaths(benchmark::State& state) {
  constexpr int kFiles = 4000;
  const auto paths = static_cast<int>(state.range(0));
  const bool repeated = state.range(1) != 0;
  std::string pattern = (std::filesystem::temp_directory_path() / "mcp-bench-diff-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path folder(pattern);
  {
    auto database = AppDatabase::open(folder / "quorvex.sqlite");
    auto repos = std::make_shared<ReposRepositoryLive>(database);
    auto reviews = std::make_shared<ReviewsRepositoryLive>(database);
    auto comments = std::make_shared<CommentsRepositoryLive>(database);
    auto overview = std::make_shared<ReviewOverviewRepositoryLive>(database);
    const Repo repo(RepoID::random(), "engine", {}, "main", now(), std::nullopt, std::nullopt);
    repos->insert(repo);
    const Review review(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt,
                        ReviewStatus::completed, now(), now(), "Many files", "Check every file", std::nullopt,
                        ReviewMode::sequential);
    reviews->create(review, {});
    auto scope = std::make_shared<MCPServerScopeStore>(std::make_shared<MCPScopeInMemoryPersistence>(),
                                                       MCPServerScope::all());
    auto none = std::make_shared<NoLauncher>();
    auto resources = std::make_shared<MCPReadResourceProvider>(std::make_shared<MCPReadRepoLookupLive>(repos), reviews,
                                                               comments, overview,
                                                               std::make_shared<ManyFilesDiff>(kFiles), scope, nullptr);
    MCPWriteToolInvoker tools(std::make_shared<MCPWriteRepoLookupAdapter>(repos), none, reviews, comments, overview,
                              scope, resources, none);
    MCPJSONValue::Array list;
    for (int i = 0; i < paths; ++i) list.push_back(MCPJSONValue::string(ManyFilesDiff::path(repeated ? 0 : i)));
    const MCPToolCall call{"quorvex.review.diff",
                           MCPJSONValue::object({{"reviewId", MCPJSONValue::string(review.id.description())},
                                                 {"filePaths", MCPJSONValue::array(std::move(list))}})};
    const MCPConnectionContext context{MCPConnectionID{Uuid::random()}, {"bench"}, {"2025-11-25"}, {}};
    std::size_t answerBytes = 0;
    bool refused = false;
    for (auto _ : state) {
      try {
        const auto result = tools.callTool(call, context, {});
        answerBytes = result.content.empty() ? 0 : result.content.front().text.size();
        refused = result.isError;
      } catch (const std::exception& error) {
        answerBytes = std::string_view(error.what()).size();
        refused = true;
      }
      benchmark::DoNotOptimize(answerBytes);
    }
    state.counters["answer_MB"] = static_cast<double>(answerBytes) / (1024.0 * 1024.0);
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["peak_rss_MB"] = testing::statusMegabytes("VmHWM");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_ReviewDiffFilePaths)
    ->ArgNames({"paths", "repeated"})
    ->Args({4000, 0})
    ->Args({4000, 1})
    ->Args({1000, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
