// The labels and tones of the review enumerations: every case's caption and base tone, the colours kept
// from the base tone, the severity order and the mode's label and symbol.
#include "ReviewPresentation/ReviewLabels.h"

#include "DesignSystemComponents/Symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvex {
namespace review_labels_tests {

// The base is kept as a function and not as a tone, so the test body fetches the tone to compare
// with when it runs.
struct ToneCase {
  std::string name;
  ChipTone tone;
  std::string label;
  const ChipTone& (*base)();
};

class LabelledToneTest : public ::testing::TestWithParam<ToneCase> {};

// The whole tone is compared first. The four colours follow one by one, so that a failure names
// the part that differs and shows that withLabel leaves the base colours alone.
TEST_P(LabelledToneTest, IsTheBaseToneWithTheCaption) {
  const ToneCase& c = GetParam();
  EXPECT_EQ(c.tone.label, c.label);
  EXPECT_EQ(c.tone, c.base().withLabel(c.label));
  EXPECT_EQ(c.tone.dot, c.base().dot);
  EXPECT_EQ(c.tone.text, c.base().text);
  EXPECT_EQ(c.tone.background, c.base().background);
  EXPECT_EQ(c.tone.border, c.base().border);
}

// GoogleTest accepts only letters, digits and underscores here and wants each name once per
// instantiation. "Note" and "Counterpoint" can appear in two tables because the instantiation's
// prefix keeps them apart.
std::string caseName(const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; }

// The six kinds use six different base tones, so an annotation can be told by colour alone.
INSTANTIATE_TEST_SUITE_P(
    AnnotationKinds, LabelledToneTest,
    ::testing::Values(ToneCase{"Note", chipTone(AnnotationKind::note), "Note", &ChipTone::gray},
                      ToneCase{"Diagnostic", chipTone(AnnotationKind::diagnostic), "Diagnostic", &ChipTone::blue},
                      ToneCase{"Tradeoff", chipTone(AnnotationKind::tradeoff), "Tradeoff", &ChipTone::orange},
                      ToneCase{"Counterpoint", chipTone(AnnotationKind::counterpoint), "Counterpoint",
                               &ChipTone::coral},
                      ToneCase{"Refinement", chipTone(AnnotationKind::refinement), "Refinement", &ChipTone::indigo},
                      ToneCase{"Agreement", chipTone(AnnotationKind::agreement), "Agreement", &ChipTone::green}),
    caseName);

// Counterpoint, refinement and agreement have the same tones as the annotation kinds of those
// names. Question and refinement both use indigo, so only the caption separates these two.
INSTANTIATE_TEST_SUITE_P(
    CommentKinds, LabelledToneTest,
    ::testing::Values(ToneCase{"Bug", chipTone(CommentKind::bug), "Bug", &ChipTone::red},
                      ToneCase{"NitIsGray", chipTone(CommentKind::nit), "Nit", &ChipTone::gray},
                      ToneCase{"QuestionIsIndigo", chipTone(CommentKind::question), "Question", &ChipTone::indigo},
                      ToneCase{"Explanation", chipTone(CommentKind::explanation), "Explanation", &ChipTone::blue},
                      ToneCase{"Proposal", chipTone(CommentKind::proposal), "Proposal", &ChipTone::amber},
                      ToneCase{"Counterpoint", chipTone(CommentKind::counterpoint), "Counterpoint", &ChipTone::coral},
                      ToneCase{"Refinement", chipTone(CommentKind::refinement), "Refinement", &ChipTone::indigo},
                      ToneCase{"Agreement", chipTone(CommentKind::agreement), "Agreement", &ChipTone::green}),
    caseName);

// Three captions differ from their enumerators: suggestion reads "Minor", warning "Major" and
// error "Critical". The tones go from gray over amber and orange to red as the severity rises.
INSTANTIATE_TEST_SUITE_P(
    Severities, LabelledToneTest,
    ::testing::Values(ToneCase{"Info", chipTone(CommentSeverity::info), "Info", &ChipTone::gray},
                      ToneCase{"SuggestionIsMinor", chipTone(CommentSeverity::suggestion), "Minor", &ChipTone::amber},
                      ToneCase{"WarningIsMajor", chipTone(CommentSeverity::warning), "Major", &ChipTone::orange},
                      ToneCase{"ErrorIsCritical", chipTone(CommentSeverity::error), "Critical", &ChipTone::red}),
    caseName);

// A user's nit is coral where a reviewer's is gray. The explain type is captioned "Question" but
// takes blue, the tone of the explanation comment kind, and not the indigo of the question kind.
INSTANTIATE_TEST_SUITE_P(
    UserCommentTypes, LabelledToneTest,
    ::testing::Values(ToneCase{"Note", chipTone(UserCommentType::note), "Note", &ChipTone::gray},
                      ToneCase{"Suggestion", chipTone(UserCommentType::suggestion), "Suggestion", &ChipTone::amber},
                      ToneCase{"Issue", chipTone(UserCommentType::issue), "Issue", &ChipTone::red},
                      ToneCase{"NitIsCoral", chipTone(UserCommentType::nit), "Nit", &ChipTone::coral},
                      ToneCase{"ExplainIsABlueQuestion", chipTone(UserCommentType::explain), "Question",
                               &ChipTone::blue}),
    caseName);

// label and chipTone are asked separately and must give the same word. The loops run over the
// lists of all values, so a value added to one of these lists is checked without a change here.
TEST(ReviewLabelsTest, LabelsAloneMatchTheTonesCaptions) {
  for (AnnotationKind kind : allAnnotationKinds) EXPECT_EQ(label(kind), chipTone(kind).label);
  for (CommentKind kind : allCommentKinds) EXPECT_EQ(label(kind), chipTone(kind).label);
  for (CommentSeverity severity : allCommentSeverities) EXPECT_EQ(label(severity), chipTone(severity).label);
}

// Both sides of each pair carry the same caption, "Nit" or "Question", so the tones can differ
// only in their colours: gray against coral, and indigo against blue.
TEST(ReviewLabelsTest, TheSameWordCarriesTheToneOfItsVocabulary) {
  EXPECT_NE(chipTone(CommentKind::nit), chipTone(UserCommentType::nit));
  EXPECT_NE(chipTone(CommentKind::question), chipTone(UserCommentType::explain));
}

TEST(ReviewLabelsTest, SortingBySortOrderPutsTheMostSevereFirst) {
  // Sorting works in place, so the values are copied out of the shared list first.
  std::vector<CommentSeverity> sorted(allCommentSeverities.begin(), allCommentSeverities.end());
  // The projection compares the sortOrder numbers instead of the enumerators. std::ranges::sort
  // doesn't keep the order of equal elements, so two severities with one number could come out
  // either way round.
  std::ranges::sort(sorted, {}, [](CommentSeverity s) { return sortOrder(s); });
  std::vector<std::string> labels;
  for (CommentSeverity s : sorted) labels.push_back(label(s));
  EXPECT_EQ(labels, (std::vector<std::string>{"Critical", "Major", "Minor", "Info"}));
  EXPECT_EQ(sortOrder(CommentSeverity::error), 0);
  EXPECT_EQ(sortOrder(CommentSeverity::info), 3);
}

// The names are compared as text and then looked up, because a correctly spelled name is of no use
// to the tag if no symbol exists for it.
TEST(ReviewLabelsTest, ModesHaveLabelsAndDrawableSymbols) {
  EXPECT_EQ(label(ReviewMode::sequential), "Sequential");
  EXPECT_EQ(label(ReviewMode::parallel), "Parallel");
  EXPECT_EQ(symbolName(ReviewMode::sequential), "arrow.left.arrow.right");
  EXPECT_EQ(symbolName(ReviewMode::parallel), "equal");
  EXPECT_TRUE(hasSymbol(symbolName(ReviewMode::sequential)));
  EXPECT_TRUE(hasSymbol(symbolName(ReviewMode::parallel)));
}

// A negative secondsAgo means a time in the future.
struct AgeCase {
  std::int64_t secondsAgo;
  std::string text;
};

class RelativeAges : public ::testing::TestWithParam<AgeCase> {};

TEST_P(RelativeAges, AbbreviateAndNameTheUnits) {
  // The current time is a fixed value handed in as an argument, so the result doesn't depend on
  // the clock of the machine.
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  EXPECT_EQ(relativeAgeText(now - std::chrono::seconds(GetParam().secondsAgo), now), GetParam().text);
}

// Seconds stay "now" up to at least 45, and 60 is the first minute. Larger ages use the biggest
// unit that fits and show whole numbers: 8 days are about 1.1 weeks and read "1 wk. ago", and 800
// days are about 2.2 years and read "2 yr. ago". One day has its own word in both directions. The
// cases have no names and are numbered by position, so inserting one renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, RelativeAges,
                         ::testing::Values(AgeCase{0, "now"}, AgeCase{10, "now"}, AgeCase{45, "now"}, AgeCase{60, "1 min. ago"},
                                           AgeCase{300, "5 min. ago"}, AgeCase{3 * 3600, "3 hr. ago"},
                                           AgeCase{86400 + 5, "yesterday"}, AgeCase{3 * 86400, "3 days ago"},
                                           AgeCase{4 * 86400, "4 days ago"},
                                           AgeCase{8 * 86400, "1 wk. ago"}, AgeCase{21 * 86400, "3 wk. ago"},
                                           AgeCase{61 * 86400, "2 mo. ago"}, AgeCase{800 * 86400, "2 yr. ago"},
                                           AgeCase{-300, "in 5 min."}, AgeCase{-86400, "tomorrow"}));

}  // namespace
}  // namespace quorvex
