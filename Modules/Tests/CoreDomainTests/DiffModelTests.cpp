// The diff values: derived counts, path sets, equality and hashing by canonical equivalence, and
// their JSON form (member names, omitted optionals, strict decoding).
#include "CoreDomain/DiffModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {
namespace diff_model_tests {

// Tests the diff values from single lines up to whole diffs. Small builders make lines and hunks,
// from which the model tests check counts, path sets, equality, hashing and JSON. The text tests
// follow storage: a SharedBuffer hands out texts that keep its bytes alive, a large compressible
// buffer stays packed until one of its texts is read, and bufferMemory() makes that visible. In
// those tests order matters, since a read changes what is measured afterwards. A final table pairs
// broken documents with the kind of JsonError each must raise.
DiffLine context(std::string text, std::int64_t oldLine, std::int64_t newLine) {
  return {DiffLine::Kind::context, std::move(text), oldLine, newLine};
}
// A removed line has no place on the new side and an added line none on the old, so the other
// number stays absent.
DiffLine removed(std::string text, std::int64_t oldLine) {
  return {DiffLine::Kind::removed, std::move(text), oldLine, std::nullopt};
}
DiffLine added(std::string text, std::int64_t newLine) {
  return {DiffLine::Kind::added, std::move(text), std::nullopt, newLine};
}

/// Three context, two removed and one added line.
Hunk mixedHunk() {
  // The old side runs 10, 11, 12, 13, 14 and the new side 10, 11, 12, 13: context advances both,
  // while a removed or added line advances just its own.
  return Hunk(10, 10,
              {context("a", 10, 10), removed("b", 11), removed("c", 12), added("C", 11), context("d", 13, 12),
               context("e", 14, 13)});
}

TEST(DiffModelTest, SideCountsFollowTheLines) {
  const Hunk hunk = mixedHunk();
  // Context lines count on both sides: 3 + 2 removed make 5 old lines, and 3 + 1 added make 4 new
  // ones.
  EXPECT_EQ(hunk.oldSideLineCount(), 5);
  EXPECT_EQ(hunk.newSideLineCount(), 4);

  const Hunk empty(0, 0, {});
  EXPECT_EQ(empty.oldSideLineCount(), 0);
  EXPECT_EQ(empty.newSideLineCount(), 0);
}

TEST(DiffModelTest, LineCountsAreAddedThenRemovedOverAllHunks) {
  DiffFile file("a.swift", std::nullopt, {mixedHunk(), Hunk(40, 39, {added("x", 39), added("y", 40)})},
                DiffFile::Status::modified, false);
  // Added comes first: 1 + 2 from the two hunks gives 3, and 2 + 0 removed gives 2.
  EXPECT_EQ(file.lineCounts(), (DiffFile::LineCounts{3, 2}));

  DiffFile contextOnly("b.swift", std::nullopt, {Hunk(1, 1, {context("a", 1, 1), context("b", 2, 2)})},
                       DiffFile::Status::modified, false);
  EXPECT_EQ(contextOnly.lineCounts(), (DiffFile::LineCounts{0, 0}));
}

TEST(DiffModelTest, ConstructorDerivesIdFromPath) {
  DiffFile file("new/name.txt", std::string("old/name.txt"), {}, DiffFile::Status::renamed, false);
  EXPECT_EQ(file.id, "new/name.txt");
  EXPECT_EQ(file.oldPath, std::optional<std::string>("old/name.txt"));
}

TEST(DiffModelTest, FilePathsHoldCurrentPathsOnly) {
  Diff diff({DiffFile("new/name.txt", std::string("old/name.txt"), {}, DiffFile::Status::renamed, false),
             DiffFile("src/main.c", std::nullopt, {mixedHunk()}, DiffFile::Status::modified, false)});
  const DiffPathSet paths = diff.filePaths();
  EXPECT_EQ(paths.size(), 2u);
  EXPECT_TRUE(paths.contains("new/name.txt"));
  EXPECT_TRUE(paths.contains("src/main.c"));
  // The former path of a rename is left out, although the file still carries it in oldPath.
  EXPECT_FALSE(paths.contains("old/name.txt"));
  EXPECT_TRUE(Diff().filePaths().empty());
}

TEST(DiffModelTest, FilePathsCompareCanonically) {
  Diff diff({DiffFile("caf\u00e9.txt", std::nullopt, {}, DiffFile::Status::added, false)});
  // The set holds the precomposed spelling and is asked for the decomposed one, so lookup cannot
  // go by bytes.
  EXPECT_TRUE(diff.filePaths().contains("cafe\u0301.txt"));
}

TEST(DiffModelTest, EqualHunksHashEqualWhateverFileTheyCameFrom) {
  DiffFile first("a.txt", std::nullopt, {mixedHunk()}, DiffFile::Status::modified, false);
  DiffFile second("b.txt", std::nullopt, {mixedHunk()}, DiffFile::Status::added, false);
  // A hunk takes no account of its file, so these are equal while the files differ in path and
  // status.
  EXPECT_EQ(first.hunks[0], second.hunks[0]);
  EXPECT_EQ(std::hash<Hunk>{}(first.hunks[0]), std::hash<Hunk>{}(second.hunks[0]));
  EXPECT_NE(first, second);
}

TEST(DiffModelTest, TextsCompareAndHashByCanonicalEquivalence) {
  // "é" precomposed and as "e" plus a combining acute accent; the Kelvin sign is canonically "K".
  const Hunk composed(1, 1, {removed("caf\u00e9", 1), added("\u212a", 1)});
  // The Kelvin sign takes three bytes in UTF-8 and "K" one, so texts of different byte lengths can
  // be equal; a length check must not rule out equality.
  const Hunk decomposed(1, 1, {removed("cafe\u0301", 1), added("K", 1)});
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<Hunk>{}(composed), std::hash<Hunk>{}(decomposed));

