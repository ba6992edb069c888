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
// The decoder never rejects input. Work per chunk is linear in the chunk's size: each byte is looked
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
  /// Reads the next bytes; appends every event they complete to `out`, in order.
  void feed(std::string_view bytes, std::vector<SSEEvent>& out);
  /// The bytes have ended: handles a pending last line, dispatches the pending event into `out`, and
  /// resets the decoder for a new parse.
  void finish(std::vector<SSEEvent>& out);

 private:
  void handleLine(std::string_view line, std::vector<SSEEvent>& out);
  void dispatch(std::vector<SSEEvent>& out);

  std::string lineBuffer_;  // the bytes of a line not yet ended; keeps its capacity
  std::optional<std::string> eventName_;
  std::optional<std::string> id_;
  std::string data_;          // the data lines so far, joined with line feeds
  std::size_t dataLines_ = 0;
};

namespace SSEParser {

/// Returns at once a stream of the events in `bytes` (chunks of raw bytes, in order). One background
/// task reads the chunks; terminating the returned stream cancels it (and so drops `bytes`, which
/// terminates that stream in turn). When `bytes` ends normally, the pending event is delivered and
/// the stream finishes. When `bytes` fails, the stream fails with that same error after the events
/// already complete; the pending one is dropped. The parser adds no error of its own.
[[nodiscard]] Stream<SSEEvent> events(Stream<std::string> bytes);

}  // namespace SSEParser

}  // namespace quorvex

template <>
struct std::hash<quorvex::SSEEvent> {
  std::size_t operator()(const quorvex::SSEEvent& v) const { return quorvex::hashValue(v); }
};
