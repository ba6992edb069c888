// The panel's editing rules and the picker's candidates: removal, the reorder of a drag entering a row,
// the result groups under queries, candidate labels, the empty message and adding.
#include "ReviewerSelectionPresentation/ReviewerPanelRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace reviewer_panel_rules_tests {

// Gives each reviewer the same provider, "P", so two results differ only in model and vendor, and
// an expectation that fails points at one of those two.
Reviewer r(std::string model, std::string vendor = "unknown") { return Reviewer("P", std::move(model), VendorID(vendor)); }

struct ReorderCase {
  // Becomes the suffix of the generated test name through the lambda at the end of the
  // instantiation, so it must be unique within the suite and hold only letters, digits and
  // underscores.
  std::string name;
  std::vector<Reviewer> list;
  Reviewer dragging;
  Reviewer target;
  // Holds nullopt where no move may happen, which is a different result from a list returned in
  // its old order.
  std::optional<std::vector<Reviewer>> expected;
};

class ReorderTest : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(ReorderTest, MovesTheDraggedReviewerToTheEnteredRow) {
  const ReorderCase& c = GetParam();
  EXPECT_EQ(reorderedReviewers(c.list, c.dragging, c.target), c.expected);
}

// The dragged entry ends at the index the target had before the move: A at 0 dropped on C at 2
// gives B, C, A, while C dropped on A gives C, A, B. In the duplicate case the first A moves from
// 0 to 1, giving B, A, A; moving the last A instead would give A, A, B. In the vendor case the
// plain A equals no entry, since the list's A carries "openai", so nothing moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReorderTest,
    ::testing::Values(
        ReorderCase{"FirstIntoSecond", {r("A"), r("B"), r("C")}, r("A"), r("B"),
                    std::vector{r("B"), r("A"), r("C")}},
        ReorderCase{"LastIntoFirst", {r("A"), r("B"), r("C")}, r("C"), r("A"),
                    std::vector{r("C"), r("A"), r("B")}},
        ReorderCase{"FirstIntoLast", {r("A"), r("B"), r("C")}, r("A"), r("C"),
                    std::vector{r("B"), r("C"), r("A")}},
        ReorderCase{"OntoItself", {r("A"), r("B"), r("C")}, r("B"), r("B"), std::nullopt},
        ReorderCase{"DuplicateMovesTheFirstEqualEntry", {r("A"), r("B"), r("A")}, r("A"), r("B"),
                    std::vector{r("B"), r("A"), r("A")}},
        ReorderCase{"DraggedNotInTheList", {r("A"), r("B")}, r("Z"), r("B"), std::nullopt},
        ReorderCase{"TargetNotInTheList", {r("A"), r("B")}, r("A"), r("Z"), std::nullopt},
        ReorderCase{"VendorTakesPartInEquality", {r("A", "openai"), r("B")}, r("A"), r("B"), std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(RemovingReviewerTest, RemovesEveryEqualEntry) {
  // The fourth entry shares its model with the removed one but not its vendor, so it must survive
  // while both plain A entries go.
  std::vector<Reviewer> list{r("A"), r("B"), r("A"), r("A", "openai")};
  EXPECT_EQ(removingReviewer(list, r("A")), (std::vector{r("B"), r("A", "openai")}));
  EXPECT_EQ(removingReviewer(list, r("Z")), list);
}

ProviderDescriptor provider(std::string id, std::string name, std::vector<ModelInfo> models) {
  return ProviderDescriptor{ProviderID(std::move(id)), std::move(name), {}, std::move(models)};
}

// The entries are chosen for the group cases: "empty" has no models and must yield no group,
// "acp/x" holds the agents' prefix without being an agent, and "CODER" appears in a display name
// but not in its model id.
const std::vector<ProviderDescriptor>& catalogue() {
  static const std::vector<ProviderDescriptor> c{
      provider("openai", "OpenAI", {{"gpt-5", "GPT-5"}, {"o3", "O3 Reasoner"}}),
      provider("empty", "Empty", {}),
      provider("openrouter", "OpenRouter", {{"acp/x", "Routed"}, {"qwen/qwen3", "Qwen 3 CODER"}}),
  };
  return c;
}

const std::vector<ExternalAgentDescriptor>& agents() {
  static const std::vector<ExternalAgentDescriptor> a{
      ExternalAgentDescriptor{ReviewerID("acp/claude"), "Claude Code"},
      ExternalAgentDescriptor{ReviewerID("acp/gemini"), "Gemini CLI"},
  };
  return a;
}

/// The groups as "id: model, model" lines, for compact expectations.
std::vector<std::string> shown(const std::vector<ReviewerResultGroup>& groups) {
  std::vector<std::string> lines;
  for (const auto& g : groups) {
    // A group without reviewers would still print as a bare "id(title):" line, so returning one
    // breaks the expectation instead of passing unnoticed.
    std::string line = g.id + "(" + g.title + "):";
    for (const auto& c : g.reviewers) line += " " + c.id().rawValue;
    lines.push_back(line);
  }
  return lines;
}

struct GroupsCase {
  std::string name;
  std::vector<Reviewer> selected;
  std::string query;
  std::vector<std::string> expected;
};

class ResultGroupsTest : public ::testing::TestWithParam<GroupsCase> {};

TEST_P(ResultGroupsTest, ListsUnselectedMatchingCandidates) {
  const GroupsCase& c = GetParam();
  ReviewerSelection selection{c.selected, ReviewMode::sequential, ReasoningEffort::medium};
  auto groups = reviewerResultGroups(catalogue(), agents(), selection, c.query);
  EXPECT_EQ(shown(groups), c.expected);
  for (const auto& g : groups) {
    // Candidates carry the unknown vendor, yet a selected acp/gemini with vendor "google" still
    // hides its candidate. Hiding therefore can't rely on full reviewer equality, which includes
    // the vendor.
    for (const auto& candidate : g.reviewers) EXPECT_EQ(candidate.vendor, VendorID::unknown());
  }
}

// Groups follow catalogue order with the agents last. "  coder  " finds "Qwen 3 CODER" only if the
// query is trimmed and case is ignored, and "acp/" finds openrouter/acp/x through its id, because
// its display name is just "Routed". A query of spaces filters nothing, so only the selection
// narrows that result.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultGroupsTest,
    ::testing::Values(
        GroupsCase{"EverythingWhenNothingSelected",
                   {},
                   "",
                   {"openai(OpenAI): openai/gpt-5 openai/o3", "openrouter(OpenRouter): openrouter/acp/x openrouter/qwen/qwen3",
                    "external-agents(External Agents): acp/claude acp/gemini"}},
        GroupsCase{"PaddedWordMatchesTheLabelInCapitals",
                   {},
                   "  coder  ",
                   {"openrouter(OpenRouter): openrouter/qwen/qwen3"}},
        GroupsCase{"MatchesTheProviderNameInTheLabel", {}, "openrouter",
                   {"openrouter(OpenRouter): openrouter/acp/x openrouter/qwen/qwen3"}},
        GroupsCase{"AgentPrefixMatchesAgentsAndModelsHoldingIt",
                   {Reviewer("acp", "gemini", VendorID("google"))},
                   "acp/",
                   {"openrouter(OpenRouter): openrouter/acp/x", "external-agents(External Agents): acp/claude"}},
        GroupsCase{"AgentsMatchByDisplayName", {}, "CLI", {"external-agents(External Agents): acp/gemini"}},
        GroupsCase{"SpacesOnlyMatchEverythingUnselected",
                   {Reviewer("openai", "gpt-5", VendorID("openai")), Reviewer("openai", "o3", VendorID::unknown())},
                   "   ",
                   {"openrouter(OpenRouter): openrouter/acp/x openrouter/qwen/qwen3",
                    "external-agents(External Agents): acp/claude acp/gemini"}},
        GroupsCase{"NothingMatches", {}, "llama", {}}),
    [](const auto& info) { return info.param.name; });

// Covers the fallbacks as well: an unlisted agent shows its bare model, an unlisted model of a
// known provider keeps the "[OpenAI]" prefix before its raw id, and an unlisted provider leaves
// the model alone.
TEST(CandidateLabelTest, NamesAgentsAndModels) {
  EXPECT_EQ(candidateLabel(Reviewer("acp", "claude", VendorID::unknown()), catalogue(), agents()), "Claude Code");
  EXPECT_EQ(candidateLabel(Reviewer("acp", "other", VendorID::unknown()), catalogue(), agents()), "other");
  EXPECT_EQ(candidateLabel(Reviewer("openai", "o3", VendorID::unknown()), catalogue(), agents()),
            "[OpenAI] O3 Reasoner");
  EXPECT_EQ(candidateLabel(Reviewer("openai", "gpt-9", VendorID::unknown()), catalogue(), agents()), "[OpenAI] gpt-9");
  EXPECT_EQ(candidateLabel(Reviewer("local", "llama", VendorID::unknown()), catalogue(), agents()), "llama");
}

// Only a truly empty query gives the "every reviewer" text. Three spaces are quoted untrimmed,
// although the group filter treats them as no query.
TEST(EmptyResultsMessageTest, QuotesTheQueryAsTyped) {
  EXPECT_EQ(emptyResultsMessage(""), "Every reviewer is selected.");
  EXPECT_EQ(emptyResultsMessage("  x  "), "No models or agents match \u201C  x  \u201D.");
  EXPECT_EQ(emptyResultsMessage("   "), "No models or agents match \u201C   \u201D.");
  EXPECT_TRUE(reviewerResultGroups({}, {}, ReviewerSelection{}, "").empty());
}

TEST(AddingReviewerTest, AppendsOnceKeepingModeAndEffort) {
  ReviewerSelection selection{{r("A")}, ReviewMode::parallel, ReasoningEffort::high};
  auto added = addingReviewer(selection, r("B"));
  // Stops the test here on nullopt, since the lines below dereference the result.
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, (ReviewerSelection{{r("A"), r("B")}, ReviewMode::parallel, ReasoningEffort::high}));
  EXPECT_EQ(addingReviewer(*added, r("B")), std::nullopt);
  // The same model with another vendor counts as a new reviewer, so it is added where the exact
  // duplicate above gives nullopt.
  EXPECT_TRUE(addingReviewer(*added, r("B", "openai")));
}

}  // namespace
}  // namespace quorvex
