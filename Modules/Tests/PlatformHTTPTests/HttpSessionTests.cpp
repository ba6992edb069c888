/*
 * Drives the HTTP session against scripted servers on this machine and checks what goes over the
 * wire and what comes back. A test queues its answers first, then calls either send(), which
 * streams pieces to a receiver, or load(), which gathers the body up to a limit. Afterwards it
 * looks at the result and at the requests the server recorded. Failures are expected as HttpError
 * with a particular code, and cancellation as an exception type of its own.
 */
#include "PlatformHTTP/HttpSession.h"

#include "PlatformFoundation/Executors.h"
#include "TestSupport/Gzip.h"
#include "TestSupport/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <string>
#include <vector>
#include <string_view>

namespace quorvex {
namespace http_session_tests {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;

// The Authorization value is there so that tests can see whether a credential was sent, dropped on
// a redirect or leaked into an error text.
HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.headerFields = {{"Accept", "application/json"}, {"Authorization", "Bearer secret-key"}};
  return request;
}

// Keeps what send() delivers, with each piece stored separately so that tests can see how the body
// was split up.
class Recorder final : public HttpResponseReceiver {
 public:
  void didReceiveResponse(const HttpResponse& r) override {
    ++responses;
    response = r;
  }
  bool didReceiveData(std::string_view bytes) override {
    pieces.emplace_back(bytes);
    // Returning false asks for the transfer to end. With stopAfter at 2 the first piece gives 1 <
    // 2 and goes on, while the second gives 2 < 2 and stops, so the piece that triggers the stop
    // is still kept.
    return stopAfter == 0 || pieces.size() < stopAfter;
  }
  int responses = 0;
  HttpResponse response;
  std::vector<std::string> pieces;
  // Zero means no limit.
  std::size_t stopAfter = 0;
};

TEST(HttpSessionTest, PostsTheBodyWithTheHeadersInOrderAndReadsAnyStatus) {
  ScriptedHttpServer server;
  // The header name is scripted in lower case and looked up below in another case. Status 418
  // shows that an error status is returned as a normal answer and does not throw.
  server.enqueue(ScriptedResponse::json(418, R"({"no":"tea"})", {{"retry-after", "3"}}));
  HttpRequest request = get(server.url("/v1/x"));
  request.method = "POST";
  request.body = R"({"a":1})";
  auto loaded = HttpSession::shared()->load(request);

  EXPECT_EQ(loaded.response.statusCode, 418);
  EXPECT_EQ(loaded.body, R"({"no":"tea"})");
  // Looked up ignoring case, as HTTP/2 answers carry lower-case names.
  EXPECT_EQ(loaded.response.headers.value("Retry-After"), "3");
  EXPECT_EQ(loaded.response.headers.value("CONTENT-TYPE"), "application/json");

  const RecordedRequest sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/x");
  EXPECT_EQ(sent.body, R"({"a":1})");
  EXPECT_EQ(sent.header("Authorization"), "Bearer secret-key");
  // An Expect header would ask the server for an interim answer before the body is sent.
  EXPECT_FALSE(sent.header("Expect").has_value());
}

TEST(HttpSessionTest, DeliversTheBodyAsItArrivesAndStopsWhenTheReceiverSaysSo) {
  ScriptedHttpServer server;
  // The pause between events lets each one arrive as a piece of its own.
  server.enqueue(ScriptedResponse::sse({"one", "two", "three"}, 30ms));
  Recorder recorder;
  recorder.stopAfter = 2;
  // Stopping through the receiver is a normal end: send() returns here, and an exception would
  // fail the test.
  HttpSession::shared()->send(get(server.url()), recorder);
  EXPECT_EQ(recorder.responses, 1);
  EXPECT_EQ(recorder.response.statusCode, 200);
  EXPECT_EQ(recorder.pieces, (std::vector<std::string>{"one", "two"}));
}

TEST(HttpSessionTest, AnEmptyBodyStillDeliversTheResponseOnce) {
  ScriptedHttpServer server;
  server.enqueue(ScriptedResponse::body(204, ""));
  Recorder recorder;
  HttpSession::shared()->send(get(server.url()), recorder);
  EXPECT_EQ(recorder.responses, 1);
  EXPECT_EQ(recorder.response.statusCode, 204);
  EXPECT_TRUE(recorder.pieces.empty());
}

// load() keeps at most 32 MiB of a 2xx body and 1 MiB of any other, counted as decoded, so that a
// hostile server cannot fill memory, not even with a small gzip body that inflates to far more.
struct BodyLimitCase {
  const char* name;
  int status;
  // Size before any compression.
  std::size_t bodyBytes;
  bool gzip;
  std::size_t keptBytes;
  bool truncated;
};

// Lets GoogleTest print the case name in a failure message instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BodyLimitCase& c) { return out << c.name; }

class HttpSessionBodyLimit : public ::testing::TestWithParam<BodyLimitCase> {};

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Not one repeated byte, so that a body cut in the wrong place would show.
std::string patternedBody(std::size_t bytes) {
  // Doubling keeps the 23-letter period, and since 23 has no factor in common with a power of two,
  // text taken from a wrong offset of some round number of bytes does not line up with the
  // original. The last doubling overshoots, so the resize below trims it to the exact size.
  std::string body = "abcdefghijklmnopqrstuvw";
  while (body.size() < bytes) body += body;
  body.resize(bytes);
  return body;
}

TEST_P(HttpSessionBodyLimit, KeepsTheFirstBytesUpToTheLimit) {
  const BodyLimitCase& c = GetParam();
  ScriptedHttpServer server;
  const std::string body = patternedBody(c.bodyBytes);
  if (c.gzip) {
    const std::string compressed = testing::gzipped(body);
    // The compressed form has to be smaller than the lowest limit. Otherwise a session that
    // counted bytes as received could also cut the body and pass.
    ASSERT_LT(compressed.size(), 1 * kMiB);
    server.enqueue(ScriptedResponse::body(c.status, compressed, {{"Content-Encoding", "gzip"}}));
  } else {
    server.enqueue(ScriptedResponse::body(c.status, body));
  }
  const auto loaded = HttpSession().load(get(server.url("/v1/models")));
  EXPECT_EQ(loaded.response.statusCode, c.status);
  EXPECT_EQ(loaded.truncated, c.truncated);
  // The size is checked first because the prefix check below would accept a body that is too
  // short, even an empty one.
  ASSERT_EQ(loaded.body.size(), c.keptBytes);
  EXPECT_TRUE(std::string_view(body).starts_with(loaded.body));
}

// The cases sit on both sides of each limit: a body of exactly 1 MiB or 32 MiB is whole, and one
// byte more is cut and flagged. The inflated cases repeat this for decoded size, so 96 MiB sent as
// gzip with status 200 leaves 32 MiB and truncated set.
INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpSessionBodyLimit,
    ::testing::Values(BodyLimitCase{"errorAtTheLimit", 500, 1 * kMiB, false, 1 * kMiB, false},
                      BodyLimitCase{"errorPastTheLimit", 404, 1 * kMiB + 1, false, 1 * kMiB, true},
                      BodyLimitCase{"inflatedErrorPastTheLimit", 500, 16 * kMiB, true, 1 * kMiB, true},
                      BodyLimitCase{"successAtTheLimit", 200, 32 * kMiB, false, 32 * kMiB, false},
                      BodyLimitCase{"successPastTheLimit", 200, 32 * kMiB + 1, false, 32 * kMiB, true},
                      BodyLimitCase{"inflatedSuccessAtTheLimit", 200, 32 * kMiB, true, 32 * kMiB, false},
                      BodyLimitCase{"inflatedSuccessPastTheLimit", 200, 96 * kMiB, true, 32 * kMiB, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpSessionTest, LoadTakesItsOwnLimits) {
  ScriptedHttpServer server;
  server.enqueue(ScriptedResponse::body(201, "0123456789"));
  server.enqueue(ScriptedResponse::body(400, "0123456789"));
  const HttpSession session;
  // The status picks the limit: 201 is a success and keeps 4 of the 10 bytes, "0123", while 400
  // keeps 2, "01".
  const HttpSession::BodyLimits limits{.success = 4, .failure = 2};
  const auto created = session.load(get(server.url("/a")), {}, limits);
  EXPECT_EQ(created.body, "0123");
  EXPECT_TRUE(created.truncated);
  const auto refused = session.load(get(server.url("/b")), {}, limits);
  EXPECT_EQ(refused.body, "01");
  EXPECT_TRUE(refused.truncated);
}

TEST(HttpSessionTest, ABodyCutShortIsALostConnection) {
  ScriptedHttpServer server;
  auto response = ScriptedResponse::sse({"partial"});
  // The server drops the connection before the body is complete, which must not pass for a normal
  // end.
  response.ending = ScriptedResponse::Ending::cutOff;
  server.enqueue(response);
  Recorder recorder;
  try {
    HttpSession::shared()->send(get(server.url()), recorder);
    FAIL() << "expected HttpError";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.code(), HttpError::Code::networkConnectionLost);
    EXPECT_EQ(error.localizedDescription(), "The network connection was lost.");
  }
  // What arrived before the loss has already been handed to the receiver and stays there.
  EXPECT_EQ(recorder.pieces, (std::vector<std::string>{"partial"}));
}

TEST(HttpSessionTest, TheTimeoutIsAnIdleLimitNotATotalOne) {
  ScriptedHttpServer server;
  // 12 pieces 500 ms apart take about 6 s in all, longer than the 5 s limit, but none waits nearly that
  // long (a loaded machine may stretch a pause, or the wait for the head, by seconds and still stay
  // within it).
  const std::vector<std::string> pieces{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  server.enqueue(ScriptedResponse::sse(pieces, 500ms));
  HttpRequest request = get(server.url());
  request.timeoutInterval = 5s;
  auto loaded = HttpSession::shared()->load(request);
  EXPECT_EQ(loaded.body, "abcdefghijkl");

  // This answer sends one piece and then goes silent with the connection open, so only the idle
  // limit can end the load.
  auto stalled = ScriptedResponse::sse({"a"});
  stalled.ending = ScriptedResponse::Ending::stall;
  server.enqueue(stalled);
  request.timeoutInterval = 1200ms;  // only ever passed here, so it may be short
  const auto started = std::chrono::steady_clock::now();
  try {
    (void)HttpSession::shared()->load(request);
    FAIL() << "expected a timeout";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.code(), HttpError::Code::timedOut);
  }
  // The bound is far above 1.2 s so that a slow machine does not fail the test. It only shows that
  // the wait ends.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the idle limit, not a wait for ever";
}

TEST(HttpSessionTest, TheSessionCapsTheTimeout) {
  ScriptedHttpServer server;
  auto stalled = ScriptedResponse{};
  stalled.stallBeforeHead = true;
  server.enqueue(stalled);
  HttpSession::Configuration configuration;
  // The smaller of the two limits has to win: the request below asks for 180 s, yet the session
  // gives up after about 300 ms of silence.
  configuration.maximumIdleTimeout = 300ms;
  HttpSession session(configuration);
  HttpRequest request = get(server.url());
  request.timeoutInterval = 180s;
  EXPECT_THROW((void)session.load(request), HttpError);
}

TEST(HttpSessionTest, CancellingEndsTheTransferAtOnce) {
  ScriptedHttpServer server;
  auto stalled = ScriptedResponse::sse({"a"});
  stalled.ending = ScriptedResponse::Ending::stall;
  server.enqueue(stalled);
  CancelSource source;
  Recorder recorder;
  // send() blocks until the transfer ends, so it runs on a background thread while this one
  // cancels it.
  auto done = BackgroundExecutor::shared().submit([&] { HttpSession::shared()->send(get(server.url()), recorder, source.token()); });
  // Cancelling before the request has reached the server would test a transfer that never started.
  ASSERT_TRUE(server.waitUntil([](const auto& s) { return s.requestCount() == 1; }));
  // Gives the first piece time to arrive, so that the cancel meets a transfer waiting in the
  // middle of its body.
  std::this_thread::sleep_for(50ms);
  source.cancel();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  // get() rethrows on this thread whatever send() threw on the other one.
  EXPECT_THROW(done.get(), CancellationError);
  // The connection must really be closed. Returning to the caller while the socket stays open
  // would not count as ending the transfer.
  EXPECT_TRUE(server.waitUntil([](const auto& s) { return s.clientDisconnects() == 1; }));
}

TEST(HttpSessionTest, OnlyHttpAndHttpsAreSpoken) {
  Recorder recorder;
  // Text that is no URL at all is reported with the same code as a known but unsupported scheme.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "not a url", "gopher://h/"}) {
    try {
      HttpSession::shared()->send(get(url), recorder);
      FAIL() << url;
    } catch (const HttpError& error) {
      EXPECT_EQ(error.code(), HttpError::Code::unsupportedURL) << url;
    }
  }
  EXPECT_EQ(recorder.responses, 0);
}

