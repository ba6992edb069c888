// Packed hunk lines read back as the lines they were made from, count their kinds and compare without
// being unpacked, unpack once for all their copies (also when several threads read at once) and
// change only the value edited.
#include "CoreDomain/DiffModel.h"
#include "CoreDomain/DiffSnapshot.h"

#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace packed_lines_tests {

using Kind = DiffLine::Kind;

struct Shape {
  Kind kind;
  std::size_t offset;
  std::size_t size;
  DiffLineNumber oldLine;
  DiffLineNumber newLine;
};

// Past 64 KiB and packed (LZ4) by its buffer, so that offsets take several bytes.
std::string bufferBytes() {
  std::string bytes;
  for (int i = 0; bytes.size() < 70'000; ++i) bytes += "line " + std::to_string(i) + " of the buffer\n";
  return bytes;
}

// Lines as the Git service gives them (numbers and texts following on) and every way of not doing so.
std::vector<Shape> shapes(std::size_t bufferSize) {
  return {
      {Kind::context, 0, 8, 10, 12},
      {Kind::removed, 8, 9, 11, std::nullopt},
      {Kind::added, 17, 9, std::nullopt, 13},
      {Kind::context, 26, 0, 12, 14},  // an empty text
      {Kind::context, 26, 7, 40, 3},   // numbers that jump
      {Kind::added, 33, 5, 41, 4},     // an added line with an old number
      {Kind::removed, 38, 5, std::nullopt, std::nullopt},
      {Kind::context, 5, 20, DiffLineNumber::kLargest, DiffLineNumber::kSmallest},  // a text before the last
      {Kind::context, bufferSize - 30, 30, std::nullopt, 1},                       // and far after it
      {Kind::added, 0, bufferSize, std::nullopt, 2},                               // the whole buffer
  };
}

DiffLines packed(const DiffLineText::SharedBuffer& buffer, const std::vector<Shape>& lines) {
  DiffLines::Packer packer(buffer);
  for (const Shape& line : lines) packer.add(line.kind, line.offset, line.size, line.oldLine, line.newLine);
  return packer.finish();
}

std::vector<DiffLine> plain(const DiffLineText::SharedBuffer& buffer, const std::vector<Shape>& lines) {
  std::vector<DiffLine> made;
  for (const Shape& line : lines) made.emplace_back(line.kind, buffer.text(line.offset, line.size), line.oldLine, line.newLine);
  return made;
}

// Lines that follow on, as many as a file of the given count gives.
std::vector<Shape> followingLines(int count) {
  std::vector<Shape> lines;
  std::size_t offset = 0;
  std::int64_t oldLine = 1;
  std::int64_t newLine = 1;
  for (int i = 0; i < count; ++i) {
    const Kind kind = i % 3 == 0 ? Kind::context : (i % 3 == 1 ? Kind::removed : Kind::added);
    lines.push_back({kind, offset, 20, kind == Kind::added ? DiffLineNumber() : DiffLineNumber(oldLine),
                     kind == Kind::removed ? DiffLineNumber() : DiffLineNumber(newLine)});
    offset += 20;
    if (kind != Kind::added) ++oldLine;
    if (kind != Kind::removed) ++newLine;
  }
  return lines;
}

TEST(PackedLinesTest, ReadBackAsTheLinesTheyWereMadeFrom) {
  const std::string bytes = bufferBytes();
  const DiffLineText::SharedBuffer buffer(bytes);
  const std::vector<Shape> lines = shapes(bytes.size());
  const DiffLines packedLines = packed(buffer, lines);
  ASSERT_TRUE(packedLines.isPacked());
  ASSERT_EQ(packedLines.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const DiffLine& line = packedLines[i];
    EXPECT_EQ(line.kind, lines[i].kind);
    EXPECT_EQ(line.oldLine, lines[i].oldLine);
    EXPECT_EQ(line.newLine, lines[i].newLine);
    EXPECT_EQ(line.text.view(), std::string_view(bytes).substr(lines[i].offset, lines[i].size));
    // A text is a part of the buffer, as the buffer's own text is; an empty one keeps none alive.
    EXPECT_EQ(line.text.sharesBufferWith(buffer.text(0, 1)), lines[i].size != 0);
  }
  EXPECT_EQ(packedLines, plain(buffer, lines));
  EXPECT_EQ(packedLines.view(), plain(buffer, lines));
  EXPECT_TRUE(DiffLines::Packer(buffer).finish().empty());
}

TEST(PackedLinesTest, OutliveTheirBufferAndTheirTextsAreReadOnlyWhenAsked) {
  const std::string bytes = bufferBytes();
  std::optional<DiffLines> lines;
  {
    const DiffLineText::SharedBuffer buffer(bytes);
    lines = packed(buffer, shapes(bytes.size()));
  }
  EXPECT_EQ(lines->back().text.view(), bytes);
  EXPECT_EQ((*lines)[1].text.view(), bytes.substr(8, 9));
}

TEST(PackedLinesTest, CountTheirKindsAndCompareWithoutBeingUnpacked) {
  std::string bytes(200 * 20, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 20) bytes.replace(i, 6, std::to_string(100000 + i));
  const DiffLineText::SharedBuffer first(bytes);
  const DiffLineText::SharedBuffer second(bytes);  // the same file of a second load
  const std::vector<Shape> shapes = followingLines(200);
  const Hunk hunk(1, 1, packed(first, shapes));
  const Hunk again(1, 1, packed(second, shapes));
  const std::size_t packedMemory = hunk.lines.memory();
  // Lines that follow on take two bytes each.
  EXPECT_LT(packedMemory, hunk.lines.size() * sizeof(DiffLine) / 4);

  const DiffFile file("a.txt", std::nullopt, {hunk}, DiffFile::Status::modified, false);
  EXPECT_EQ(file.lineCounts(), (DiffFile::LineCounts{66, 67}));
  EXPECT_EQ(hunk.oldSideLineCount(), 67 + 67);
  EXPECT_EQ(hunk.newSideLineCount(), 67 + 66);
  EXPECT_EQ(hunk.lines.count(Kind::context), 67U);
  EXPECT_EQ(hunk, again);
  EXPECT_EQ(hunk.lines.memory(), packedMemory);
  EXPECT_EQ(again.lines.memory(), packedMemory);

  // Lines that differ, or texts that do, compare unequal once read.
  std::vector<Shape> otherNumbers = shapes;
  otherNumbers[5].newLine = 999;
  EXPECT_NE(hunk, Hunk(1, 1, packed(first, otherNumbers)));
  std::string otherBytes = bytes;
  otherBytes[25] = 'y';
  const DiffLineText::SharedBuffer otherText(otherBytes);
  EXPECT_NE(hunk, Hunk(1, 1, packed(otherText, shapes)));
  EXPECT_EQ(hunk, Hunk(1, 1, plain(first, shapes)));
  EXPECT_GT(hunk.lines.memory(), packedMemory);
}

TEST(PackedLinesTest, CopiesUnpackOnceEvenWhenReadTogether) {
  const std::string bytes = bufferBytes();
  const DiffLineText::SharedBuffer buffer(bytes);
  for (int round = 0; round < 20; ++round) {
    const DiffLines lines = packed(buffer, shapes(bytes.size()));
    constexpr int kThreads = 6;
    std::vector<const DiffLine*> seen(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t, copy = lines] {
        start.arrive_and_wait();
        seen[static_cast<std::size_t>(t)] = copy.data();
      });
    }
    for (auto& thread : threads) thread.join();
    for (const DiffLine* data : seen) EXPECT_EQ(data, lines.data());
  }
}