  // Canonical equivalence does not drop accents: "cafe" without one is another text.
  const Hunk different(1, 1, {removed("cafe", 1), added("K", 1)});
  EXPECT_NE(composed, different);
}

// Texts of one shared buffer view it in place and keep it alive after the buffer object is gone,
// through copies, moves and assignments (run under AddressSanitizer, a dangling view fails).
TEST(DiffLineTextTest, SharedTextsViewTheirBufferAndKeepItAlive) {
  // Declared outside the block so that the texts outlive both the buffer object and the string it
  // was made from.
  std::vector<DiffLineText> texts;
  {
    std::string bytes = "firstsecond";
    const DiffLineText::SharedBuffer buffer(bytes);
    // The arguments are an offset and a length: "first" takes bytes 0 to 4, and "second" the six
    // from 5 on.
    texts.push_back(buffer.text(0, 5));
    texts.push_back(buffer.text(5, 6));
    texts.push_back(buffer.text(5, 0));
    bytes.assign(bytes.size(), 'x');  // the buffer holds its own copy
  }
  EXPECT_EQ(texts[0], "first");
  EXPECT_EQ(texts[1], "second");
  // Pointers exactly 5 apart show that both texts look into one block rather than holding copies.
  EXPECT_EQ(texts[0].data() + 5, texts[1].data());
  EXPECT_TRUE(texts[2].empty());

  DiffLineText copy = texts[1];
  DiffLineText assigned("other");
  // The target already holds a text of its own, which the assignment must replace with a share of
  // the buffer.
  assigned = texts[0];
  // Once these are gone, copy and assigned are what keeps the bytes alive.
  texts.clear();
  EXPECT_EQ(copy, "second");
  EXPECT_EQ(assigned, "first");

  DiffLineText moved = std::move(copy);
  EXPECT_EQ(moved, "second");
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved text is left empty
  // Self-assignment through an alias: letting go of the old bytes before taking hold of the new
  // ones would lose the text here.
  const DiffLineText& same = moved;
  moved = same;
  EXPECT_EQ(moved.view(), "second");
  moved = DiffLineText();
  EXPECT_EQ(moved, "");
}

/// `lines` lines of code, each with its offset into the joined text.
struct CodeText {
  std::string bytes;
  // Offset first, then length. Nothing separates the lines in the joined bytes, so these pairs are
  // the only record of where each begins and ends.
  std::vector<std::pair<std::size_t, std::size_t>> lines;

  CodeText(int count, std::string_view label) {
    for (int i = 0; i < count; ++i) {
      // The output depends on nothing but count and label, so building twice gives identical
      // bytes. The number varies the lines without randomness: for i = 32, 992 % 977 gives 15.
      const std::string line = "    value_" + std::to_string(i) + " = compute(" + std::to_string(i * 31 % 977) + ", \"" +
                               std::string(label) + "\");";
      // The offset must be taken before the line is appended, while the size of the bytes is still
      // its start.
      lines.emplace_back(bytes.size(), line.size());
      bytes += line;
    }
  }
  // The view points into bytes, so it lasts only as long as this object. The index is not checked
  // and must be below lines.size().
  [[nodiscard]] std::string_view line(std::size_t i) const {
    return std::string_view(bytes).substr(lines[i].first, lines[i].second);
  }
};

