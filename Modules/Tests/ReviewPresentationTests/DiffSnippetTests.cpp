// Which lines a snippet holds: the window around the commented lines, the side's numbering, the
// post-change fill on the new side, blank lines kept as they are.
#include "ReviewPresentation/DiffSnippet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_snippet_tests {

/// A hunk from compact lines: " text" context, "+text" added, "-text" removed; numbers counted from the
/// starts.
Hunk hunk(std::int64_t oldStart, std::int64_t newStart, const std::vector<std::string>& lines) {
  // The hunk starts without lines and the loop appends them in the given order, so a case reads
  // top to bottom like a diff.
  Hunk result(oldStart, newStart, {});
  // The two counters run apart: context moves both, an added line only the new one, a removed line
  // only the old one. In mixed, "-b" takes old 2 and "+B" new 2, " c" is 3 on both sides, "-d"
  // takes old 4, and " e" is then old 5 but new 4.
  std::int64_t oldLine = oldStart;
  std::int64_t newLine = newStart;
  for (const auto& line : lines) {
    // The first character is the marker and the rest is the text, so " " stands for a blank
    // context line. An entry must hold at least its marker, because substr(1) throws on an empty
    // string.
    const std::string text = line.substr(1);
    switch (line.front()) {
      case '+':
        result.lines.emplace_back(DiffLine::Kind::added, text, std::nullopt, newLine++);
        break;
      case '-':
        result.lines.emplace_back(DiffLine::Kind::removed, text, oldLine++, std::nullopt);
        break;
      // Any first character other than '+' and '-' counts as context and is dropped from the text.
      default:
        result.lines.emplace_back(DiffLine::Kind::context, text, oldLine++, newLine++);
        break;
    }
  }
  return result;
}

// Wraps the hunks in one modified file. With no hunks the diff still knows the path, so whatever
// lines a snippet then shows can only come from the post-change text.
Diff diffOf(std::vector<Hunk> hunks, std::string path = "src/a.txt") {
  return Diff({DiffFile(std::move(path), std::nullopt, std::move(hunks), DiffFile::Status::modified, false)});
}

/// "8 a|10* b": number, a star for an anchor, the text.
std::string describe(const std::vector<SnippetLine>& lines) {
  // The separator goes in front of every line but the first, so no lines give "", which the cases
  // use for "nothing". A blank line still shows its number and a space, as in "9 ".
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '|';
    out += std::to_string(line.number) + (line.isAnchor ? "* " : " ") + line.text;
  }
  return out;
}

// Entry n - 1 holds "post n", so the text of a filled line tells which line number it was taken
// from.
std::vector<std::string> numbered(int count, const std::string& prefix = "post ") {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(prefix + std::to_string(n));
  return lines;
}

// One call of DiffSnippet::lines and the described result. The range first to last is inclusive,
// and an empty diff is handed over as a null pointer.
struct Case {
  std::string name;
  std::optional<Diff> diff;
  std::string path;
  DiffSide side;
  std::int64_t first;
  std::int64_t last;
  std::vector<std::string> postChange;
  std::string expected;
};

class DiffSnippetLinesTest : public ::testing::TestWithParam<Case> {};

TEST_P(DiffSnippetLinesTest, HoldsTheWindowsLines) {
  const Case& c = GetParam();
  EXPECT_EQ(describe(DiffSnippet::lines(c.path, c.side, c.first, c.last, c.diff ? &*c.diff : nullptr, c.postChange)),
            c.expected);
}

const Diff eightToFourteen = diffOf({hunk(8, 8, {" eight", " ", " ten", " \t ", " twelve", " thirteen", " fourteen"})});

// Old 1..6 = a b c d e f; new: b becomes B, d is removed, g is added after f.
const Diff mixed = diffOf({hunk(1, 1, {" a", "-b", "+B", " c", "-d", " e", " f", "+g"})});

