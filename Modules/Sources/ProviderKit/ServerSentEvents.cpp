#include "ProviderKit/ServerSentEvents.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"
#include "ProviderKit/ProviderError.h"
#include "ProviderKit/StreamTask.h"

#include <cstring>
#include <memory>
#include <utility>

namespace quorvex {

bool operator==(const SSEEvent& a, const SSEEvent& b) {
  return textEqual(a.event, b.event) && textEqual(a.data, b.data) && textEqual(a.id, b.id);
}

std::ostream& operator<<(std::ostream& out, const SSEEvent& event) {
  out << "SSEEvent(event: ";
  if (event.event) {
    out << '"' << *event.event << '"';
  } else {
    out << "nil";
  }
  out << ", data: \"" << event.data << "\", id: ";
  if (event.id) {
    out << '"' << *event.id << '"';
  } else {
    out << "nil";
  }
  return out << ')';
}

std::size_t hashValue(const SSEEvent& v) { return Hasher().addText(v.event).addText(v.data).addText(v.id).finish(); }

namespace {

// Appends bytes decoded as UTF-8, repairing invalid sequences, without a copy when they are valid.
void appendDecoded(std::string& out, std::string_view bytes) {
  if (text::isValidUTF8(bytes)) {
    out.append(bytes);
  } else {
    out += text::decodeUTF8Lossy(bytes);
  }
}

std::string decoded(std::string_view bytes) {
  std::string out;
  appendDecoded(out, bytes);
  return out;
}

// A line's carriage return before its line feed is not part of the line.
std::string_view withoutTrailingCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

void SSEDecoder::refuse(std::string_view what) const {
  const bool mebibytes = maximumLineBytes_ % (std::size_t{1} << 20) == 0;
  throw ProviderError::invalidResponse(
      "Server-sent event " + std::string(what) + " longer than " +
      (mebibytes ? std::to_string(maximumLineBytes_ >> 20) + " MiB" : std::to_string(maximumLineBytes_) + " bytes"));
}

// Counts the bytes of the pending event's data as received (line feeds between lines included), so
// that a line within the limit is never refused for what repairing invalid UTF-8 adds to it.
void SSEDecoder::addDataBytes(std::size_t valueBytes) {
  const std::size_t added = valueBytes + (dataLines_ > 0 ? 1 : 0);
  if (added > maximumLineBytes_ - dataBytes_) refuse("data");
  dataBytes_ += added;
}

void SSEDecoder::feed(std::string_view bytes, std::vector<SSEEvent>& out) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found == nullptr) {
      // One byte more than the limit may be the carriage return of the line's end.
      if (bytes.size() > maximumLineBytes_ + 1 - lineBuffer_.size()) refuse("line");
      lineBuffer_.append(bytes);
      return;
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (lineBuffer_.empty()) {
      // The whole line is inside this chunk: handle it in place.
      const std::string_view line = withoutTrailingCR(bytes.substr(0, length));
      if (line.size() > maximumLineBytes_) refuse("line");
      handleLine(line, out);
    } else {
      if (length > maximumLineBytes_ + 1 - lineBuffer_.size()) refuse("line");
      lineBuffer_.append(bytes.data(), length);
      const std::string_view line = withoutTrailingCR(lineBuffer_);
      if (line.size() > maximumLineBytes_) refuse("line");
      handleLine(line, out);
      lineBuffer_.clear();
    }
    bytes.remove_prefix(length + 1);
  }
}

void SSEDecoder::finish(std::vector<SSEEvent>& out) {
  if (!lineBuffer_.empty()) {
    const std::string_view line = withoutTrailingCR(lineBuffer_);
    if (line.size() > maximumLineBytes_) refuse("line");
    handleLine(line, out);
    lineBuffer_.clear();
  }
  dispatch(out);
}

// Works on the line's bytes: a colon or a space is one byte in UTF-8 and never part of a longer
// sequence, and repairing invalid sequences never makes or removes one, so splitting before decoding
// gives the same name and value as decoding the whole line first.
void SSEDecoder::handleLine(std::string_view line, std::vector<SSEEvent>& out) {
  if (line.empty()) {
    dispatch(out);
    return;
  }
  if (line.front() == ':') return;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    if (line == "data") {
      addDataBytes(0);
      if (dataLines_ > 0) data_ += '\n';
      ++dataLines_;
    }
    return;
  }
  const std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (name == "data") {
    addDataBytes(value.size());
    if (dataLines_ > 0) data_ += '\n';
    appendDecoded(data_, value);
    ++dataLines_;
  } else if (name == "event") {
    eventName_ = decoded(value);
  } else if (name == "id") {
    id_ = decoded(value);
  }
}

void SSEDecoder::dispatch(std::vector<SSEEvent>& out) {
  if (dataLines_ > 0) {
    out.push_back(SSEEvent{std::move(eventName_), std::move(data_), std::move(id_)});
    data_.clear();
    dataLines_ = 0;
    dataBytes_ = 0;
  }
  eventName_.reset();
  id_.reset();
}

Stream<SSEEvent> SSEParser::events(Stream<std::string> bytes) {
  auto source = std::make_shared<Stream<std::string>>(std::move(bytes));
  return startStreamTask<SSEEvent>([source](const ChannelFeed<SSEEvent>& feed, const CancelToken& token) {
    // Owned here so that the byte stream is let go (and so terminated) as soon as the parse ends.
    Stream<std::string> input = std::move(*source);
    SSEDecoder decoder;
    std::vector<SSEEvent> events;
    while (auto chunk = input.next(token)) {
      decoder.feed(*chunk, events);
      for (auto& event : events) feed.push(std::move(event));
      events.clear();
    }
    decoder.finish(events);
    for (auto& event : events) feed.push(std::move(event));
  });
}

}  // namespace quorvex