TEST(DiffLineTextTest, ALargeSharedBufferStaysPackedUntilATextOfItIsRead) {
  const CodeText code(300, "label");
  std::vector<DiffLineText> texts;
  {
    const DiffLineText::SharedBuffer buffer(code.bytes);
    // No text may be read before the first measurement below, since reading unpacks the buffer for
    // good.
    for (const auto& [offset, size] : code.lines) texts.push_back(buffer.text(offset, size));
  }
  // Unread, it holds far fewer bytes than its texts; the sizes are known without reading.
  EXPECT_LT(texts[0].bufferMemory(), code.bytes.size() / 3);
  EXPECT_EQ(texts[7].size(), code.line(7).size());

  const DiffLineText& last = texts.back();
  // The first read in this test. It goes through the last text while memory is measured through
  // the first, which shows that unpacking belongs to the shared buffer and not to one text.
  EXPECT_EQ(last.view(), code.line(code.lines.size() - 1));
  // Once read, every text of it reads from one unpacked copy that stays while the texts live.
  const std::size_t read = texts[0].bufferMemory();
  // A lower bound: the unpacked bytes must be counted, whatever else the buffer holds.
  EXPECT_GE(read, code.bytes.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], code.line(i)) << i;
  // The first text starts at offset 0, so adding the second line's offset to its pointer must land
  // on the second text.
  EXPECT_EQ(texts[0].data() + code.lines[1].first, texts[1].data());
  // Reading all 300 texts added nothing after the first read.
  EXPECT_EQ(texts[0].bufferMemory(), read);
}

TEST(DiffLineTextTest, SmallOrIncompressibleBuffersAndSingleTextsAreHeldAsTheyAre) {
  std::string noise;
  // A fixed seed gives the same noise in each run, and unsigned arithmetic wraps by definition, so
  // the multiplication may overflow.
  std::uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i) {
    x = x * 1103515245U + 12345U;
    // The remainder is 0 to 89, giving characters from '!' (33) to 'z' (122), all printable ASCII.
    // The shift drops the low bits, which are the least random in a generator of this sort.
    noise += static_cast<char>('!' + (x >> 16) % 90);
  }
  const CodeText small(10, "label");
  const CodeText large(300, "label");
  for (const std::string& bytes : {noise, small.bytes}) {
    const DiffLineText::SharedBuffer buffer(bytes);
    const DiffLineText text = buffer.text(0, bytes.size());
    // Exact equality means the bytes are held unpacked: the noise offers no repetition to gain
    // from, and the ten lines are too few.
    EXPECT_EQ(text.bufferMemory(), bytes.size());
    EXPECT_EQ(text, bytes);
  }
  // The same 300 lines that a shared buffer packs stay at full size when they are one text of its
  // own.
  EXPECT_EQ(DiffLineText(large.bytes).bufferMemory(), large.bytes.size());
  EXPECT_EQ(DiffLineText().bufferMemory(), 0U);
}

TEST(DiffLineTextTest, EqualFilesOfTwoLoadsCompareWithoutBeingUnpacked) {
  const CodeText code(300, "label");
  // Both labels have five letters, so the lines match in offset and size; the difference lies in
  // the bytes alone.
  const CodeText other(300, "other");
  // Each call makes its own buffer, so two hunks of the same text share no memory. The buffer
  // object ends with the call, and the texts in the lines keep its contents alive.
  const auto hunkOf = [](const CodeText& text) {
    const DiffLineText::SharedBuffer buffer(text.bytes);
    std::vector<DiffLine> lines;
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
      const auto number = static_cast<std::int64_t>(i) + 1;
      lines.emplace_back(DiffLine::Kind::context, buffer.text(text.lines[i].first, text.lines[i].second), number, number);
    }
    return Hunk(1, 1, std::move(lines));
  };
  const Hunk first = hunkOf(code);
  const Hunk second = hunkOf(code);
  // Taken before the comparison, so that any unpacking by it would show up as growth.
  const std::size_t packed = first.lines[0].text.bufferMemory();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.lines[0].text.bufferMemory(), packed);
  EXPECT_EQ(second.lines[0].text.bufferMemory(), packed);
  // Different bytes are read and compared.
  const Hunk changed = hunkOf(other);
  EXPECT_NE(first, changed);
  EXPECT_EQ(first.lines[5], Hunk(hunkOf(code)).lines[5]);
  EXPECT_NE(first.lines[5], changed.lines[5]);
  // The right side owns its string while the left is part of a shared buffer; equality goes by
  // content, not by how the text is held.
  EXPECT_EQ(first.lines[5], DiffLine(DiffLine::Kind::context, std::string(code.line(5)), 6, 6));
}