TEST(HttpSessionTest, ARedirectToAFileURLIsRefused) {
  ScriptedHttpServer server;
  // The scheme rule has to hold for every hop, not just for the URL the caller passed in.
  server.enqueue(ScriptedResponse::body(302, "", {{"Location", "file:///etc/passwd"}}));
  Recorder recorder;
  try {
    HttpSession::shared()->send(get(server.url()), recorder);
    FAIL() << "expected HttpError";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.code(), HttpError::Code::unsupportedURL);
  }
  EXPECT_TRUE(recorder.pieces.empty());
}

TEST(HttpSessionTest, CredentialsFollowARedirectOnlyWithinTheOrigin) {
  ScriptedHttpServer first;
  ScriptedHttpServer other;
  // A relative Location stays on the same server, so the credential goes along to /moved.
  first.enqueue(ScriptedResponse::body(302, "", {{"Location", "/moved"}}));
  first.enqueue(ScriptedResponse::body(200, "same origin"));
  EXPECT_EQ(HttpSession::shared()->load(get(first.url("/start"))).body, "same origin");
  EXPECT_EQ(first.requests().at(1).target, "/moved");
  EXPECT_EQ(first.requests().at(1).header("Authorization"), "Bearer secret-key");

  // Another port of the same address is another origin.
  first.enqueue(ScriptedResponse::body(307, "", {{"Location", other.url("/elsewhere")}}));
  other.enqueue(ScriptedResponse::body(200, "other origin"));
  EXPECT_EQ(HttpSession::shared()->load(get(first.url("/start"))).body, "other origin");
  // An assertion that ends the test, because the lines below index the first recorded request.
  ASSERT_EQ(other.requestCount(), 1U);
  EXPECT_FALSE(other.requests()[0].header("Authorization").has_value());
  // Only the credential is held back at another origin; ordinary headers still go along.
  EXPECT_EQ(other.requests()[0].header("Accept"), "application/json");
}

