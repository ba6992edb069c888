// The reviewer selection value: its JSON form, the default and the reconciled selection, the summary
// and the stored default under its settings key.
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace reviewer_selection_tests {

// The vendor defaults to the text "unknown", which the Full decode case below expects to equal
// VendorID::unknown(), so a model built here without a vendor compares equal to one whose stored
// vendor is unknown.
Reviewer model(std::string provider, std::string id, std::string vendor = "unknown") {
  return Reviewer(std::move(provider), std::move(id), VendorID(std::move(vendor)));
}
// An agent is a reviewer whose provider id is "acp". The descriptors in the cases below name it by
// the joined form, so agent("agentB") belongs to ReviewerID("acp/agentB").
Reviewer agent(std::string name) { return Reviewer("acp", std::move(name), VendorID::unknown()); }

ProviderDescriptor provider(std::string id, std::string name, std::vector<ModelInfo> models) {
  return ProviderDescriptor{ProviderID(std::move(id)), std::move(name), {}, std::move(models)};
}

// One shared list, built on the first call. The order matters to the expectations: the default
// selection is the first model of the first provider, here P1 with m1, so putting another provider
// or model in front changes defaultMedium and each case that falls back.
const std::vector<ProviderDescriptor>& catalogue() {
  static const std::vector<ProviderDescriptor> c{
      provider("P1", "Provider One", {{"m1", "Model One"}, {"m2", "Model Two"}}),
      provider("P2", "Provider Two", {{"m3", "m3"}}),
  };
  return c;
}

// The name becomes the suffix of the generated test's name, so it has to be unique within the
// suite and made of letters, digits and underscores, as GoogleTest requires.
struct DecodeCase {
  std::string name;
  std::string json;
  std::optional<ReviewerSelection> expected;  // absent: a decoding error
};

class ReviewerSelectionDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ReviewerSelectionDecodeTest, ReadsTheStoredForm) {
  const DecodeCase& c = GetParam();
  if (c.expected) {
    EXPECT_EQ(decodeJsonText<ReviewerSelection>(c.json), *c.expected);
  } else {
    // Only JsonError passes. Another exception type, or a value returned with some field quietly
    // defaulted, fails the case.
    EXPECT_THROW((void)decodeJsonText<ReviewerSelection>(c.json), JsonError);
  }
}

