// Diff snapshots: building from a diff, rebuilding a diff, post-change lines by path, and the stored
// JSON form (member names, omitted optionals, strict decoding).
#include "CoreDomain/DiffSnapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace diff_snapshot_tests {

// These three builders fix which line numbers a line carries: context has both, removed only the
// old one, added only the new one. DiffLine takes its text second, before the two numbers, whereas
// DiffSnapshotLine takes its content last, so the initialisers are not interchangeable.
DiffLine context(std::string text, std::int64_t oldLine, std::int64_t newLine) {
  return {DiffLine::Kind::context, std::move(text), oldLine, newLine};
}
DiffLine removed(std::string text, std::int64_t oldLine) {
  return {DiffLine::Kind::removed, std::move(text), oldLine, std::nullopt};
}
DiffLine added(std::string text, std::int64_t newLine) {
  return {DiffLine::Kind::added, std::move(text), std::nullopt, newLine};
}

/// Three context, two removed and one added line.
Hunk mixedHunk() {
  // The old side is a, b, c, d, e, numbered 7 to 11, and the new side is a, C, d, e, numbered 7 to
  // 10. The tests below rely on the resulting counts of 5 and 4, so a changed line here changes
  // them too.
  return Hunk(7, 7,
              {context("a", 7, 7), removed("b", 8), removed("c", 9), added("C", 8), context("d", 10, 9),
               context("e", 11, 10)});
}

// The order of the files matters, because the tests reach them by index: 0 is modified with two
// hunks, 1 is renamed and has a former path, 2 is binary and has no hunks.
Diff sampleDiff() {
  return Diff({DiffFile("src/main.c", std::nullopt, {mixedHunk(), Hunk(0, 1, {added("new", 1)})},
                        DiffFile::Status::modified, false),
               DiffFile("docs/new.md", std::string("docs/old.md"), {Hunk(1, 1, {removed("x", 1), added("y", 1)})},
                        DiffFile::Status::renamed, false),
               DiffFile("logo.png", std::nullopt, {}, DiffFile::Status::added, true)});
}

TEST(DiffSnapshotTest, EmptyDiffGivesEmptyFilesAndRebuildsEmpty) {
  const DiffSnapshot snapshot(std::vector<DiffFile>{}, {}, {});
  // An empty file list is still written as an empty array; only absent optionals are left out of
  // the JSON.
  EXPECT_EQ(encodeJsonText(snapshot), R"({"files":[]})");
  EXPECT_EQ(Diff(snapshot), Diff());
}

