/*
 * Checks the words, symbols and colours with which notes and findings are presented, by comparing
 * pure functions with tables of expected values. Each table row becomes a test of its own, named
 * after the row, so a failure points at the value that changed. Two functions describe line ranges
 * and differ on purpose: captions of stored notes keep the order of the lines as stored, while the
 * composer's description puts the smaller line first. No window or database is involved.
 */
#include "FeaturesDiff/CommentPresentation.h"

#include "CommentsTestSupport.h"
#include "DesignSystemComponents/Symbols.h"
#include "FeaturesDiff/ComposerPopover.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::testing {
namespace comment_presentation_tests {

// `raw` is the type's raw value and `label` the word shown to the user. They differ only in the
// capital letter here, but are checked separately.
struct TypeCase {
  UserCommentType type;
  const char* raw;
  const char* label;
  const char* symbol;
  DynamicColor tint;
};

class NoteTypeTable : public ::testing::TestWithParam<TypeCase> {};

TEST_P(NoteTypeTable, NamesSymbolAndTint) {
  const TypeCase& c = GetParam();
  const UserCommentTypeStyle style = userCommentTypeStyle(c.type);
  EXPECT_EQ(userCommentTypeRawValue(c.type).toStdString(), c.raw);
  EXPECT_EQ(style.label.toStdString(), c.label);
  // Compares the characters. EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(style.symbol, c.symbol);
  // A matching name is not enough: the symbol must also exist in the design system, or a
  // misspelling made in both places would pass.
  EXPECT_TRUE(hasSymbol(style.symbol)) << style.symbol;
  EXPECT_EQ(style.tint, c.tint);
}

const SystemColors& named = SystemColors::standard();

// Four tints come from the system colours, while `explain` has a dynamic colour with its own pair
// of values. The raw value doubles as the test's name, so it must stay unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Types, NoteTypeTable,
    ::testing::Values(TypeCase{UserCommentType::note, "note", "Note", "note.text", named.gray},
                      TypeCase{UserCommentType::suggestion, "suggestion", "Suggestion", "lightbulb", named.indigo},
                      TypeCase{UserCommentType::issue, "issue", "Issue", "exclamationmark.octagon", named.red},
                      TypeCase{UserCommentType::nit, "nit", "Nit", "scissors", named.orange},
                      TypeCase{UserCommentType::explain, "explain", "Explain", "questionmark.circle",
                               DynamicColor::dynamic(0x30B0C7, 0x40C8E0)}),
    [](const auto& info) { return std::string(info.param.raw); });

// Like `TypeCase` but without a label, since a severity's style is checked only for symbol and
// tint.
struct SeverityCase {
  CommentSeverity severity;
  const char* raw;
  const char* symbol;
  DynamicColor tint;
};

class SeverityTable : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(SeverityTable, NamesSymbolAndTint) {
  const SeverityCase& c = GetParam();
  const CommentSeverityStyle style = commentSeverityStyle(c.severity);
  EXPECT_EQ(commentSeverityRawValue(c.severity).toStdString(), c.raw);
  EXPECT_STREQ(style.symbol, c.symbol);
  EXPECT_TRUE(hasSymbol(style.symbol)) << style.symbol;
  EXPECT_EQ(style.tint, c.tint);
}

// A suggestion has the same lightbulb and indigo as the note type of that name, so findings and
// notes match. An error and an issue share red but not the symbol.
INSTANTIATE_TEST_SUITE_P(
    Severities, SeverityTable,
    ::testing::Values(SeverityCase{CommentSeverity::info, "info", "info", named.blue},
                      SeverityCase{CommentSeverity::suggestion, "suggestion", "lightbulb", named.indigo},
                      SeverityCase{CommentSeverity::warning, "warning", "exclamationmark.triangle", named.orange},
                      SeverityCase{CommentSeverity::error, "error", "xmark.octagon", named.red}),
    [](const auto& info) { return std::string(info.param.raw); });

struct CaptionCase {
  const char* name;
  std::int64_t line;
  std::optional<std::int64_t> lineEnd;
  UserCommentType type;
  const char* caption;
  const char* editCaption;
  // Last and with a default, so that rows about the new side can leave it out. The old side is
  // what adds "removed" to the caption.
  DiffSide side = DiffSide::new_;
};

class NoteCaptions : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(NoteCaptions, NameTheLinesAsStored) {
  const CaptionCase& c = GetParam();
  UserComment note(UserCommentID::random(), RepoID::random(), "main", "feature", "a", c.side, c.line,
                   c.lineEnd, c.type, "body", atMinute(0), atMinute(0));
  EXPECT_EQ(userCommentCaption(note).toStdString(), c.caption);
  EXPECT_EQ(userCommentEditCaption(note).toStdString(), c.editCaption);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, NoteCaptions,
    ::testing::Values(CaptionCase{"OneLine", 7, std::nullopt, UserCommentType::note, "line 7 \u00B7 note", "Line 7"},
                      CaptionCase{"EndEqualsStart", 7, 7, UserCommentType::note, "line 7 \u00B7 note", "Line 7"},
                      CaptionCase{"Range", 7, 9, UserCommentType::note, "lines 7\u20139 \u00B7 note", "Lines 7\u20139"},
                      CaptionCase{"EndBeforeStartKeptAsStored", 14, 12, UserCommentType::issue,
                                  "lines 14\u201312 \u00B7 issue", "Lines 14\u201312"},
                      CaptionCase{"Nit", 12, std::nullopt, UserCommentType::nit, "line 12 \u00B7 nit", "Line 12"},
                      CaptionCase{"RemovedLine", 93, std::nullopt, UserCommentType::note,
                                  "removed line 93 \u00B7 note", "Line 93", DiffSide::old},
                      CaptionCase{"RemovedRange", 7, 9, UserCommentType::issue, "removed lines 7\u20139 \u00B7 issue",
                                  "Lines 7\u20139", DiffSide::old}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindingCaption, IsTheLineAsAPlainIntegerAndTheSeverity) {
  // 1200 must appear without a thousands separator, so the number may not be formatted for a
  // locale.
  EXPECT_EQ(findingCaption(finding("a", 1200, CommentSeverity::info, "b")).toStdString(), "line 1200 \u00B7 info");
  EXPECT_EQ(findingCaption(finding("a", 42, CommentSeverity::warning, "b")).toStdString(), "line 42 \u00B7 warning");
}

TEST(ComposerRangeDescription, NamesOneLineOrTheFirstAndLastOfARange) {
  using Target = DiffCommentsController::ComposeTarget;
  EXPECT_EQ(composerRangeDescription(Target{"a", 7, std::nullopt, DiffSide::new_, std::nullopt}).toStdString(),
            "Line 7");
  EXPECT_EQ(composerRangeDescription(Target{"a", 7, 9, DiffSide::new_, std::nullopt}).toStdString(),
            "Lines 7\u20139");
  EXPECT_EQ(composerRangeDescription(Target{"a", 9, 7, DiffSide::old, std::nullopt}).toStdString(),
            "Lines 7\u20139");
  EXPECT_EQ(composerRangeDescription(Target{"a", 5, 5, DiffSide::old, std::nullopt}).toStdString(), "Line 5");
}

}  // namespace
}  // namespace quorvex::testing