TEST(DiffLineTextTest, ActsAsItsStringWhereATextIsRead) {
  // Sizes and offsets count bytes. The accented letter takes two, so 12 characters make 13 bytes,
  // "au" starts at 6 and "lait" at 9.
  const DiffLineText text(std::string("caf\xc3\xa9 au lait"));
  const std::string_view view = text;
  EXPECT_EQ(view, "caf\xc3\xa9 au lait");
  EXPECT_EQ(text.size(), 13U);
  EXPECT_EQ(text.front(), 'c');
  EXPECT_EQ(text.back(), 't');
  EXPECT_EQ(text.substr(9), "lait");
  EXPECT_EQ(text.find("au"), 6U);
  EXPECT_EQ("> " + text, "> caf\xc3\xa9 au lait");
  EXPECT_EQ(text + "!", "caf\xc3\xa9 au lait!");
  EXPECT_EQ(std::string(text.begin(), text.end()), text.str());
  EXPECT_TRUE(text == std::string("caf\xc3\xa9 au lait"));
  EXPECT_FALSE(text == DiffLineText("cafe\xcc\x81 au lait"));  // == is bytewise; DiffLine compares canonically
  EXPECT_EQ(DiffLine(DiffLine::Kind::added, "cafe\xcc\x81 au lait", std::nullopt, 1),
            DiffLine(DiffLine::Kind::added, text, std::nullopt, 1));
  // Even an empty text must give a pointer to a terminated string, not null.
  EXPECT_STREQ(DiffLineText().data(), "");
}

TEST(DiffModelTest, EveryFieldTakesPartInEquality) {
  const Hunk base = mixedHunk();
  Hunk otherStart = base;
  otherStart.newStart = 11;
  Hunk otherLineNumber = base;
  // Lines are changed through edit(), and base must keep its own. If the copy still shared them,
  // both would change together and compare equal.
  otherLineNumber.lines.edit()[1].oldLine = 99;
  Hunk absentLineNumber = base;
  // An absent number must differ from the 10 that base has there.
  absentLineNumber.lines.edit()[0].newLine.reset();
  Hunk otherKind = base;
  otherKind.lines.edit()[0].kind = DiffLine::Kind::added;
  for (const Hunk* h : {&otherStart, &otherLineNumber, &absentLineNumber, &otherKind}) EXPECT_NE(base, *h);

  DiffFile file("a", std::nullopt, {base}, DiffFile::Status::modified, false);
  DiffFile binary = file;
  binary.isBinary = true;
  DiffFile otherId = file;
  // The id can be set apart from the path, which stays "a", so this difference rests on the id
  // alone.
  otherId.id = "b";
  DiffFile withOldPath = file;
  withOldPath.oldPath = "z";
  for (const DiffFile* f : {&binary, &otherId, &withOldPath}) EXPECT_NE(file, *f);
}

TEST(DiffModelTest, EncodesMembersUnderFieldNamesAndLeavesAbsentOptionalsOut) {
  Diff diff({DiffFile("src/a.c", std::nullopt, {Hunk(3, 4, {removed("x", 3), added("y", 4), context("z", 4, 5)})},
                      DiffFile::Status::modified, false),
             DiffFile("img.png", std::string("old.png"), {}, DiffFile::Status::renamed, true)});
  // Members come in a fixed order, with oldPath between path and hunks when present. The first
  // file has none, and each line shows just the numbers it has.
  EXPECT_EQ(encodeJsonText(diff),
            R"({"files":[{"id":"src/a.c","path":"src/a.c","hunks":[{"oldStart":3,"newStart":4,"lines":[)"
            R"({"kind":"removed","text":"x","oldLine":3},{"kind":"added","text":"y","newLine":4},)"
            R"({"kind":"context","text":"z","oldLine":4,"newLine":5}]}],"status":"modified","isBinary":false},)"
            R"({"id":"img.png","path":"img.png","oldPath":"old.png","hunks":[],"status":"renamed","isBinary":true}]})");
  EXPECT_EQ(encodeJsonText(Diff()), R"({"files":[]})");
}

TEST(DiffModelTest, RoundTripsThroughJson) {
  // The path mixes an accented letter with a character beyond U+FFFF, which takes four bytes in
  // UTF-8, so the round trip covers more than ASCII.
  DiffFile file("caf\u00e9/\U0001F600.txt", std::string("old"), {mixedHunk(), Hunk(0, 1, {added("only", 1)})},
                DiffFile::Status::renamed, false);
  Diff diff({file, DiffFile("gone.bin", std::nullopt, {}, DiffFile::Status::removed, true)});
  EXPECT_EQ(decodeJsonText<Diff>(encodeJsonText(diff)), diff);
}