// The effort is the one key that may be absent: missing or null reads as medium, while a present
// but unknown word such as "max" is an error. The reviewers and the mode are required, and so is
// each reviewer's vendor. Mode words are matched with case, so "Parallel" is rejected where
// "parallel" is read. Unknown keys are skipped, and an empty reviewers array is a valid value
// rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReviewerSelectionDecodeTest,
    ::testing::Values(
        DecodeCase{"Full",
                   R"({"reviewers":[{"providerId":"P1","model":"m1","vendor":"openai"},)"
                   R"({"providerId":"acp","model":"claude","vendor":"unknown"}],"mode":"parallel","reasoningEffort":"high"})",
                   ReviewerSelection{{model("P1", "m1", "openai"), agent("claude")}, ReviewMode::parallel,
                                     ReasoningEffort::high}},
        DecodeCase{"KeysInAnyOrderAndUnknownKeysIgnored",
                   R"({"extra":1,"reasoningEffort":"low","mode":"sequential","reviewers":[]})",
                   ReviewerSelection{{}, ReviewMode::sequential, ReasoningEffort::low}},
        DecodeCase{"EmptyReviewersParallelEffortMissing", R"({"reviewers":[],"mode":"parallel"})",
                   ReviewerSelection{{}, ReviewMode::parallel, ReasoningEffort::medium}},
        DecodeCase{"NullEffortIsMedium", R"({"reviewers":[],"mode":"parallel","reasoningEffort":null})",
                   ReviewerSelection{{}, ReviewMode::parallel, ReasoningEffort::medium}},
        DecodeCase{"UnknownMode", R"({"reviewers":[],"mode":"Parallel"})", std::nullopt},
        DecodeCase{"MissingMode", R"({"reviewers":[]})", std::nullopt},
        DecodeCase{"MissingReviewers", R"({"mode":"sequential"})", std::nullopt},
        DecodeCase{"ReviewersNotAnArray", R"({"reviewers":{},"mode":"sequential"})", std::nullopt},
        DecodeCase{"ReviewerWithoutVendor", R"({"reviewers":[{"providerId":"P1","model":"m1"}],"mode":"sequential"})",
                   std::nullopt},
        DecodeCase{"UnknownEffort", R"({"reviewers":[],"mode":"sequential","reasoningEffort":"max"})", std::nullopt},
        DecodeCase{"NotAnObject", R"([])", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The list holds P1/m1 twice on purpose: writing and reading must keep both entries and their
// order, since a form that merged equal reviewers would come back with two entries instead of
// three.
TEST(ReviewerSelectionJsonTest, WritesEveryKeyAndReadsBackEqual) {
  ReviewerSelection selection{{model("P1", "m1", "openai"), model("P1", "m1", "openai"), agent("a")},
                              ReviewMode::parallel, ReasoningEffort::low};
  Json json = encodeJson(selection);
  EXPECT_TRUE(json.contains("reviewers"));
  EXPECT_EQ(json["mode"], "parallel");
  EXPECT_EQ(json["reasoningEffort"], "low");
  EXPECT_EQ(json["reviewers"][0]["vendor"], "openai");
  EXPECT_EQ(decodeJsonText<ReviewerSelection>(encodeJsonText(selection)), selection);
}

// Both lists hold the same two reviewers with the same mode and effort, so position is the only
// difference. A comparison that treated the lists as sets would call them equal and fail here.
TEST(ReviewerSelectionTest, EqualityHeedsOrder) {
  ReviewerSelection ab{{model("P1", "m1"), model("P1", "m2")}, ReviewMode::sequential, ReasoningEffort::medium};
  ReviewerSelection ba{{model("P1", "m2"), model("P1", "m1")}, ReviewMode::sequential, ReasoningEffort::medium};
  EXPECT_NE(ab, ba);
}

// An absent stored value means that nothing was saved, which differs from a stored selection with
// an empty list: the latter still hands its effort to the fallback.
struct ReconcileCase {
  std::string name;
  std::optional<ReviewerSelection> stored;
  std::vector<ProviderDescriptor> catalogue;
  std::vector<ExternalAgentDescriptor> agents;
  ReviewerSelection expected;
};

class ReviewerSelectionReconcileTest : public ::testing::TestWithParam<ReconcileCase> {};

TEST_P(ReviewerSelectionReconcileTest, KeepsWhatStillExists) {
  const ReconcileCase& c = GetParam();
  EXPECT_EQ(ReviewerSelection::reconciled(c.stored, c.catalogue, c.agents), c.expected);
}

// What reconciling yields from catalogue() when no stored effort is available. The tests of the
// stored default further down compare with it too.
const ReviewerSelection defaultMedium{{model("P1", "m1")}, ReviewMode::sequential, ReasoningEffort::medium};

// A model stays if the first provider with its id lists it; an agent stays if a descriptor has
// exactly its id. With two providers called P1, the stored P1/m3 is dropped because the first
// lists only m1, though the second has m3; P2/m3 stays, and so do parallel and low. "acp/AgentA"
// does not keep agentA. If no entry survives, the list becomes the first provider's first model
// and the mode sequential, but the stored effort is kept. A first provider without models gives an
// empty list; the next one is not tried.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewerSelectionReconcileTest,
    ::testing::Values(
        ReconcileCase{"NothingStored", std::nullopt, catalogue(), {}, defaultMedium},
        ReconcileCase{"NothingStoredFirstProviderWithoutModels",
                      std::nullopt,
                      {provider("P0", "Empty", {}), catalogue()[0]},
                      {},
                      ReviewerSelection{{}, ReviewMode::sequential, ReasoningEffort::medium}},
        ReconcileCase{"NothingStoredEmptyCatalogue", std::nullopt, {}, {},
                      ReviewerSelection{{}, ReviewMode::sequential, ReasoningEffort::medium}},
        ReconcileCase{"StoredEmptyKeepsItsEffort",
                      ReviewerSelection{{}, ReviewMode::parallel, ReasoningEffort::high},
                      catalogue(),
                      {},
                      ReviewerSelection{{model("P1", "m1")}, ReviewMode::sequential, ReasoningEffort::high}},
        ReconcileCase{"AllGoneFallsBackSequentialWithStoredEffort",
                      ReviewerSelection{{model("P1", "m9")}, ReviewMode::parallel, ReasoningEffort::high},
                      catalogue(),
                      {},
                      ReviewerSelection{{model("P1", "m1")}, ReviewMode::sequential, ReasoningEffort::high}},
        ReconcileCase{"AgentsByExactIdModelsByFirstProvider",
                      ReviewerSelection{{agent("agentA"), model("P1", "m1", "openai"), agent("agentB")},
                                        ReviewMode::parallel, ReasoningEffort::low},
                      catalogue(),
                      {ExternalAgentDescriptor{ReviewerID("acp/agentB"), "Agent B"},
                       ExternalAgentDescriptor{ReviewerID("acp/AgentA"), "Agent A"}},
                      ReviewerSelection{{model("P1", "m1", "openai"), agent("agentB")}, ReviewMode::parallel,
                                        ReasoningEffort::low}},
        ReconcileCase{"DuplicatesSurvive",
                      ReviewerSelection{{model("P1", "m1"), model("P1", "m1")}, ReviewMode::sequential,
                                        ReasoningEffort::medium},
                      catalogue(),
                      {},
                      ReviewerSelection{{model("P1", "m1"), model("P1", "m1")}, ReviewMode::sequential,
                                        ReasoningEffort::medium}},
        ReconcileCase{"OnlyTheFirstProviderWithTheIdCounts",
                      ReviewerSelection{{model("P1", "m3"), model("P2", "m3")}, ReviewMode::parallel,
                                        ReasoningEffort::low},
                      {provider("P1", "First", {{"m1", "m1"}}), provider("P1", "Second", {{"m3", "m3"}}),
                       provider("P2", "Two", {{"m3", "m3"}})},
                      {},
                      ReviewerSelection{{model("P2", "m3")}, ReviewMode::parallel, ReasoningEffort::low}},
        ReconcileCase{"ProviderIdsCompareWithCase",
                      ReviewerSelection{{model("p1", "m1")}, ReviewMode::parallel, ReasoningEffort::low},
                      catalogue(),
                      {},
                      ReviewerSelection{{model("P1", "m1")}, ReviewMode::sequential, ReasoningEffort::low}}),
    [](const auto& info) { return info.param.name; });

// The agents come last and have a default, so that the cases which need no descriptors can leave
// them out.
struct SummaryCase {
  std::string name;
  std::vector<Reviewer> reviewers;
  std::string expected;
  std::vector<ExternalAgentDescriptor> agents{};
};

class ReviewerSelectionSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

// Mode and effort are the same for all cases, because the expected texts depend on the reviewers
// and the names found for them alone.
TEST_P(ReviewerSelectionSummaryTest, NamesTheChoice) {
  ReviewerSelection selection{GetParam().reviewers, ReviewMode::parallel, ReasoningEffort::high};
  EXPECT_EQ(selection.summary(catalogue(), GetParam().agents), GetParam().expected);
}

// A single entry is named, and two or more are counted. The name falls back in steps: P1/m2 gives
// "[Provider One] Model Two", the unlisted P2/m7 keeps the provider's name with the bare id, and
// Px, which the catalogue lacks, leaves just the model. Counting goes by entries and not by
// distinct reviewers, so P1/m1 twice is "2 models". Models and agents are counted apart, each with
// its own singular, and a kind with no entries is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewerSelectionSummaryTest,
    ::testing::Values(SummaryCase{"None", {}, "Select a reviewer"},
                      SummaryCase{"ListedModel", {model("P1", "m2")}, "[Provider One] Model Two"},
                      SummaryCase{"UnlistedModelOfAKnownProvider", {model("P2", "m7")}, "[Provider Two] m7"},
                      SummaryCase{"UnknownProviderGivesTheBareModel", {model("Px", "gpt-5")}, "gpt-5"},
                      SummaryCase{"AgentWithoutADescriptorGivesItsId", {agent("claude-code")}, "claude-code"},
                      SummaryCase{"AgentGivesItsName",
                                  {agent("nc-agent")},
                                  "Night Crew",
                                  {{ReviewerID("acp/other"), "Other"}, {ReviewerID("acp/nc-agent"), "Night Crew"}}},
                      SummaryCase{"TwoEqualEntries", {model("P1", "m1"), model("P1", "m1")}, "2 models"},
                      SummaryCase{"ModelsAndAgentsCountApart",
                                  {model("P1", "m1"), agent("a"), model("P2", "m3")},
                                  "2 models, 1 agent"},
                      SummaryCase{"OneModelAndTwoAgents", {model("P1", "m1"), agent("a"), agent("b")}, "1 model, 2 agents"},
                      SummaryCase{"OnlyAgents", {agent("a"), agent("b")}, "2 agents"}),
    [](const auto& info) { return info.param.name; });

