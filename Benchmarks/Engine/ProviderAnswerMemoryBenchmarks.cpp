// The memory a review takes while a model answers with 2 GB of ordinary content deltas, as an
// OpenAI-compatible server on 127.0.0.1 streams them to the real provider and review engine: the
// process's resting memory (VmHWM once the review's setting is made, before the answer) beside its
// peak (VmHWM once the review ended), the bytes the server wrote before the client went, the time,
// and the sentence the review ended with. One run, its own main (no Google Benchmark loop):
//
//   ProviderAnswerMemoryBenchmarks [gigabytes]     (default 2)
//
// The server writes events of 64 KiB of content until it has written the whole answer or the
// client has closed the connection.
#include "CoreReviewEngine/DiffReviewRunner.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/Time.h"
#include "PlatformHTTP/HttpSession.h"
#include "ProviderOpenAI/OpenAIProvider.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ProcessStatus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace quorvex {
namespace {

// Serves one connection: reads the request, then streams `answerBytes` of content in events.
class StreamingAnswerServer {
 public:
  // Binds and listens before the thread starts, so baseURL() is valid once the constructor
  // returns, and a client that connects before serve() reaches accept waits in the kernel's
  // backlog.
  explicit StreamingAnswerServer(std::uint64_t answerBytes) : answerBytes_(answerBytes) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads the choice back below.
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 4) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Comes last because serve() uses listenFd_ at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~StreamingAnswerServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    // serve() reads answerBytes_ and updates written_, so the thread has to end before the members
    // go.
    thread_.join();
  }

  [[nodiscard]] std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  // Counts event bytes the kernel has accepted, JSON framing included, but neither the response
  // head nor the closing events. It can run ahead of what the client has read.
  [[nodiscard]] std::uint64_t written() const { return written_.load(); }

 private:
  void serve() {
    // Accepts a single connection; a second one would stay in the backlog without an answer.
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    // The request: headers, then the body its Content-Length gives.
    std::string request;
    char buffer[65536];
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    while (true) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
      // Searches everything received so far, so a blank line split across two reads is still
      // found. Once found, headEnd is kept.
      if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
        const auto at = request.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". The check against headEnd ignores the same words
        // inside the body; without the header the body counts as empty.
        if (at != std::string::npos && at < headEnd) bodyLength = std::strtoull(request.c_str() + at + 16, nullptr, 10);
      }
      // The 4 is the blank line's own bytes: with headEnd at 200 and a body of 1000, reading stops
      // at 1204 bytes.
      if (headEnd != std::string::npos && request.size() >= headEnd + 4 + bodyLength) break;
    }
    // No length is announced, so the client learns the end of the body from the closed connection.
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    // Built once and sent again for each event, so the server's own memory does not grow with the
    // answer. The letter x needs no JSON escaping, so each event carries exactly 65536 content
    // bytes.
    const std::string event = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + std::string(64 * 1024, 'x') +
                              "\"}}]}\n\n";
    // MSG_NOSIGNAL makes a send to a closed connection return an error; without it SIGPIPE would
    // end the whole process, the measurement included.
    bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    std::uint64_t content = 0;
    // Counts content without framing and rounds up to whole events: 2 GB takes 32768 of them.
    while (open && content < answerBytes_) {
      std::size_t sent = 0;
      // send may accept only part of an event, so the rest is sent from where it stopped.
      while (sent < event.size()) {
        const ssize_t n = ::send(fd, event.data() + sent, event.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          // The break leaves only the inner loop; clearing `open` also ends the outer one and
          // skips the closing events.
          open = false;
          break;
        }
        sent += static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
      }
      content += 64 * 1024;
    }
    if (open) {
      const std::string end = "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
      (void)::send(fd, end.data(), end.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }

  std::uint64_t answerBytes_;
  int listenFd_ = -1;
  int port_ = 0;
  // Atomic because run() reads it while the server thread may still be adding to it.
  std::atomic<std::uint64_t> written_{0};
  std::thread thread_;
};