TEST(HttpSessionTest, HeadersWithLineBreaksAreNeverSent) {
  ScriptedHttpServer server;
  HttpRequest request = get(server.url());
  // If written out as it stands, the CR LF would end the header line and make X-Injected a header
  // of its own.
  request.headerFields.emplace_back("Authorization", "Bearer k\r\nX-Injected: 1");
  try {
    (void)HttpSession::shared()->load(request);
    FAIL() << "expected HttpError";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.code(), HttpError::Code::invalidHeader);
    // The message must not repeat the header value, as error texts tend to end up in logs.
    EXPECT_EQ(std::string(error.what()).find("Bearer"), std::string::npos);
  }
  // The refusal comes before anything is sent, so the server sees no request at all.
  EXPECT_EQ(server.requestCount(), 0U);
}

TEST(HttpSessionTest, AnAnswerThatIsNotHttpIsABadServerResponse) {
  ScriptedHttpServer server;
  ScriptedResponse garbage;
  // Sent as it is in place of an HTTP status line.
  garbage.rawReply = "SSH-2.0-OpenSSH_9.2\r\n";
  server.enqueue(garbage);
  try {
    (void)HttpSession::shared()->load(get(server.url()));
    FAIL() << "expected HttpError";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.code(), HttpError::Code::badServerResponse);
  }
}