// These are display texts, kept apart from the stored words: the JSON form writes "low" where the
// label reads "Low".
TEST(ReviewerSelectionTest, EffortLabels) {
  EXPECT_EQ(label(ReasoningEffort::low), "Low");
  EXPECT_EQ(label(ReasoningEffort::medium), "Medium");
  EXPECT_EQ(label(ReasoningEffort::high), "High");
}

TEST(DefaultReviewerSelectionTest, IsStoredUnderItsKeyAndRemoved) {
  auto settings = makeSettingsStoreMemory();
  EXPECT_EQ(readDefaultReviewerSelection(*settings), std::nullopt);
  ReviewerSelection selection{{model("P1", "m1", "openai"), agent("a")}, ReviewMode::parallel, ReasoningEffort::low};
  writeDefaultReviewerSelection(*settings, selection);
  // Looks into the store directly, because a write and a read that agreed on some other key would
  // still pass the round trip on the next line.
  ASSERT_TRUE(settings->dataValue("reviewers.defaultSelection"));
  EXPECT_EQ(readDefaultReviewerSelection(*settings), selection);
  removeDefaultReviewerSelection(*settings);
  // The key itself has to be gone. The read alone cannot show this, since a leftover value that
  // does not decode also reads as nothing stored.
  EXPECT_FALSE(settings->contains("reviewers.defaultSelection"));
  EXPECT_EQ(readDefaultReviewerSelection(*settings), std::nullopt);
}

