// Server-sent events (text/event-stream) as this application reads them: raw answer bytes in, one
// `SSEEvent` per dispatched event out. Knows nothing of JSON or of any provider.
//
// Two ways in, with the same rules:
//  - SSEDecoder, incremental and synchronous: feed it the bytes as they arrive, in chunks of any size
//    (a line end may be split across chunks), and collect the events each chunk completes.
//        SSEDecoder decoder;
//        std::vector<SSEEvent> events;
//        decoder.feed(chunk, events);   // ... for every chunk
//        decoder.finish(events);        // at the end of the bytes
//  - SSEParser::events, a stream of events read from a stream of byte chunks by one task of its own.
//
// Rules (deliberately narrower than the W3C format in places):
//  - Only a line feed ends a line; a carriage return directly before it is dropped. A carriage return
//    anywhere else stays inside the line, so text separated by carriage returns alone is one line.
//  - Lines are decoded as UTF-8 with invalid sequences replaced by U+FFFD. A byte-order mark is not
//    special: it is part of the first line's text.
//  - An empty line dispatches the pending event; a line beginning with ":" is a comment.
//  - "name:value" splits at the first colon; one leading space of the value is removed. "event" sets
//    the event name, "data" appends a data line, "id" sets the id; any other field (retry included)
//    is ignored. Field names compare exactly and case-sensitively.
//  - A line without a colon counts only when it is exactly "data" (an empty data line).
//  - Dispatching with no data lines emits nothing; either way the event name and the id are cleared,
//    so neither carries over to the next event.
//  - At the end of the bytes a pending last line is handled and the pending event dispatched, even
//    without a closing blank line.
// One limit bounds what a hostile stream can make the decoder hold: a line (without its line end) and
// an event's data lines together (as received, with the line feeds between them) may each be at most
// `maximumLineBytes` long, 16 MiB unless set otherwise.
// Input past it ends the parse with ProviderError::invalidResponse ("Server-sent event line longer
// than 16 MiB" or "Server-sent event data longer than 16 MiB"), as an answer that cannot be read;
// input within it is never rejected. Work per chunk is linear in the chunk's size: each byte is looked
// at once, and a line split across chunks is kept in one growing buffer.
#pragma once

#include "PlatformFoundation/Channel.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// One dispatched event.
struct SSEEvent {
  /// The value of the block's last "event" field.
  std::optional<std::string> event{};
  /// The block's data lines joined with a line feed (no trailing line feed).
  std::string data{};
  /// The value of the block's last "id" field.
  std::optional<std::string> id{};

  friend bool operator==(const SSEEvent& a, const SSEEvent& b);
};

std::ostream& operator<<(std::ostream& out, const SSEEvent& event);
[[nodiscard]] std::size_t hashValue(const SSEEvent& value);

/// The state of one parse. Not thread-safe: one parse, one thread at a time.
class SSEDecoder {
 public:
  static constexpr std::size_t defaultMaximumLineBytes = std::size_t{16} << 20;

  /// `maximumLineBytes`: the longest line, and the longest joined data of one event, accepted.
  explicit SSEDecoder(std::size_t maximumLineBytes = defaultMaximumLineBytes) : maximumLineBytes_(maximumLineBytes) {}

  /// Reads the next bytes; appends every event they complete to `out`, in order. Throws
  /// ProviderError::invalidResponse past the limit (the events before it are in `out`).
  void feed(std::string_view bytes, std::vector<SSEEvent>& out);
  /// The bytes have ended: handles a pending last line, dispatches the pending event into `out`, and
  /// resets the decoder for a new parse.
  void finish(std::vector<SSEEvent>& out);

 private:
  void handleLine(std::string_view line, std::vector<SSEEvent>& out);
  void dispatch(std::vector<SSEEvent>& out);
  void addDataBytes(std::size_t valueBytes);
  [[noreturn]] void refuse(std::string_view what) const;

  std::size_t maximumLineBytes_;

  std::string lineBuffer_;  // the bytes of a line not yet ended; keeps its capacity
  std::optional<std::string> eventName_;
  std::optional<std::string> id_;
  std::string data_;          // the data lines so far, joined with line feeds
  std::size_t dataLines_ = 0;
  std::size_t dataBytes_ = 0;  // of data_ as received, before invalid UTF-8 was repaired
};

namespace SSEParser {

/// Returns at once a stream of the events in `bytes` (chunks of raw bytes, in order). One background
/// task reads the chunks; terminating the returned stream cancels it (and so drops `bytes`, which
/// terminates that stream in turn). When `bytes` ends normally, the pending event is delivered and
/// the stream finishes. When `bytes` fails, the stream fails with that same error after the events
/// already complete; the pending one is dropped. The parser's only error of its own is the decoder's
/// limit (ProviderError::invalidResponse), after which `bytes` is let go.
[[nodiscard]] Stream<SSEEvent> events(Stream<std::string> bytes);

}  // namespace SSEParser

}  // namespace quorvex

template <>
struct std::hash<quorvex::SSEEvent> {
  std::size_t operator()(const quorvex::SSEEvent& v) const { return quorvex::hashValue(v); }
};
