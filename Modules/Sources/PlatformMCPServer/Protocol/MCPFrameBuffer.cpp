/*
 * Turns reads split at any point into whole lines held in one string: finished frames, line feeds
 * included, lie before openFrameStart_ and the open one after it. append extends that string, and
 * drainFrames later cuts the finished part out, leaving the open tail for the next read.
 */
#include "PlatformMCPServer/Protocol/MCPFrameBuffer.h"

#include <utility>

namespace quorvex {

namespace {
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
}  // namespace

bool MCPFrameBuffer::append(std::string_view bytes) {
  bool fits = true;
  auto refuse = [&] {
    // Cuts back to the open frame's start, so finished frames still waiting for drainFrames
    // survive.
    buffer_.resize(openFrameStart_);
    ++refused_;
    fits = false;
  };
  while (!bytes.empty()) {
    const auto lf = bytes.find(kLineFeed);
    if (discarding_) {
      if (lf == std::string_view::npos) break;
      discarding_ = false;
      bytes.remove_prefix(lf + 1);
      continue;
    }
    const std::size_t open = buffer_.size() - openFrameStart_;
    if (lf == std::string_view::npos) {
      if (open + bytes.size() > maxFrameBytes_) {
        refuse();
        discarding_ = true;
      } else {
        buffer_.append(bytes);
      }
      break;
    }
    std::size_t length = open + lf;
    // When the line feed comes first in bytes, its carriage return can only have ended an earlier
    // read, so the end of buffer_ is checked. With cap 4, "abcd" then "\r\n" gives 4 + 1 - 1 = 4
    // and fits.
    const bool carriageReturn = lf > 0 ? bytes[lf - 1] == kCarriageReturn : (open > 0 && buffer_.back() == kCarriageReturn);
    if (carriageReturn) --length;
    if (length > maxFrameBytes_) {
      refuse();
    } else {
      buffer_.append(bytes.substr(0, lf + 1));
      openFrameStart_ = buffer_.size();
    }
    bytes.remove_prefix(lf + 1);
  }
  return fits;
}

std::size_t MCPFrameBuffer::takeRefusedCount() noexcept { return std::exchange(refused_, 0); }

std::vector<std::string> MCPFrameBuffer::drainFrames() {
  std::vector<std::string> frames;
  std::size_t start = 0;
  for (auto lf = buffer_.find(kLineFeed); lf != std::string::npos; lf = buffer_.find(kLineFeed, start)) {
    std::size_t end = lf;
    if (end > start && buffer_[end - 1] == kCarriageReturn) --end;
    if (start < end) frames.emplace_back(buffer_, start, end - start);
    start = lf + 1;
  }
  if (start > 0) buffer_.erase(0, start);
  openFrameStart_ = 0;
  return frames;
}

std::string MCPFrameBuffer::encodeFrame(std::string_view message) {
  std::string frame;
  frame.reserve(message.size() + 1);
  frame.append(message);
  frame.push_back(kLineFeed);
  return frame;
}

}  // namespace quorvex
