// The rules of the AI review tab: the panel for each flag and phase, the no-reviewers test, the notes
// that belong to the diff, the counts and the loading panel's reviewer label.
#include "RepoDetailScreen/AIReviewTabRules.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace ai_review_tab_rules_tests {

using Phase = RepoDetailModel::AIReviewPhase;
using Panel = AIReviewTabPanel;

// One row of the decision table: the inputs of aiReviewTabPanel and the panel they must give. The
// name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct PanelCase {
  const char* name;
  bool rerunSetup;
  Phase phase;
  bool overviewHasContent;
  bool storedFindingsRead;
  bool noReviewers;
  Panel expected;
};

class PanelChoice : public ::testing::TestWithParam<PanelCase> {};

// The expected order of precedence: an open setup beats the phase, and within a completed phase a
// failure beats both unread findings and existing content.
TEST_P(PanelChoice, FollowsTheSetupFlagThenThePhase) {
  const auto& c = GetParam();
  EXPECT_EQ(aiReviewTabPanel(c.rerunSetup, c.phase, c.overviewHasContent, c.storedFindingsRead, c.noReviewers), c.expected);
}

// Rows come in pairs that differ in what matters. CompleteWithNothing and
// CompleteBeforeItsFindingsAreRead differ in storedFindingsRead alone and give noFindings and
// loading. RunningExternally sets noReviewers and still expects loading, since the lack of
// reviewers matters in the empty phase without setup.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelChoice,
    ::testing::Values(
        PanelCase{"SetupWinsOverARunningPhase", true, Phase::running(now(), false), false, true, false,
                  Panel::rerunSetup},
        PanelCase{"SetupWinsOverAFailure", true, Phase::complete("Broke"), true, true, false, Panel::rerunSetup},
        PanelCase{"SetupWinsEvenWithoutReviewers", true, Phase::empty(), false, true, true, Panel::rerunSetup},
        PanelCase{"Running", false, Phase::running(now(), false), true, true, false, Panel::loading},
        PanelCase{"RunningExternally", false, Phase::running(now(), true), false, true, true, Panel::loading},
        PanelCase{"FailureEvenWithFindings", false, Phase::complete("Broke"), true, true, false, Panel::failure},
        PanelCase{"CompleteWithContent", false, Phase::complete(), true, true, false, Panel::overview},
        PanelCase{"CompleteWithNothing", false, Phase::complete(), false, true, false, Panel::noFindings},
        // Finished, its stored findings not read yet (or read before the run ended): neither "no
        // findings" nor a report of the findings read so far.
        PanelCase{"CompleteBeforeItsFindingsAreRead", false, Phase::complete(), false, false, false, Panel::loading},
        PanelCase{"CompleteWithContentBeforeItsFindingsAreRead", false, Phase::complete(), true, false, false,
                  Panel::loading},
        PanelCase{"FailureBeforeItsFindingsAreRead", false, Phase::complete("Broke"), false, false, false,
                  Panel::failure},
        PanelCase{"EmptyWithReviewers", false, Phase::empty(), true, true, false, Panel::preRun},
        PanelCase{"EmptyWithoutReviewers", false, Phase::empty(), false, true, true, Panel::noReviewers}),
    [](const auto& info) { return std::string(info.param.name); });

// Each model's name serves as both its id and its display name, and its context window is left
// unknown.
ProviderDescriptor providerWith(std::vector<std::string> models) {
  ProviderDescriptor descriptor{ProviderID("p"), "P", "", {}, std::nullopt};
  for (auto& m : models) descriptor.models.push_back(ModelInfo{m, m, std::nullopt, false});
  return descriptor;
}

struct ReviewersCase {
  const char* name;
  std::vector<ProviderDescriptor> catalogue;
  std::vector<ExternalAgentDescriptor> agents;
  bool noReviewers;
};

class NoReviewers : public ::testing::TestWithParam<ReviewersCase> {};

// A configured provider does not count as a reviewer by itself; it needs at least one model, or an
// agent must be offered.
TEST_P(NoReviewers, NeedsNoModelAndNoAgent) {
  EXPECT_EQ(hasNoReviewers(GetParam().catalogue, GetParam().agents), GetParam().noReviewers);
}

