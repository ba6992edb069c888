// OpenAIStreamDecoder: the bytes of one 200 streaming answer in, chunks out, as they arrive. It runs
// the server-sent-events decoder over the bytes and the payload decoder of the protocol in force over
// each event, up to "[DONE]", and ends the answer the way the server did:
//  - normally, at "[DONE]", or at the end of the bytes once a finish chunk came (or the Responses
//    stream ended itself with response.incomplete);
//  - with ProviderError::serverError carrying the server's message when the server reports a failure
//    inside the stream: an "error" event, a response.failed event, or a payload holding an "error"
//    object. The chunks of that payload are not passed on: a failed answer must not look like one that
//    finished;
//  - with HttpError::networkConnectionLost (reported as ProviderError::network) when the bytes end
//    before the answer did (no "[DONE]" and no finish chunk): a stream cut short is not an answer;
//  - with ProviderError::invalidResponse when a line or an event's data passes the SSE decoder's
//    16 MiB limit: such a stream cannot be read.
// A body that holds no event but one JSON object (a server that ignores "stream": true, or one that
// answers an error with 200) is read whole when the bytes end: a completion's message gives the
// chunks a stream would have, an "error" object the server's failure as inside a stream.
// On a Responses stream a tool-call chunk with arguments is passed on only the first time its call id
// comes, so that a call repeated by the item-done and completed events arrives once. Tool-call
// fragments that come without an "index" (some servers stream them so) are told apart by their id
// (OpenAIToolCallIndexes).
//
//   OpenAIStreamDecoder decoder(OpenAIStreamDecoder::Protocol::chatCompletions);
//   std::vector<ChatChunk> chunks;
//   while (auto bytes = read()) { if (!decoder.feed(*bytes, chunks)) break; deliver(chunks); chunks.clear(); }
//   decoder.finish(chunks);   // throws for a stream cut short
//
// Not thread-safe: one answer, one thread at a time.
#pragma once

#include "ProviderKit/ChatTypes.h"
#include "ProviderKit/ServerSentEvents.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvex {

/// The call index of each tool-call fragment of one answer. A fragment's own "index" is kept; one
/// without an index belongs to the call its id names: a new id starts a new call (or completes the
/// last call when that has no id yet), a known id joins its call, and no id joins the last call.
class OpenAIToolCallIndexes {
 public:
  [[nodiscard]] std::int64_t indexFor(std::optional<std::int64_t> index, const std::string& id);

 private:
  std::unordered_map<std::string, std::int64_t> byID_;
  std::unordered_set<std::int64_t> withID_;
  std::optional<std::int64_t> last_;
  std::int64_t next_ = 0;
};

class OpenAIStreamDecoder {
 public:
  enum class Protocol { chatCompletions, responses };

  explicit OpenAIStreamDecoder(Protocol protocol) : protocol_(protocol) {}

  /// Decodes the next bytes, appending their chunks to `out`. Returns false once "[DONE]" has been
  /// read: the rest of the answer is not looked at. Throws ProviderError for a failure the server
  /// reports inside the stream, for a line past the limit, and (answerRefused) for an answer that
  /// finishes with a refusal or at the content filter before any text or tool call.
  bool feed(std::string_view bytes, std::vector<ChatChunk>& out);
  /// The bytes have ended: decodes a pending last event, then throws HttpError::networkConnectionLost
  /// when the answer ended before "[DONE]" and before any finish.
  void finish(std::vector<ChatChunk>& out);

  [[nodiscard]] bool sawDone() const noexcept { return done_; }
  /// "[DONE]", a finish chunk or the server's own end of the answer has been read: nothing the
  /// answer needs is still to come.
  [[nodiscard]] bool answerComplete() const noexcept { return done_ || ended_; }

 private:
  void handle(const SSEEvent& event, std::vector<ChatChunk>& out);
  /// Keeps the bytes while they may still be one plain JSON object.
  void keepPlainBody(std::string_view bytes);
  void handlePlainBody(std::vector<ChatChunk>& out);

  Protocol protocol_;
  SSEDecoder events_;
  std::vector<SSEEvent> pending_;
  bool done_ = false;
  bool ended_ = false;  // a finish chunk, or the server's own end of the answer
  bool sawEvent_ = false;
  bool plainPossible_ = true;
  std::string plainBody_;
  std::unordered_set<std::string> seenToolCallIDs_;
  // A refusal the model streamed ("delta.refusal"), its first few KiB; and whether any answer came.
  std::string refusal_;
  bool answered_ = false;
  OpenAIToolCallIndexes toolCallIndexes_;
};

}  // namespace quorvex
