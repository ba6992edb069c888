// A scripted HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: it records every request and
// answers each with the next scripted response (or a handler's), written the way the script says:
// status and headers, the body in separate writes with delays between them, then a clean end, a
// stall (the connection stays open, sending nothing) or a cut-off (closed in the middle of the body).
//
//   ScriptedHttpServer server;
//   server.enqueue(ScriptedResponse::sse({"data: {\"a\":1}\n\n", "data: [DONE]\n\n"}));
//   client.get(server.url("/v1/models"));
//   EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer k");
//
// Each connection is served on a thread of its own and closed after one answer. A request that finds
// no scripted response gets a 599. The destructor ends stalls and joins every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quorvex::testing {

struct ScriptedResponse {
  enum class Framing {
    /// Content-Length with the body's total size.
    contentLength,
    /// Transfer-Encoding: chunked, one chunk per write.
    chunked,
    /// Neither: the body ends when the connection closes.
    closeDelimited,
  };
  /// How the answer ends after its writes.
  enum class Ending {
    complete,
    /// Keeps the connection open without sending anything more, until the client closes it or the
    /// server stops.
    stall,
    /// Closes the connection before the body is complete (chunked: no last chunk; contentLength: a
    /// declared length longer than what was sent).
    cutOff,
  };
  struct Write {
    std::string bytes;
    std::chrono::milliseconds delayBefore{0};
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Framing framing = Framing::chunked;
  std::vector<Write> writes;
  Ending ending = Ending::complete;
  /// Stall before sending anything at all (not even the status line).
  bool stallBeforeHead = false;
  /// Sent as they are instead of an HTTP answer (status, headers and framing are ignored).
  std::optional<std::string> rawReply;

  /// A whole body with Content-Length.
  [[nodiscard]] static ScriptedResponse body(int status, std::string body,
                                             std::vector<std::pair<std::string, std::string>> headers = {});
  /// A JSON body with Content-Type application/json.
  [[nodiscard]] static ScriptedResponse json(int status, std::string body,
                                             std::vector<std::pair<std::string, std::string>> headers = {});
  /// A 200 text/event-stream answer, chunked, one write per piece, `gap` apart.
  [[nodiscard]] static ScriptedResponse sse(std::vector<std::string> pieces,
                                            std::chrono::milliseconds gap = std::chrono::milliseconds(0));
};

struct RecordedRequest {
  std::string method;
  /// Path and query as sent ("/v1/chat/completions").
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  /// A header's value, name compared ignoring case.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

class ScriptedHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  /// Starts listening on an ephemeral port of 127.0.0.1.
  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  [[nodiscard]] int port() const noexcept { return port_; }
  /// "http://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path = "") const;

  /// Answers the next request with `response` (in the order enqueued); the handler, if set, answers
  /// once the queue is empty.
  void enqueue(ScriptedResponse response);
  void setHandler(Handler handler);

  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  [[nodiscard]] std::size_t requestCount() const;
  /// Connections the client closed while the server was stalling or still writing.
  [[nodiscard]] std::size_t clientDisconnects() const;

  /// Polls until `condition` holds over the recorded state, or `bound` passes; false on timeout.
  bool waitUntil(const std::function<bool(const ScriptedHttpServer&)>& condition,
                 std::chrono::milliseconds bound = std::chrono::milliseconds(30'000)) const;

 private:
  void acceptLoop();
  void serve(int fd);
  bool sleepUnlessStopped(std::chrono::milliseconds duration);
  bool stallUntilClientLeaves(int fd);

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<ScriptedResponse> queue_;
  std::size_t nextQueued_ = 0;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::size_t clientDisconnects_ = 0;

  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace quorvex::testing