// Reviews a one-line change against the streaming server and prints the figures. Memory is read
// just before and just after the run, with the database, services and provider already made.
int run(double gigabytes) {
  GitRepoBuilder repo;
  repo.write("src/app.c", "int v = 1;\n").commit("base");
  repo.checkoutNewBranch("feature");
  // A tiny change keeps the diff and prompt small, so that the answer dominates the memory growth.
  repo.write("src/app.c", "int v = 2;\n").commit("change");

  auto database = AppDatabase::makeInMemory();
  auto reviews = std::make_shared<ReviewsRepositoryLive>(database);
  auto overview = std::make_shared<ReviewOverviewRepositoryLive>(database);
  auto bookmarks = std::make_shared<BookmarkStoreLive>();
  auto git = std::make_shared<GitServiceLibgit2>();
  const Review review(ReviewID::random(), RepoID::random(), "main", "feature", std::nullopt, std::nullopt,
                      ReviewStatus::pending, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      ReviewMode::sequential);
  const BookmarkData bookmark = bookmarks->makeBookmark(repo.path());
  const Diff diff = git->diff(git->open(repo.path()), "main", "feature", 3);
  ReposRepositoryLive(database).insert(Repo(review.repoId, "bench", bookmark, "main", now(), std::nullopt, std::nullopt));
  reviews->create(review, {});
  const DiffReviewRunner runner({.reviewsRepo = reviews,
                                 .commentsRepo = std::make_shared<CommentsRepositoryLive>(database),
                                 .overviewRepo = overview,
                                 .bookmarks = bookmarks,
                                 .git = git,
                                 .repoSearch = std::make_shared<RepoSearchLibgit2>("/usr/bin/git"),
                                 .fileReader = std::make_shared<FileContentReaderLive>()});

  // Fractions work: 0.5 gives 536870912 bytes.
  const auto answerBytes = static_cast<std::uint64_t>(gigabytes * 1024 * 1024 * 1024);
  // Declared before the provider and so destroyed after it: the local hold on the HTTP client is
  // gone by the time the destructor joins the server thread.
  StreamingAnswerServer server(answerBytes);
  HttpSession::Configuration configuration;
  auto provider = std::make_shared<OpenAIProvider>("sk-bench", server.baseURL(),
                                                   std::make_shared<const HttpSession>(configuration));
  // VmHWM is a high-water mark that does not fall when memory is freed. It therefore includes any
  // spike during setup, and growth that stays below that spike does not show in the difference.
  const double resting = testing::statusMegabytes("VmHWM");

  std::string ending = "completed";
  const auto start = std::chrono::steady_clock::now();
  // An exception from the review is a result here, not a failure: its text becomes the last
  // printed line, the other figures are still printed, and the exit code stays 0.
  try {
    runner.runSinglePass(provider, review, diff, bookmark, std::nullopt, {}, "bench-model", false,
                         ReasoningEffort::medium, {}, {});
  } catch (const std::exception& error) {
    ending = error.what();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The server thread lives in this process, so its buffers count too, though they stay small
  // beside a large answer.
  const double peak = testing::statusMegabytes("VmHWM");
  std::printf("answer          %.0f MB of content deltas (64 KiB each)\n", static_cast<double>(answerBytes) / 1048576.0);
  // A fully sent answer shows slightly more than the content size, because the framing around each
  // event is counted.
  std::printf("server wrote    %.1f MB before the client closed\n", static_cast<double>(server.written()) / 1048576.0);
  std::printf("resting VmHWM   %.1f MB\n", resting);
  std::printf("peak VmHWM      %.1f MB (%.1f MB above resting)\n", peak, peak - resting);
  std::printf("time            %.2f s\n", seconds);
  std::printf("ended           %s\n", ending.c_str());
  return 0;
}

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) {
  const double gigabytes = argc > 1 ? std::atof(argv[1]) : 2.0;
  // atof gives 0 for text that is not a number, so such input, like zero or a negative size, falls
  // back to 2.
  return quorvex::run(gigabytes > 0 ? gigabytes : 2.0);
}