TEST(DiffSnapshotTest, BuildsFilesHunksAndLinesFromTheDiff) {
  const Diff diff = sampleDiff();
  // The two maps are keyed by path. "elsewhere.rs" is in both but not in the diff, and must not
  // create a file; "docs/new.md" is in neither, and "logo.png" has an entry with an empty list.
  const DiffSnapshot snapshot(diff.files, {{"src/main.c", "c"}, {"elsewhere.rs", "rust"}},
                              {{"src/main.c", {"a", "C", "d"}}, {"logo.png", {}}, {"elsewhere.rs", {"fn"}}});
  // This is an ASSERT because the indexing below would read out of bounds if files were missing.
  ASSERT_EQ(snapshot.files.size(), 3u);

  const auto& main = snapshot.files[0];
  EXPECT_EQ(main.path, "src/main.c");
  EXPECT_EQ(main.language, std::optional<std::string>("c"));
  EXPECT_EQ(main.changeType, DiffSnapshotFile::ChangeType::modified);
  EXPECT_FALSE(main.omissionReason.has_value());
  // The post-change lines are taken from the map as given, not worked out from the hunks: the new
  // side of the first hunk alone has four lines, yet three are expected.
  EXPECT_EQ(main.postChangeLines, std::optional<std::vector<std::string>>({"a", "C", "d"}));
  ASSERT_EQ(main.hunks.size(), 2u);
  EXPECT_EQ(main.hunks[0].oldStart, 7);
  // The counts come from the lines themselves: three context plus two removed make 5 on the old
  // side, three context plus one added make 4 on the new side.
  EXPECT_EQ(main.hunks[0].oldLines, 5);
  EXPECT_EQ(main.hunks[0].newStart, 7);
  EXPECT_EQ(main.hunks[0].newLines, 4);
  EXPECT_EQ(main.hunks[0].lines[1], (DiffSnapshotLine{DiffSnapshotLine::Kind::removed, 8, std::nullopt, "b"}));
  EXPECT_EQ(main.hunks[1].oldLines, 0);
  EXPECT_EQ(main.hunks[1].newLines, 1);

  const auto& renamed = snapshot.files[1];
  EXPECT_EQ(renamed.changeType, DiffSnapshotFile::ChangeType::renamed);
  // The diff file does have the former path "docs/old.md"; building a snapshot leaves it out.
  EXPECT_FALSE(renamed.oldPath.has_value());
  EXPECT_FALSE(renamed.language.has_value());
  EXPECT_FALSE(renamed.postChangeLines.has_value());

  const auto& binary = snapshot.files[2];
  EXPECT_TRUE(binary.isBinary);
  // An entry with an empty list gives a present but empty value, while a path without an entry,
  // like the renamed file above, gives no value at all. Code that reads the snapshot can tell the
  // two apart.
  EXPECT_EQ(binary.postChangeLines, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
}

TEST(DiffSnapshotTest, EncodesMembersUnderFieldNames) {
  // The former path is set so that the expected texts, which have no "oldPath" member, show that
  // it is dropped.
  const Diff diff({DiffFile("a.swift", std::string("b.swift"),
                            {Hunk(2, 2, {removed("x", 2), added("y", 2), context("z", 3, 3)})},
                            DiffFile::Status::renamed, false)});
  // The whole text is compared, so the order of members is fixed as well as their names. An absent
  // optional has no member at all, not a null: the removed line has no "newLine" and the added one
  // no "oldLine".
  EXPECT_EQ(encodeJsonText(DiffSnapshot(diff.files, {}, {})),
            R"({"files":[{"path":"a.swift","changeType":"renamed","isBinary":false,"hunks":[)"
            R"({"oldStart":2,"oldLines":2,"newStart":2,"newLines":2,"lines":[)"
            R"({"kind":"removed","oldLine":2,"content":"x"},{"kind":"added","newLine":2,"content":"y"},)"
            R"({"kind":"context","oldLine":3,"newLine":3,"content":"z"}]}]}]})");

  // With both maps filled, "language" comes right after "path", and "postChangeLines" follows
  // "hunks".
  EXPECT_EQ(encodeJsonText(DiffSnapshot(diff.files, {{"a.swift", "swift"}}, {{"a.swift", {"y", "z"}}})),
            R"({"files":[{"path":"a.swift","language":"swift","changeType":"renamed","isBinary":false,"hunks":[)"
            R"({"oldStart":2,"oldLines":2,"newStart":2,"newLines":2,"lines":[)"
            R"({"kind":"removed","oldLine":2,"content":"x"},{"kind":"added","newLine":2,"content":"y"},)"
            R"({"kind":"context","oldLine":3,"newLine":3,"content":"z"}]}],"postChangeLines":["y","z"]}]})");
}

TEST(DiffSnapshotTest, RebuildingGivesBackTheDiffWithoutFormerPaths) {
  const Diff diff = sampleDiff();
  Diff expected = diff;
  // The snapshot does not carry former paths over from the diff, so the expected diff must lose
  // them before the comparison.
  for (auto& file : expected.files) file.oldPath.reset();
  const DiffSnapshot snapshot(diff.files, {{"src/main.c", "c"}}, {{"src/main.c", {"a"}}});
  EXPECT_EQ(Diff(snapshot), expected);
  // The second rebuild goes through the JSON text, which shows that the stored form keeps
  // everything the rebuild needs.
  EXPECT_EQ(Diff(decodeJsonText<DiffSnapshot>(encodeJsonText(snapshot))), expected);
}

TEST(DiffSnapshotTest, RebuildIgnoresStoredOldPathAndStoredCounts) {
  // The stored counts contradict the lines on purpose: 40 old and 0 new, against one context and
  // one added line. Only hand-written JSON can bring in such values together with an "oldPath".
  const auto snapshot = decodeJsonText<DiffSnapshot>(
      R"({"files":[{"path":"p","oldPath":"q","language":"go","changeType":"renamed","isBinary":false,)"
      R"("omissionReason":"largeFile","hunks":[{"oldStart":1,"oldLines":40,"newStart":1,"newLines":0,"lines":[)"
      R"({"kind":"context","oldLine":1,"newLine":1,"content":"k"},{"kind":"added","newLine":2,"content":"n"}]}],)"
      R"("postChangeLines":["k","n"]}]})");
  const Diff diff(snapshot);
  ASSERT_EQ(diff.files.size(), 1u);
  const DiffFile& file = diff.files[0];
  EXPECT_EQ(file.id, "p");
  EXPECT_FALSE(file.oldPath.has_value());
  EXPECT_EQ(file.status, DiffFile::Status::renamed);
  ASSERT_EQ(file.hunks.size(), 1u);
  // The count is taken from the lines: the context line is on both sides and the added line only
  // on the new one, which gives 1 and 2 instead of the stored 40 and 0.
  EXPECT_EQ(file.hunks[0].oldSideLineCount(), 1);
  EXPECT_EQ(file.hunks[0].newSideLineCount(), 2);
  EXPECT_EQ(file.hunks[0].lines[1], (DiffLine{DiffLine::Kind::added, "n", std::nullopt, 2}));
}

TEST(DiffSnapshotTest, RoundTripsThroughJson) {
  // The post-change lines hold a non-ASCII character and an empty string, and both must survive
  // the encoding.
  DiffSnapshot snapshot(sampleDiff().files, {{"src/main.c", "c"}}, {{"docs/new.md", {"# T\u00eftle", ""}}});
  // These two optionals are set by hand because building from the diff leaves them empty, and
  // otherwise they would not pass through the JSON here.
  snapshot.files[2].omissionReason = "binary";
  snapshot.files[1].oldPath = "docs/old.md";
  const auto back = decodeJsonText<DiffSnapshot>(encodeJsonText(snapshot));
  EXPECT_EQ(back, snapshot);
  EXPECT_EQ(std::hash<DiffSnapshot>{}(back), std::hash<DiffSnapshot>{}(snapshot));
}

TEST(DiffSnapshotTest, MissingOrNullOptionalsDecodeAsAbsent) {
  // Three optionals are null and "omissionReason" is missing, and both forms must decode to no
  // value. The unknown member "extra" must not cause a failure.
  const auto file = decodeJsonText<DiffSnapshotFile>(
      R"({"path":"p","oldPath":null,"language":null,"changeType":"added","isBinary":true,"hunks":[],)"
      R"("postChangeLines":null,"extra":{"ignored":true}})");
  // Each operand tests whether the optional holds a value, so even an empty string or an empty
  // list would make this fail.
  EXPECT_FALSE(file.oldPath || file.language || file.omissionReason || file.postChangeLines);
  const auto line = decodeJsonText<DiffSnapshotLine>(R"({"kind":"removed","oldLine":3,"newLine":null,"content":""})");
  EXPECT_EQ(line, (DiffSnapshotLine{DiffSnapshotLine::Kind::removed, 3, std::nullopt, ""}));
}

TEST(DiffSnapshotTest, PostChangeLinesByPath) {
  const DiffSnapshot none(sampleDiff().files, {}, {});
  EXPECT_TRUE(none.postChangeLinesByPath().empty());

  const DiffSnapshot some(sampleDiff().files, {}, {{"src/main.c", {"1", "2"}}, {"logo.png", {}}});
  const auto byPath = some.postChangeLinesByPath();
  // Three files give two entries: "docs/new.md" has no post-change lines and is left out, while
  // "logo.png" keeps its entry with an empty list.
  EXPECT_EQ(byPath.size(), 2u);
  EXPECT_EQ(byPath.at("src/main.c"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(byPath.at("logo.png").empty());
}

TEST(DiffSnapshotTest, PostChangeLinesByPathKeepsTheFirstOfDuplicatePaths) {
  DiffSnapshotFile first;
  first.path = "same";
  first.postChangeLines = std::vector<std::string>{"first"};
  // The copy has the same path, so the two files differ only in their lines. They are built by
  // hand because a map keyed by path could not give two files with one path different lines.
  DiffSnapshotFile second = first;
  second.postChangeLines = std::vector<std::string>{"second"};
  const DiffSnapshot snapshot({first, second});
  const auto byPath = snapshot.postChangeLinesByPath();
  ASSERT_EQ(byPath.size(), 1u);
  EXPECT_EQ(byPath.at("same"), std::vector<std::string>{"first"});
}

TEST(DiffSnapshotTest, EqualityComparesTextsCanonically) {
  DiffSnapshotFile composed;
  // The composed form is the single code point U+00E9, the other is "e" followed by U+0301. The
  // bytes differ, yet equality must hold, and the hashes must then agree or unordered containers
  // would break.
  composed.path = "caf\u00e9";
  composed.postChangeLines = std::vector<std::string>{"\u00e9"};
  DiffSnapshotFile decomposed = composed;
  decomposed.path = "cafe\u0301";
  decomposed.postChangeLines = std::vector<std::string>{"e\u0301"};
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<DiffSnapshotFile>{}(composed), std::hash<DiffSnapshotFile>{}(decomposed));
  // One real difference shows that the equality above does not simply accept everything.
  decomposed.language = "c";
  EXPECT_NE(composed, decomposed);
}

struct DecodeFailure {
  // The name becomes part of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* json;
  JsonError::Kind kind;
};

class DiffSnapshotDecodeFailureTest : public ::testing::TestWithParam<DecodeFailure> {};

TEST_P(DiffSnapshotDecodeFailureTest, Fails) {
  const auto& c = GetParam();
  // The exception is caught by hand, since its kind has to be compared as well as its type. FAIL
  // returns from the test when decoding succeeds.
  try {
    (void)decodeJsonText<DiffSnapshot>(c.json);
    FAIL() << "decoded " << c.json;
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), c.kind) << e.what();
  }
}