TEST(DiffModelTest, DecodingKeepsAnIdThatDiffersFromThePath) {
  // The constructor's rule that the id follows the path is not applied to decoded files, and a
  // member the model does not know is skipped.
  const auto file = decodeJsonText<DiffFile>(
      R"({"id":"x","path":"y","hunks":[],"status":"added","isBinary":false,"somethingNew":[1,2]})");
  EXPECT_EQ(file.id, "x");
  EXPECT_EQ(file.path, "y");
  EXPECT_FALSE(file.oldPath.has_value());
}

TEST(DiffModelTest, MissingOrNullOptionalLineNumbersDecodeAsAbsent) {
  for (const char* json : {R"({"kind":"added","text":"t","newLine":7})",
                           R"({"kind":"added","text":"t","oldLine":null,"newLine":7})"}) {
    const auto line = decodeJsonText<DiffLine>(json);
    // The expected line has no old number, so a missing member and a null one must give the same
    // value.
    EXPECT_EQ(line, added("t", 7)) << json;
  }
}

struct DecodeFailure {
  // Becomes the suffix of the test's name, so it must be unique within the table.
  const char* name;
  const char* json;
  JsonError::Kind kind;
};

class DiffModelDecodeFailureTest : public ::testing::TestWithParam<DecodeFailure> {};

TEST_P(DiffModelDecodeFailureTest, Fails) {
  const auto& c = GetParam();
  try {
    (void)decodeJsonText<Diff>(c.json);
    // FAIL() records the failure and returns from the test, so the handler below sees only
    // exceptions from decoding. One of another type would pass it by and be reported by
    // GoogleTest.
    FAIL() << "decoded " << c.json;
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), c.kind) << e.what();
  }
}

// Each document has a single fault, so the kind cannot depend on which is met first. A missing
// member gives keyNotFound, and null for a required one valueNotFound. A value of the wrong type
// gives typeMismatch, including 1.5 for a whole number and 0 for a boolean. A string that names no
// case is of the right type, so it gives dataCorrupted instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffModelDecodeFailureTest,
    ::testing::Values(
        DecodeFailure{"UnknownStatus",
                      R"({"files":[{"id":"a","path":"a","hunks":[],"status":"copied","isBinary":false}]})",
                      JsonError::Kind::dataCorrupted},
        DecodeFailure{"UnknownKind",
                      R"({"files":[{"id":"a","path":"a","hunks":[{"oldStart":1,"newStart":1,"lines":[)"
                      R"({"kind":"changed","text":"x"}]}],"status":"added","isBinary":false}]})",
                      JsonError::Kind::dataCorrupted},
        DecodeFailure{"LineWithoutText",
                      R"({"files":[{"id":"a","path":"a","hunks":[{"oldStart":1,"newStart":1,"lines":[)"
                      R"({"kind":"added","newLine":1}]}],"status":"added","isBinary":false}]})",
                      JsonError::Kind::keyNotFound},
        DecodeFailure{"FileWithoutIsBinary", R"({"files":[{"id":"a","path":"a","hunks":[],"status":"added"}]})",
                      JsonError::Kind::keyNotFound},
        DecodeFailure{"FileWithoutId", R"({"files":[{"path":"a","hunks":[],"status":"added","isBinary":false}]})",
                      JsonError::Kind::keyNotFound},
        DecodeFailure{"NullPath",
                      R"({"files":[{"id":"a","path":null,"hunks":[],"status":"added","isBinary":false}]})",
                      JsonError::Kind::valueNotFound},
        DecodeFailure{"StartAsString",
                      R"({"files":[{"id":"a","path":"a","hunks":[{"oldStart":"1","newStart":1,"lines":[]}],)"
                      R"("status":"added","isBinary":false}]})",
                      JsonError::Kind::typeMismatch},
        DecodeFailure{"FractionalLineNumber",
                      R"({"files":[{"id":"a","path":"a","hunks":[{"oldStart":1,"newStart":1,"lines":[)"
                      R"({"kind":"added","text":"x","newLine":1.5}]}],"status":"added","isBinary":false}]})",
                      JsonError::Kind::typeMismatch},
        DecodeFailure{"IsBinaryAsNumber",
                      R"({"files":[{"id":"a","path":"a","hunks":[],"status":"added","isBinary":0}]})",
                      JsonError::Kind::typeMismatch},
        DecodeFailure{"MissingFiles", R"({})", JsonError::Kind::keyNotFound}),
    [](const ::testing::TestParamInfo<DecodeFailure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