// Three kinds of unusable content are tried under the same key: valid JSON with an unknown mode,
// bytes that are not JSON at all, and a string value in place of data. The read answers each with
// an absent value and does not let the decoding error out.
TEST(DefaultReviewerSelectionTest, DataThatDoesNotDecodeCountsAsNothingStored) {
  auto settings = makeSettingsStoreMemory();
  const std::string text = R"({"reviewers":[],"mode":"random"})";
  settings->setData("reviewers.defaultSelection", std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(readDefaultReviewerSelection(*settings), std::nullopt);
  // Reading and reconciling chain without a special case: the absent value goes straight in and
  // the default comes out.
  EXPECT_EQ(ReviewerSelection::reconciled(readDefaultReviewerSelection(*settings), catalogue(), {}), defaultMedium);
  settings->setData("reviewers.defaultSelection", {0xFF, 0x00, 0x7B});
  EXPECT_EQ(readDefaultReviewerSelection(*settings), std::nullopt);
  // The same text is accepted when it is stored as data, as the next test shows; as a string it is
  // expected to count as nothing stored.
  settings->setString("reviewers.defaultSelection", R"({"reviewers":[],"mode":"parallel"})");
  EXPECT_EQ(readDefaultReviewerSelection(*settings), std::nullopt);
}

// The read must hand back the empty list as it is. Replacing it is the task of reconciled, which
// turns parallel into sequential and keeps medium, the effort read for the missing key, and so
// arrives at defaultMedium.
TEST(DefaultReviewerSelectionTest, AnEmptyStoredListReconcilesToTheDefault) {
  auto settings = makeSettingsStoreMemory();
  const std::string text = R"({"reviewers":[],"mode":"parallel"})";
  settings->setData("reviewers.defaultSelection", std::vector<std::uint8_t>(text.begin(), text.end()));
  auto stored = readDefaultReviewerSelection(*settings);
  // Stops the test here if the value is absent, since dereferencing an empty optional on the next
  // line would be undefined.
  ASSERT_TRUE(stored);
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ(*stored, (ReviewerSelection{{}, ReviewMode::parallel, ReasoningEffort::medium}));
  EXPECT_EQ(ReviewerSelection::reconciled(stored, catalogue(), {}), defaultMedium);
}

}  // namespace
}  // namespace quorvex
