/*
 * Checks how MCPFrameBuffer cuts a byte stream into lines and limits the length of each. Reads go
 * in through append, whose result tells whether a frame broke the cap, and finished lines come out
 * through drainFrames. One table covers splitting, another covers dropping overlong frames, and
 * single tests pin the exact limits.
 */
#include "PlatformMCPServer/Protocol/MCPFrameBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace mcp_frame_buffer_tests {

using Frames = std::vector<std::string>;

struct DrainCase {
  const char* name;
  // Each string is one append, so a case can cut a line at any point between reads.
  std::vector<std::string> reads;
  Frames frames;
  // Bytes still waiting for a line feed after the last drain: "a\nb" leaves 1.
  std::size_t pendingAfter;
};

class Draining : public ::testing::TestWithParam<DrainCase> {};

TEST_P(Draining, SplitsLines) {
  MCPFrameBuffer buffer;
  Frames frames;
  for (const auto& read : GetParam().reads) {
    ASSERT_TRUE(buffer.append(read));
    // Draining after each read also shows that a partial line survives a drain and is completed
    // later.
    for (auto& frame : buffer.drainFrames()) frames.push_back(std::move(frame));
  }
  EXPECT_EQ(frames, GetParam().frames);
  EXPECT_EQ(buffer.pendingBytes(), GetParam().pendingAfter);
}

// One carriage return directly before the line feed is removed, so "x\r\r\n" gives "x\r". It is
// recognized even when the line feed comes in the next read. Blank lines yield no frame.
INSTANTIATE_TEST_SUITE_P(
    Lines, Draining,
    ::testing::Values(DrainCase{"Object", {"{}\n"}, {"{}"}, 0},
                      DrainCase{"CarriageReturnBeforeLineFeedDropped", {"a\r\nb\n"}, {"a", "b"}, 0},
                      DrainCase{"InnerCarriageReturnKept", {"a\rb\n"}, {"a\rb"}, 0},
                      DrainCase{"EmptyLinesSkipped", {"\n\n\r\n"}, {}, 0},
                      DrainCase{"OnlyOneCarriageReturnDropped", {"x\r\r\n"}, {"x\r"}, 0},
                      DrainCase{"SplitOverReads", {"abc", "def\n"}, {"abcdef"}, 0},
                      DrainCase{"TailStaysPending", {"a\nb"}, {"a"}, 1},
                      DrainCase{"CarriageReturnAndLineFeedInSeparateReads", {"a\r", "\n"}, {"a"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr std::size_t kCap = MCPFrameBuffer::defaultMaxFrameBytes;

TEST(MCPFrameBuffer, UnfinishedFrameUpToTheCapIsKeptOneMoreByteIsRefused) {
  MCPFrameBuffer buffer;
  EXPECT_EQ(buffer.maxFrameBytes(), 1048576U);
  EXPECT_TRUE(buffer.append(std::string(kCap, 'x')));
  EXPECT_FALSE(buffer.append("x"));
}

TEST(MCPFrameBuffer, FinishedFrameOverTheCapIsRefusedToo) {
  // A frame whose line feed arrives in the read that takes it over the cap is still too long.
  MCPFrameBuffer buffer;
  ASSERT_TRUE(buffer.append(std::string(1048000, 'x')));
  std::string read(4096, 'y');
  // Puts 999 bytes ahead of the line feed: 1048000 + 999 = 1048999, which is over 1048576.
  read[999] = '\n';
  EXPECT_FALSE(buffer.append(read));
}

TEST(MCPFrameBuffer, FrameOfExactlyTheCapPassesWithItsCarriageReturn) {
  MCPFrameBuffer buffer;
  // The line ending does not count towards the cap, although cap + 1 bytes stand before the line
  // feed.
  ASSERT_TRUE(buffer.append(std::string(kCap, 'x') + "\r\n" + "ok\n"));
  auto frames = buffer.drainFrames();
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].size(), kCap);
  EXPECT_EQ(frames[1], "ok");
}

TEST(MCPFrameBuffer, ShortFramesBeforeAnOverlongTailAreStillRefused) {
  MCPFrameBuffer buffer;
  EXPECT_FALSE(buffer.append("ok\n" + std::string(kCap + 1, 'x')));
}

TEST(MCPFrameBuffer, CapAppliesPerFrameNotToTheWholeRead) {
  MCPFrameBuffer buffer(8);
  // The read has 22 bytes, but its lines have 8, 8 and 4, so none exceeds the cap of 8.
  EXPECT_TRUE(buffer.append("12345678\n12345678\n1234"));
  EXPECT_EQ(buffer.drainFrames(), (Frames{"12345678", "12345678"}));
  // The 4 pending bytes grow to exactly 8, so the single byte after them is one too many.
  EXPECT_TRUE(buffer.append("5678"));
  EXPECT_FALSE(buffer.append("9"));
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> reads;
  Frames frames;
  std::size_t refused;
};

class Refusing : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusing, DropsTheOverlongFrameAndKeepsTheOthers) {
  MCPFrameBuffer buffer(8);
  Frames frames;
  std::size_t refused = 0;
  for (const auto& read : GetParam().reads) {
    (void)buffer.append(read);
    // Taken after each read and summed, so a frame dropped over several reads must be reported
    // just once.
    refused += buffer.takeRefusedCount();
    for (auto& frame : buffer.drainFrames()) frames.push_back(std::move(frame));
    EXPECT_LE(buffer.pendingBytes(), 8U) << "an overlong frame is not held";
  }
  EXPECT_EQ(frames, GetParam().frames);
  EXPECT_EQ(refused, GetParam().refused);
}

// In the second case 5 + 4 = 9 bytes break the cap. Everything up to the next line feed, "more"
// and "rest" included, is then discarded, and "next" is the first frame kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, Refusing,
    ::testing::Values(RefusalCase{"FinishedFrameBetweenOthers", {"ok\n123456789\nafter\n"}, {"ok", "after"}, 1},
                      RefusalCase{"TailOverTheCapEndsInALaterRead", {"12345", "6789", "more", "rest\nnext\n"}, {"next"}, 1},
                      RefusalCase{"LineFeedAloneEndsTheDroppedFrame", {"123456789", "\n", "a\n"}, {"a"}, 1},
                      RefusalCase{"TwoInOneRead", {"123456789\n123456789\nx\n"}, {"x"}, 2},
                      RefusalCase{"CarriageReturnNotCounted", {"12345678\r\n123456789\r\n"}, {"12345678"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPFrameBuffer, EncodeAppendsOneLineFeed) {
  EXPECT_EQ(MCPFrameBuffer::encodeFrame(""), "\n");
  EXPECT_EQ(MCPFrameBuffer::encodeFrame("{}"), "{}\n");
}

}  // namespace
}  // namespace quorvex
