// Splits a connection's byte stream into newline-terminated frames and caps their length: a frame
// (finished or not) longer than maxFrameBytes is refused and its bytes are dropped up to and including
// its line feed, so the frames after it are read as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class MCPFrameBuffer {
 public:
  /// The cap every session's buffer is made with: 1 MiB.
  static constexpr std::size_t defaultMaxFrameBytes = 1 << 20;

  explicit MCPFrameBuffer(std::size_t maxFrameBytes = defaultMaxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

  /// Adds the bytes of one read. False when a frame among them, a finished one or the unfinished
  /// tail, went over the cap (a carriage return before its line feed not counted): that frame is
  /// dropped, and so is the rest of it in later reads, up to its line feed. Holds at most the cap
  /// of an unfinished frame.
  [[nodiscard]] bool append(std::string_view bytes);
  /// How many frames were refused since the last call.
  [[nodiscard]] std::size_t takeRefusedCount() noexcept;
  /// The finished frames in order, without line feeds or a carriage return just before one; empty
  /// frames are skipped. Afterwards the buffer holds only the bytes after the last line feed.
  [[nodiscard]] std::vector<std::string> drainFrames();
  /// The bytes followed by one line feed.
  [[nodiscard]] static std::string encodeFrame(std::string_view message);

  [[nodiscard]] std::size_t maxFrameBytes() const noexcept { return maxFrameBytes_; }
  [[nodiscard]] std::size_t pendingBytes() const noexcept { return buffer_.size(); }

 private:
  std::size_t maxFrameBytes_;
  std::string buffer_;
  /// Where the frame that is still open at the end of buffer_ starts.
  std::size_t openFrameStart_ = 0;
  /// The open frame went over the cap: bytes are dropped until its line feed.
  bool discarding_ = false;
  std::size_t refused_ = 0;
};

}  // namespace quorvex
