// The 24-byte DiffLine keeps its kind in its text's tail padding: every field reads back as it was
// set, through copies, moves and assignments of the line and of its text alone.
#include "CoreDomain/DiffModel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvex {
namespace diff_line_record_tests {

struct Numbers {
  DiffLineNumber oldLine;
  DiffLineNumber newLine;
};

const std::vector<DiffLine::Kind> kKinds = {DiffLine::Kind::context, DiffLine::Kind::added, DiffLine::Kind::removed};
const std::vector<Numbers> kNumbers = {
    {DiffLineNumber(), DiffLineNumber()},
    {DiffLineNumber(DiffLineNumber::kSmallest), DiffLineNumber(DiffLineNumber::kLargest)},
    {DiffLineNumber(DiffLineNumber::kLargest), DiffLineNumber(DiffLineNumber::kSmallest)},
    {DiffLineNumber(1), DiffLineNumber()},
};

// Bytes of which the texts are parts, past 64 KiB so that offsets need more than 16 bits.
std::string bufferBytes() {
  std::string bytes;
  for (int i = 0; bytes.size() < 70'000; ++i) bytes += "line " + std::to_string(i) + " of the buffer\n";
  return bytes;
}

void expectLine(const DiffLine& line, DiffLine::Kind kind, std::string_view text, Numbers numbers) {
  EXPECT_EQ(line.kind, kind);
  EXPECT_EQ(line.text.view(), text);
  EXPECT_EQ(line.oldLine, numbers.oldLine);
  EXPECT_EQ(line.newLine, numbers.newLine);
}

TEST(DiffLineRecordTest, EveryFieldReadsBackThroughCopiesMovesAndAssignments) {
  const std::string bytes = bufferBytes();
  const DiffLineText::SharedBuffer buffer(bytes);
  const std::size_t lastOffset = bytes.rfind("line ");
  const std::vector<std::pair<DiffLineText, std::string>> texts = {
      {DiffLineText(), ""},
      {DiffLineText("owned text"), "owned text"},
      {buffer.text(0, 4), bytes.substr(0, 4)},
      {buffer.text(lastOffset, bytes.size() - lastOffset), bytes.substr(lastOffset)},
  };
  for (DiffLine::Kind kind : kKinds) {
    for (const Numbers& numbers : kNumbers) {
      for (const auto& [text, expected] : texts) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " " << expected.substr(0, 12));
        DiffLine line(kind, text, numbers.oldLine, numbers.newLine);
        expectLine(line, kind, expected, numbers);
        EXPECT_TRUE(line.text.sharesBufferWith(text));

        const DiffLine copy = line;
        expectLine(copy, kind, expected, numbers);
        DiffLine moved = std::move(line);
        expectLine(moved, kind, expected, numbers);

        // The text alone, assigned over a line of another kind, leaves that kind.
        DiffLine other(DiffLine::Kind::removed, DiffLineText("before"), numbers.newLine, numbers.oldLine);
        other.text = copy.text;
        expectLine(other, DiffLine::Kind::removed, expected, {numbers.newLine, numbers.oldLine});
        other.text = DiffLineText("after");
        expectLine(other, DiffLine::Kind::removed, "after", {numbers.newLine, numbers.oldLine});
        // The kind alone leaves the text.
        moved.kind = DiffLine::Kind::added;
        expectLine(moved, DiffLine::Kind::added, expected, numbers);
        moved = copy;
        expectLine(moved, kind, expected, numbers);
      }
    }
  }
}

TEST(DiffLineRecordTest, LinesKeepTheirFieldsWhenTheirVectorGrows) {
  const std::string bytes = bufferBytes();
  std::vector<DiffLine> lines;
  {
    const DiffLineText::SharedBuffer buffer(bytes);
    for (std::size_t i = 0; i < 1000; ++i) {
      lines.emplace_back(kKinds[i % kKinds.size()], buffer.text(i * 60, 10), DiffLineNumber(static_cast<int>(i)),
                         DiffLineNumber(DiffLineNumber::kLargest - static_cast<int>(i)));
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    expectLine(lines[i], kKinds[i % kKinds.size()], std::string_view(bytes).substr(i * 60, 10),
               {DiffLineNumber(static_cast<int>(i)), DiffLineNumber(DiffLineNumber::kLargest - static_cast<int>(i))});
  }
}

}  // namespace diff_line_record_tests
}  // namespace quorvex
