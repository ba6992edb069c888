// The self-review prompt: its exact text for the worked example and the ordering, label and body
// rules, as a table of small inputs.
#include "FeaturesSelfReview/UserCommentsPromptBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using namespace std::chrono_literals;

const std::string kOpening = UserCommentsPromptBuilder::openingParagraph;
const Timestamp kStart = fromMillisecondsSinceEpoch(1'700'000'000'000);

/// A note; `age` orders creation (a larger age was created later). Side, refs and update time vary
/// so that the builder is seen to ignore them.
UserComment note(std::string path, std::int64_t line, std::optional<std::int64_t> lineEnd, UserCommentType type,
                 std::string body, std::chrono::seconds age = 0s, DiffSide side = DiffSide::new_) {
  return UserComment(UserCommentID::random(), RepoID::random(), "main", "feature-" + std::to_string(line),
                     std::move(path), side, line, lineEnd, type, std::move(body), kStart + age, kStart - age);
}

TEST(UserCommentsPromptBuilder, WritesTheWorkedExampleExactly) {
  const std::vector<UserComment> notes = {
      note("app/a.txt", 3, std::nullopt, UserCommentType::nit, "typo", 10s),
      note("app/b.txt", 10, std::nullopt, UserCommentType::note, "Rename this", 0s, DiffSide::old),
      note("app/a.txt", 3, 5, UserCommentType::issue, "  Off by one  ", 5s),
  };
  EXPECT_EQ(kOpening.size(), 159U);
  EXPECT_EQ(UserCommentsPromptBuilder::build(notes),
            kOpening + "\n\n### app/a.txt\n- lines 3\u20135 [issue]: Off by one\n- line 3 [nit]: typo\n\n"
                       "### app/b.txt\n- line 10 [note]: Rename this");
}

struct PromptCase {
  std::string name;
  std::vector<UserComment> notes;
  std::string expected;
};

class PromptCases : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptCases, BuildsTheExpectedText) {
  EXPECT_EQ(UserCommentsPromptBuilder::build(GetParam().notes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PromptCases,
    ::testing::Values(
        PromptCase{"NoNotesGiveTheEmptyText", {}, ""},
        PromptCase{"OneNote",
                   {note("a.c", 1, std::nullopt, UserCommentType::suggestion, "Use a constant.")},
                   kOpening + "\n\n### a.c\n- line 1 [suggestion]: Use a constant."},
        PromptCase{"AnEndEqualToTheLineIsOneLine",
                   {note("a.c", 7, 7, UserCommentType::explain, "Why?")},
                   kOpening + "\n\n### a.c\n- line 7 [explain]: Why?"},
        PromptCase{"ARangeIsWrittenInStoredOrder",
                   {note("a.c", 9, 4, UserCommentType::issue, "Backwards")},
                   kOpening + "\n\n### a.c\n- lines 9\u20134 [issue]: Backwards"},
        PromptCase{"AWhitespaceBodyLeavesTheTrailingSpace",
                   {note("a.c", 2, std::nullopt, UserCommentType::note, " \n\t \n")},
                   kOpening + "\n\n### a.c\n- line 2 [note]: "},
        PromptCase{"AMultiLineBodyKeepsItsInnerBreaksUnindented",
                   {note("a.c", 2, std::nullopt, UserCommentType::note, "\nFirst\n  second\nthird\n\n")},
                   kOpening + "\n\n### a.c\n- line 2 [note]: First\n  second\nthird"},
        PromptCase{"NotesOnOneLineGoOlderFirstAndByLine",
                   {note("a.c", 5, std::nullopt, UserCommentType::nit, "newer", 20s),
                    note("a.c", 5, std::nullopt, UserCommentType::nit, "older", 1s),
                    note("a.c", 2, std::nullopt, UserCommentType::nit, "earlier line", 30s)},
                   kOpening + "\n\n### a.c\n- line 2 [nit]: earlier line\n- line 5 [nit]: older\n- line 5 [nit]: newer"},
        PromptCase{"EqualLineAndTimeKeepTheirInputOrder",
                   {note("a.c", 5, std::nullopt, UserCommentType::nit, "first"),
                    note("a.c", 5, std::nullopt, UserCommentType::nit, "second")},
                   kOpening + "\n\n### a.c\n- line 5 [nit]: first\n- line 5 [nit]: second"},
        PromptCase{"PathsDifferingInCaseAreSeparateUpperCaseFirst",
                   {note("src/readme.md", 1, std::nullopt, UserCommentType::note, "lower"),
                    note("src/README.md", 1, std::nullopt, UserCommentType::note, "upper")},
                   kOpening + "\n\n### src/README.md\n- line 1 [note]: upper\n\n### src/readme.md\n- line 1 [note]: lower"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex
