#include "PlatformMCPServer/Protocol/MCPFrameBuffer.h"

namespace quorvex {

namespace {
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
}  // namespace

bool MCPFrameBuffer::append(std::string_view bytes) {
  std::size_t position = buffer_.size();
  buffer_.append(bytes);
  // Only the new bytes are scanned: every frame before them was measured by an earlier call.
  for (auto lf = buffer_.find(kLineFeed, position); lf != std::string::npos; lf = buffer_.find(kLineFeed, position)) {
    std::size_t end = lf;
    if (end > openFrameStart_ && buffer_[end - 1] == kCarriageReturn) --end;
    if (end - openFrameStart_ > maxFrameBytes_) overflowed_ = true;
    openFrameStart_ = lf + 1;
    position = lf + 1;
  }
  if (buffer_.size() - openFrameStart_ > maxFrameBytes_) overflowed_ = true;
  return !overflowed_;
}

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