// Each text has a single fault, so the expected kind can have only one cause. A missing required
// member gives keyNotFound, an unknown enumeration text dataCorrupted, and a value of the wrong
// JSON type typeMismatch. The stored hunk counts are required here even though rebuilding a diff
// ignores them.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffSnapshotDecodeFailureTest,
    ::testing::Values(
        DecodeFailure{"WithoutIsBinary", R"({"files":[{"path":"a","changeType":"added","hunks":[]}]})",
                      JsonError::Kind::keyNotFound},
        DecodeFailure{"UnknownChangeType",
                      R"({"files":[{"path":"a","changeType":"copied","isBinary":false,"hunks":[]}]})",
                      JsonError::Kind::dataCorrupted},
        DecodeFailure{"UnknownLineKind",
                      R"({"files":[{"path":"a","changeType":"added","isBinary":false,"hunks":[{"oldStart":0,)"
                      R"("oldLines":0,"newStart":1,"newLines":1,"lines":[{"kind":"insert","content":"x"}]}]}]})",
                      JsonError::Kind::dataCorrupted},
        DecodeFailure{"LineWithTextInsteadOfContent",
                      R"({"files":[{"path":"a","changeType":"added","isBinary":false,"hunks":[{"oldStart":0,)"
                      R"("oldLines":0,"newStart":1,"newLines":1,"lines":[{"kind":"added","text":"x"}]}]}]})",
                      JsonError::Kind::keyNotFound},
        DecodeFailure{"HunkWithoutOldLines",
                      R"({"files":[{"path":"a","changeType":"added","isBinary":false,"hunks":[{"oldStart":0,)"
                      R"("newStart":1,"newLines":0,"lines":[]}]}]})",
                      JsonError::Kind::keyNotFound},
        DecodeFailure{"PostChangeLinesOfNumbers",
                      R"({"files":[{"path":"a","changeType":"added","isBinary":false,"hunks":[],)"
                      R"("postChangeLines":[1]}]})",
                      JsonError::Kind::typeMismatch},
        DecodeFailure{"LanguageAsNumber",
                      R"({"files":[{"path":"a","language":3,"changeType":"added","isBinary":false,"hunks":[]}]})",
                      JsonError::Kind::typeMismatch},
        DecodeFailure{"FilesNotAnArray", R"({"files":{}})", JsonError::Kind::typeMismatch}),
    [](const ::testing::TestParamInfo<DecodeFailure>& info) { return std::string(info.param.name); });

// This is the counterpart of the failures above: "language" may be missing, while "isBinary" may
// not.
TEST(DiffSnapshotTest, DecodingWithoutLanguageSucceeds) {
  const auto snapshot =
      decodeJsonText<DiffSnapshot>(R"({"files":[{"path":"a","changeType":"removed","isBinary":false,"hunks":[]}]})");
  ASSERT_EQ(snapshot.files.size(), 1u);
  EXPECT_FALSE(snapshot.files[0].language.has_value());
  EXPECT_EQ(snapshot.files[0].changeType, DiffSnapshotFile::ChangeType::removed);
}

}  // namespace
}  // namespace quorvex