TEST(PackedLinesTest, AnEditChangesTheValueEditedAlone) {
  const std::string bytes = bufferBytes();
  const DiffLineText::SharedBuffer buffer(bytes);
  const DiffLines original = packed(buffer, shapes(bytes.size()));
  DiffLines edited = original;
  edited.edit()[0].kind = Kind::added;
  edited.push_back(DiffLine(Kind::context, "appended", 50, 50));
  EXPECT_FALSE(edited.isPacked());
  EXPECT_TRUE(original.isPacked());
  EXPECT_EQ(original[0].kind, Kind::context);
  EXPECT_EQ(original.size() + 1, edited.size());
  EXPECT_EQ(edited.count(Kind::added), original.count(Kind::added) + 1);
  EXPECT_NE(original, edited);
}

TEST(PackedLinesTest, JsonAndSnapshotsKeepThemAsTheyWere) {
  const std::string bytes = bufferBytes();
  const DiffLineText::SharedBuffer buffer(bytes);
  const Hunk hunk(10, 12, packed(buffer, followingLines(30)));
  EXPECT_EQ(decodeJson<Hunk>(encodeJson(hunk)), hunk);

  const Diff diff({DiffFile("a.txt", std::nullopt, {hunk}, DiffFile::Status::modified, false)});
  const Diff rebuilt(DiffSnapshot(diff.files, {}, {}));
  // A rebuilt diff holds its lines packed too.
  EXPECT_TRUE(rebuilt.files[0].hunks[0].lines.isPacked());
  EXPECT_EQ(rebuilt, diff);
}

}  // namespace packed_lines_tests
}  // namespace quorvex