// The last row puts the model in the second provider, so a check that looked at the first provider
// alone would fail it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoReviewers,
    ::testing::Values(ReviewersCase{"EmptyCatalogue", {}, {}, true},
                      ReviewersCase{"ProvidersWithoutModels", {providerWith({}), providerWith({})}, {}, true},
                      ReviewersCase{"OneAgent", {providerWith({})}, {{ReviewerID("acp/claude"), "Claude"}}, false},
                      ReviewersCase{"AModelOfALaterProvider", {providerWith({}), providerWith({"m"})}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Ids are random, so tests compare these notes by path. The branches and the line are fixed, as
// the path is what varies here.
UserComment note(const std::string& path) {
  return UserComment(UserCommentID::random(), RepoID::random(), "main", "feature", path, DiffSide::new_, 1, std::nullopt,
                     UserCommentType::note, "Note on " + path, now(), now());
}

// The pair holds the added and then the removed line count of a file. {3, 2} builds a hunk of six
// lines: three added, two removed and one context line.
Diff diffOf(std::vector<std::pair<std::string, std::pair<int, int>>> files) {
  std::vector<DiffFile> out;
  for (const auto& [path, counts] : files) {
    std::vector<DiffLine> lines;
    for (int i = 0; i < counts.first; ++i) lines.emplace_back(DiffLine::Kind::added, "+", std::nullopt, i + 1);
    for (int i = 0; i < counts.second; ++i) lines.emplace_back(DiffLine::Kind::removed, "-", i + 1, std::nullopt);
    // A context line in each file, even one with {0, 0}, makes the count test fail if unchanged
    // lines are counted.
    lines.emplace_back(DiffLine::Kind::context, "=", 100, 100);
    out.emplace_back(path, std::nullopt, std::vector<Hunk>{Hunk(1, 1, std::move(lines))}, DiffFile::Status::modified,
                     false);
  }
  return Diff(std::move(out));
}

std::vector<std::string> paths(const std::vector<UserComment>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.filePath);
  return out;
}

TEST(AIReviewTabRules, NotesOnFilesOutsideTheDiffAreLeftOutInOrder) {
  // The notes name b.c twice and ahead of a.c, while the diff lists a.c first. The expected b.c,
  // a.c, b.c therefore shows that the notes' own order is kept and that duplicates survive.
  const std::vector<UserComment> notes{note("b.c"), note("gone.c"), note("a.c"), note("b.c")};
  const Diff diff = diffOf({{"a.c", {1, 0}}, {"b.c", {0, 1}}});
  EXPECT_EQ(paths(selfReviewCommentsInDiff(notes, &diff)), (std::vector<std::string>{"b.c", "a.c", "b.c"}));
  EXPECT_EQ(paths(selfReviewCommentsInDiff(notes, nullptr)), paths(notes)) << "without a diff all are kept";
}

// Each source is tried alone against an otherwise empty report: a summary, an annotation, a
// finding and a user's note. The first check, with none of them, must be false.
TEST(AIReviewTabRules, TheReportHasContentWithAnyOfItsFourSources) {
  const ReviewID id = ReviewID::random();
  const ReviewOverviewSnapshot empty(std::nullopt, {});
  const ReviewOverviewSnapshot summary(ReviewSummary(id, "Fine", "m", std::nullopt, std::nullopt, std::nullopt, now()), {});
  const ReviewOverviewSnapshot annotated(
      std::nullopt, {ReviewAnnotation(ReviewAnnotationID::random(), id, AnnotationKind::note, "T", "B", std::nullopt,
                                      std::nullopt, std::nullopt, now())});
  const Comment finding(CommentID::random(), id, "a.c", 1, CommentSeverity::info, CommentKind::bug, std::nullopt, "Look",
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, now());
  EXPECT_FALSE(overviewHasContent(empty, {}, {}));
  EXPECT_TRUE(overviewHasContent(summary, {}, {}));
  EXPECT_TRUE(overviewHasContent(annotated, {}, {}));
  EXPECT_TRUE(overviewHasContent(empty, {finding}, {}));
  EXPECT_TRUE(overviewHasContent(empty, {}, {note("a.c")}));

  // A note on a file of the diff shows the report; the same note elsewhere leaves nothing to show.
  const Diff diff = diffOf({{"a.c", {1, 0}}});
  // Filtering happens before the content check, so overviewHasContent itself needs no diff: the
  // note on z.c has already been dropped when it is called.
  EXPECT_TRUE(overviewHasContent(empty, {}, selfReviewCommentsInDiff({note("a.c")}, &diff)));
  EXPECT_FALSE(overviewHasContent(empty, {}, selfReviewCommentsInDiff({note("z.c")}, &diff)));
}

TEST(AIReviewTabRules, CountsAreFilesAndAddedPlusRemovedLines) {
  // Three files with 3 + 2, 0 + 4 and 0 + 0 changed lines give 3 files and 9 lines. The file
  // without changed lines still counts as a file.
  const Diff diff = diffOf({{"a.c", {3, 2}}, {"b.c", {0, 4}}, {"c.c", {0, 0}}});
  EXPECT_EQ(changedCounts(&diff), (ChangedCounts{3, 9}));
  // Without a diff both counts are zero.
  EXPECT_EQ(changedCounts(nullptr), (ChangedCounts{0, 0}));
}

TEST(AIReviewTabRules, TheLoadingLabelNamesTheSelectionOrTheExternalAgent) {
  ProviderDescriptor openai{ProviderID("openai"), "OpenAI", "", {ModelInfo{"gpt-5", "GPT-5", std::nullopt, true}},
                            std::nullopt};
  const ReviewerSelection one{{Reviewer("openai", "gpt-5", VendorID("openai"))}, ReviewMode::sequential,
                              ReasoningEffort::medium};
  // The second reviewer is in no catalogue entry, yet the label says "2 models": the number comes
  // from the selection, not from what the catalogue can resolve.
  const ReviewerSelection two{{Reviewer("openai", "gpt-5", VendorID("openai")), Reviewer("x", "y", VendorID::unknown())},
                              ReviewMode::parallel, ReasoningEffort::medium};
  EXPECT_EQ(loadingReviewerLabel(false, one, {openai}), "[OpenAI] GPT-5");
  EXPECT_EQ(loadingReviewerLabel(false, two, {openai}), "2 models");
  // An empty selection gives a prompt to choose instead of "0 models".
  EXPECT_EQ(loadingReviewerLabel(false, ReviewerSelection{}, {openai}), "Select a reviewer");
  // The external flag outranks the selection: the same reviewer that gave "[OpenAI] GPT-5" above
  // is not named here.
  EXPECT_EQ(loadingReviewerLabel(true, one, {openai}), "External agent");
}

}  // namespace
}  // namespace quorvex::testing