INSTANTIATE_TEST_SUITE_P(
    Cases, DiffSnippetLinesTest,
    ::testing::Values(
        Case{"OneLineGetsTwoLinesOfContextBlankOnesIncluded", eightToFourteen, "src/a.txt", DiffSide::new_, 10, 10,
             {}, "8 eight|9 |10* ten|11 \t |12 twelve"},
        Case{"ABlankAnchorStays", eightToFourteen, "src/a.txt", DiffSide::new_, 9, 9, {}, "8 eight|9* |10 ten|11 \t "},
        Case{"LineOneFillsFromThePostChangeTextStartingAtOne", diffOf({}), "src/a.txt", DiffSide::new_, 1, 1,
             numbered(6), "1* post 1|2 post 2|3 post 3"},
        Case{"ARangeHoldsExactlyItsLinesBlankOnesIncluded", diffOf({}), "src/a.txt", DiffSide::new_, 5, 7,
             {"1", "2", "3", "4", "five", "", "seven", "8", "9"}, "5* five|6* |7* seven"},
        Case{"HunkTextWinsOverThePostChangeText", eightToFourteen, "src/a.txt", DiffSide::new_, 13, 15,
             numbered(20), "13* thirteen|14* fourteen|15* post 15"},
        Case{"PostChangeFillStopsAtTheTextsEnd", diffOf({}), "src/a.txt", DiffSide::new_, 4, 4, numbered(5),
             "2 post 2|3 post 3|4* post 4|5 post 5"},
        Case{"NewSideWithoutPostChangeTextKeepsOnlyHunkLines", eightToFourteen, "src/a.txt", DiffSide::new_, 7, 7, {},
             "8 eight|9 "},
        Case{"NewSideSkipsRemovedLines", mixed, "src/a.txt", DiffSide::new_, 2, 4, {}, "2* B|3* c|4* e"},
        Case{"OldSideSkipsAddedLinesAndCountsOldNumbers", mixed, "src/a.txt", DiffSide::old, 2, 4, {},
             "2* b|3* c|4* d"},
        Case{"OldSideNeverUsesThePostChangeText", eightToFourteen, "src/a.txt", DiffSide::old, 6, 6, numbered(20),
             "8 eight"},
        Case{"AFirstNumberMetTwiceKeepsItsFirstText",
             diffOf({hunk(1, 1, {" first"}), hunk(1, 1, {" second"})}), "src/a.txt", DiffSide::new_, 1, 1, {},
             "1* first"},
        Case{"APathNotInTheDiffGivesNothing", eightToFourteen, "src/b.txt", DiffSide::new_, 10, 10, numbered(20), ""},
        Case{"NoDiffGivesNothing", std::nullopt, "src/a.txt", DiffSide::new_, 10, 10, numbered(20), ""},
        Case{"PathsCompareByCanonicalEquivalence", diffOf({hunk(1, 1, {" caf\u00e9"})}, "caf\u00e9.txt"),
             "cafe\u0301.txt", DiffSide::new_, 1, 1, {}, "1* caf\u00e9"}),
    [](const auto& info) { return info.param.name; });

// The path appears twice, once removed and once added. The first match is chosen before the side
// is looked at, so asking for the new side by path gives nothing, although the second file has
// one.
TEST(DiffSnippetTest, TheFirstFileWithThePathServes) {
  Diff diff({DiffFile("link", std::nullopt, {hunk(1, 0, {"-removed target"})}, DiffFile::Status::removed, false),
             DiffFile("link", std::nullopt, {hunk(0, 1, {"+new target"})}, DiffFile::Status::added, false)});
  EXPECT_EQ(describe(DiffSnippet::lines("link", DiffSide::old, 1, 1, &diff, {})), "1* removed target");
  EXPECT_EQ(describe(DiffSnippet::lines("link", DiffSide::new_, 1, 1, &diff, {})), "") << "the first file has no new side";
  // Passing the file itself skips the search by path, which is how the second entry can be
  // reached.
  EXPECT_EQ(describe(DiffSnippet::lines(diff.files[1], DiffSide::new_, 1, 1, {})), "1* new target")
      << "the chosen file serves its side";
}

// The same word is spelled once with a single é and once with e and a combining accent. Equal
// values must also hash alike, or a hashed container would hold both; the number and the anchor
// flag still tell lines apart.
TEST(SnippetLineTest, EqualityAndHashingReadTextsAsTheSystemDoes) {
  const SnippetLine composed{3, "caf\u00e9", true};
  const SnippetLine decomposed{3, "cafe\u0301", true};
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(hashValue(composed), hashValue(decomposed));
  EXPECT_NE(composed, (SnippetLine{3, "caf\u00e9", false}));
  EXPECT_NE(composed, (SnippetLine{4, "caf\u00e9", true}));
}

}  // namespace
}  // namespace quorvex
