/*
 * Performs an HTTP exchange on the calling thread, with fresh libcurl handles for each send(), so
 * calls share no connection state. send() checks the request, sets up the handle, then alternates
 * curl_multi_perform with a poll until the transfer ends, the token is cancelled or the idle limit
 * passes. Meanwhile the callbacks collect header fields and pass body bytes to the receiver
 * through a Transfer on the stack. The receiver gets the response head before the first body
 * bytes, or at the end when no body came. load() is send() with a receiver that gathers the body
 * up to a limit.
 */
#include "PlatformHTTP/HttpSession.h"

#include "PlatformHTTP/URL.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvex {

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Removes the easy handle from the multi handle before either is cleaned up (declared after both).
class MultiAttachment {
 public:
  MultiAttachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) { curl_multi_add_handle(multi_, easy_); }
  ~MultiAttachment() { curl_multi_remove_handle(multi_, easy_); }
  MultiAttachment(const MultiAttachment&) = delete;
  MultiAttachment& operator=(const MultiAttachment&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

// Sessions may be created on several threads at once; call_once lets one of them initialise
// libcurl while the others wait.
void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

// curl_slist_append copies the line and returns the head of the list, or null with the old list
// untouched. Ownership moves only after success, and release() must come before reset(), which
// would otherwise free nodes that the grown list still contains.
void appendSlist(CurlSlist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  (void)list.release();
  list.reset(grown);
}

bool hasForbiddenCharacter(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that
  // character.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// send() calls this only for a failed transfer. A body that cannot be decoded counts as a lost
// connection, and codes not listed become other.
HttpError::Code codeFor(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Code::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpError::Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return HttpError::Code::cannotConnectToHost;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpError::Code::networkConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpError::Code::secureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpError::Code::unsupportedURL;
    case CURLE_WEIRD_SERVER_REPLY:
      return HttpError::Code::badServerResponse;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpError::Code::tooManyRedirects;
    default:
      return HttpError::Code::other;
  }
}

// The state one transfer's callbacks share with the loop that drives it. All of it is touched on the
// calling thread only: libcurl runs the callbacks inside curl_multi_perform.
struct Transfer {
  CURL* easy = nullptr;
  HttpResponseReceiver* receiver = nullptr;
  HttpHeaders headers;
  bool responseDelivered = false;
  // Tells a stop the receiver asked for from a real write failure, as libcurl reports both alike.
  bool stoppedByReceiver = false;
  std::exception_ptr receiverError;
  // Start of the current idle period; the callbacks move it forward whenever something arrives or
  // is sent.
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t uploaded = 0;
  curl_off_t downloaded = 0;

  void deliverResponse() {
    if (responseDelivered) return;
    // Set before the receiver is called, so the head is handed over at most once, even if the
    // receiver throws.
    responseDelivered = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    receiver->didReceiveResponse(HttpResponse{static_cast<int>(status), headers});
  }
};

// libcurl passes one header line per call, without a terminating NUL. Returning anything but the
// full length would abort the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  transfer.lastActivity = std::chrono::steady_clock::now();
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Every answer of the exchange (interim 1xx, redirects, the final one) starts with its status line;
  // only the last answer's fields are kept.
  if (line.starts_with("HTTP/")) {
    transfer.headers.clear();
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return length;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  transfer.headers.add(line.substr(0, colon), value);
  return length;
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  transfer.lastActivity = std::chrono::steady_clock::now();
  // Exceptions must not unwind through libcurl: keep them for the caller and end the transfer.
  try {
    // By the first body byte the final header block is complete, so the head can go out now.
    transfer.deliverResponse();
    if (!transfer.receiver->didReceiveData(std::string_view(data, length))) {
      transfer.stoppedByReceiver = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    transfer.receiverError = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// libcurl also calls this while nothing moves, so only a changed counter counts as activity;
// otherwise the idle limit would never be reached. It also notices upload progress, which onHeader
// and onData do not see.
int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (downloaded != transfer.downloaded || uploaded != transfer.uploaded) {
    transfer.downloaded = downloaded;
    transfer.uploaded = uploaded;
    transfer.lastActivity = std::chrono::steady_clock::now();
  }
  return 0;
}

// curl_easy_setopt is variadic and converts nothing, so callers must pass the exact type the
// option expects, such as 1L for a long or a curl_off_t.
void setOption(CURL* easy, CURLoption option, auto value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
    throw HttpError(HttpError::Code::other, "curl_easy_setopt failed");
  }
}

// Relies on the order send() keeps: the head sets the limit before any bytes arrive. Until then
// the limit is 0.
class BodyCollector final : public HttpResponseReceiver {
 public:
  BodyCollector(HttpSession::LoadedResponse& out, HttpSession::BodyLimits limits) : out_(out), limits_(limits) {}
  void didReceiveResponse(const HttpResponse& response) override {
    out_.response = response;
    limit_ = response.statusCode >= 200 && response.statusCode <= 299 ? limits_.success : limits_.failure;
  }
  bool didReceiveData(std::string_view bytes) override {
    // Cannot wrap below zero, because the body never grows past limit_. With a limit of 10 and 8
    // bytes held, a chunk of 5 adds 2, sets truncated and ends the transfer; a chunk of exactly 2
    // fits and is not truncation.
    const std::size_t room = limit_ - out_.body.size();
    if (bytes.size() > room) {
      out_.body.append(bytes.substr(0, room));
      out_.truncated = true;
      return false;
    }
    out_.body.append(bytes);
    return true;
  }

 private:
  HttpSession::LoadedResponse& out_;
  HttpSession::BodyLimits limits_;
  std::size_t limit_ = 0;
};

}  // namespace

// The static is created on the first call, and the language makes that initialisation thread-safe.
const std::shared_ptr<const HttpSession>& HttpSession::shared() {
  static const std::shared_ptr<const HttpSession> session = std::make_shared<const HttpSession>();
  return session;
}

HttpSession::HttpSession() : HttpSession(Configuration{}) {}

HttpSession::HttpSession(Configuration configuration) : configuration_(std::move(configuration)) {
  initializeCurlOnce();
}

// Blocks until the exchange is over. A receiver that stops the transfer early makes this return
// normally; failures, cancellation and the receiver's own exceptions are thrown.
void HttpSession::send(const HttpRequest& request, HttpResponseReceiver& receiver, const CancelToken& token) const {
  token.throwIfCancelled();
  // Checked before libcurl sees the URL, so no other scheme can ever be opened.
  if (!isHttpURL(request.url)) throw HttpError(HttpError::Code::unsupportedURL);
  if (hasForbiddenCharacter(request.method)) throw HttpError(HttpError::Code::invalidHeader);
  for (const auto& [name, value] : request.headerFields) {
    // A colon inside a name would shift the border between name and value on the header line.
    if (name.empty() || hasForbiddenCharacter(name) || hasForbiddenCharacter(value) ||
        name.find(':') != std::string::npos) {
      throw HttpError(HttpError::Code::invalidHeader);
    }
  }

  // Declared before the handles, so that they outlive everything libcurl might still touch.
  Transfer transfer;
  // libcurl writes its message here during the transfer; a first character still NUL means it left
  // none.
  char errorText[CURL_ERROR_SIZE] = {};
  CurlEasy easy(curl_easy_init());
  CurlMulti multi(curl_multi_init());
  if (!easy || !multi) throw HttpError(HttpError::Code::other, "libcurl handle creation failed");

  // libcurl keeps a pointer to this list instead of copying it, so it must live until the transfer
  // is over.
  CurlSlist headerList;
  for (const auto& [name, value] : request.headerFields) {
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    appendSlist(headerList, value.empty() ? name + ";" : name + ": " + value);
  }
  // Waiting for "100 Continue" before a request body only adds a round trip.
  appendSlist(headerList, "Expect:");

  CurlSlist resolveList;
  for (const auto& entry : configuration_.resolveOverrides) appendSlist(resolveList, entry);

  transfer.easy = easy.get();
  transfer.receiver = &receiver;

  CURL* h = easy.get();
  setOption(h, CURLOPT_ERRORBUFFER, errorText);
  setOption(h, CURLOPT_URL, request.url.c_str());
  setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Holds for redirect targets too, which the check of the request's URL never sees.
  setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  setOption(h, CURLOPT_FOLLOWLOCATION, 1L);
  setOption(h, CURLOPT_MAXREDIRS, configuration_.maximumRedirects);
  // libcurl drops Authorization on a redirect to another host, port or scheme unless this is set.
  setOption(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  // Keeps libcurl from using signals, which are process-wide and unsuitable when several threads
  // send requests.
  setOption(h, CURLOPT_NOSIGNAL, 1L);
  setOption(h, CURLOPT_TCP_KEEPALIVE, 1L);
  setOption(h, CURLOPT_ACCEPT_ENCODING, "");
  setOption(h, CURLOPT_USERAGENT, "Quorvex");
  setOption(h, CURLOPT_HTTPHEADER, headerList.get());
  if (resolveList) setOption(h, CURLOPT_RESOLVE, resolveList.get());
  if (request.method == "GET") {
    setOption(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    setOption(h, CURLOPT_POST, 1L);
  } else {
    // Replaces only the method word; a body, if present, is still sent through the POST fields
    // below.
    setOption(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // A POST sets these even with an empty body; otherwise libcurl would ask its read callback for
  // the data.
  if (!request.body.empty() || request.method == "POST") {
    setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // Not copied by libcurl: the request's body must stay unchanged until send() returns. The size
    // given above lets it contain NUL bytes.
    setOption(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  setOption(h, CURLOPT_HEADERFUNCTION, &onHeader);
  setOption(h, CURLOPT_HEADERDATA, &transfer);
  setOption(h, CURLOPT_WRITEFUNCTION, &onData);
  setOption(h, CURLOPT_WRITEDATA, &transfer);
  setOption(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
  setOption(h, CURLOPT_XFERINFODATA, &transfer);
  // The progress callback is off by default, and onProgress runs only with this set to 0.
  setOption(h, CURLOPT_NOPROGRESS, 0L);

  // The shorter limit wins: a request asking for 60 s under a maximum of 30 s fails after 30 s
  // without activity.
  const auto idleLimit = std::min(request.timeoutInterval, configuration_.maximumIdleTimeout);

  MultiAttachment attachment(multi.get(), h);
  // Wakes the poll below the moment the token is cancelled, from whichever thread cancels it.
  CancelRegistration wakeOnCancel(token, [m = multi.get()] { curl_multi_wakeup(m); });

  // Restarts the idle clock, so the setup above does not count against the limit.
  transfer.lastActivity = std::chrono::steady_clock::now();
  bool cancelled = false;
  bool timedOut = false;
  for (;;) {
    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi.get(), &running);
    if (performed != CURLM_OK) throw HttpError(HttpError::Code::other, curl_multi_strerror(performed));
    // Tested before cancellation and timeout, so a transfer that has just finished is not
    // discarded by either.
    if (running == 0) break;
    if (token.isCancelled()) {
      cancelled = true;
      break;
    }
    const auto idle = std::chrono::steady_clock::now() - transfer.lastActivity;
    if (idle >= idleLimit) {
      timedOut = true;
      break;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(idleLimit - idle);
    // The extra millisecond makes up for the truncation above, so the poll does not wake just
    // short of the limit and spin: 250.4 ms left becomes a wait of 251. The cap of 1000 has the
    // loop look again at least every second.
    const int waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(remaining.count() + 1, 1, 1000));
    const CURLMcode polled = curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
    if (polled != CURLM_OK) throw HttpError(HttpError::Code::other, curl_multi_strerror(polled));
  }
  if (cancelled) throw CancellationError();
  if (timedOut) throw HttpError(HttpError::Code::timedOut);

  CURLcode result = CURLE_OK;
  int queued = 0;
  // The result is copied out at once, since a message is only valid while the handle stays
  // attached.
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == h) result = message->data.result;
  }
  // The receiver's exception and its stop come first: both end the transfer with a write error,
  // which would otherwise be thrown as HttpError::other.
  if (transfer.receiverError) std::rethrow_exception(transfer.receiverError);
  if (transfer.stoppedByReceiver) return;
  if (result != CURLE_OK) {
    // A failure that coincides with cancellation is reported as cancellation.
    if (token.isCancelled()) throw CancellationError();
    const std::string detail = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result));
    // libcurl reports an answer without a status line ("HTTP/0.9") as an unsupported protocol.
    if (result == CURLE_UNSUPPORTED_PROTOCOL && detail.find("HTTP/0.9") != std::string::npos) {
      throw HttpError(HttpError::Code::badServerResponse, detail);
    }
    throw HttpError(codeFor(result), detail);
  }
  // An answer without a body, such as a 204, never reaches onData, so its head is delivered here;
  // otherwise this does nothing.
  transfer.deliverResponse();
}

HttpSession::LoadedResponse HttpSession::load(const HttpRequest& request, const CancelToken& token) const {
  return load(request, token, BodyLimits{});
}

HttpSession::LoadedResponse HttpSession::load(const HttpRequest& request, const CancelToken& token,
                                              BodyLimits limits) const {
  LoadedResponse out;
  BodyCollector collector(out, limits);
  // The collector fills `out` by reference. If send() throws, the partial body is lost with it; a
  // body over the limit returns normally with truncated set.
  send(request, collector, token);
  return out;
}

}  // namespace quorvex