TEST(HttpSessionTest, NothingListeningIsCannotConnect) {
  int port = 0;
  {
    // Borrowing the port of a server that is gone by the time of the request gives a number on
    // which nothing should be listening.
    ScriptedHttpServer closed;
    port = closed.port();
  }
  try {
    (void)HttpSession::shared()->load(get("http://127.0.0.1:" + std::to_string(port) + "/"));
    FAIL() << "expected HttpError";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.code(), HttpError::Code::cannotConnectToHost);
  }
}

TEST(HttpSessionTest, ResolveOverridesSendANamedHostToALocalServer) {
  ScriptedHttpServer server;
  server.enqueue(ScriptedResponse::body(200, "hello"));
  HttpSession::Configuration configuration;
  // The form is host:port:address, so connections to that name and port go to the local server
  // without a DNS lookup.
  configuration.resolveOverrides = {"openrouter.ai:" + std::to_string(server.port()) + ":127.0.0.1"};
  HttpSession session(configuration);
  auto loaded = session.load(get("http://openrouter.ai:" + std::to_string(server.port()) + "/api/v1/key"));
  EXPECT_EQ(loaded.body, "hello");
  // The override changes only where the connection goes. The Host header still carries the name
  // from the URL.
  EXPECT_EQ(server.requests().at(0).header("Host"), "openrouter.ai:" + std::to_string(server.port()));
}

}  // namespace
}  // namespace quorvex
