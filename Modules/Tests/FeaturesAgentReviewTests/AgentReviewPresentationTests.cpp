// The display rules of the transcript, the permission sheet and the settings pane, as tables.
#include "FeaturesAgentReview/AgentTranscriptPresentation.h"
#include "FeaturesAgentReview/ExternalAgentsSettingsPresentation.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace agent_review_presentation_tests {

// One row of the title table: an activity goes in, the shown title and location text are expected
// out. An empty `location` means no location text at all, which is not the same as an empty
// string.
struct TitleCase {
  // Becomes the last part of the test's name, so it must be unique within the table and hold only
  // characters GoogleTest accepts there.
  const char* name;
  AgentToolActivity activity;
  const char* title;
  std::optional<std::string> location;
};

class ToolDisplayTest : public ::testing::TestWithParam<TitleCase> {};

// Both functions see the same activity, so a row also shows when a path serves as title and as
// location at once.
TEST_P(ToolDisplayTest, TitleAndLocation) {
  EXPECT_EQ(transcriptToolDisplayTitle(GetParam().activity), GetParam().title);
  EXPECT_EQ(toolLocationText(GetParam().activity), GetParam().location);
}

// The id is fixed to "call-7", the text the OnlyTheId row expects back. Title and kind are
// optionals so that rows can tell an absent value from an empty string; the status stays unset
// because neither function under test is expected to depend on it.
AgentToolActivity activity(std::optional<std::string> title, std::optional<std::string> kind,
                           std::vector<AgentToolLocation> locations = {}) {
  return AgentToolActivity{"call-7", std::move(title), std::move(kind), std::nullopt, std::move(locations), std::nullopt};
}

// The title falls back in steps: title, then kind, then the first location's path, then the id. An
// empty string counts as absent at each step, so title "" with kind "read" shows "Read", and kind
// "" with a path shows the path. A kind is recased word by word: "search FILES" becomes "Search
// Files". The location text takes the first location and adds the line if there is one: "src/a.c"
// with 12 gives "src/a.c:12", and "src/b.c" is left out.
INSTANTIATE_TEST_SUITE_P(
    Activities, ToolDisplayTest,
    ::testing::Values(
        TitleCase{"Title", activity("Read file", "read"), "Read file", std::nullopt},
        TitleCase{"EmptyTitleTakesTheKind", activity("", "read"), "Read", std::nullopt},
        TitleCase{"UpperCaseKind", activity(std::nullopt, "READ"), "Read", std::nullopt},
        TitleCase{"KindOfTwoWords", activity(std::nullopt, "search FILES"), "Search Files", std::nullopt},
        TitleCase{"PathWithoutTitleOrKind", activity(std::nullopt, "", {{"src/a.c", std::nullopt}}), "src/a.c", "src/a.c"},
        TitleCase{"OnlyTheId", activity(std::nullopt, std::nullopt), "call-7", std::nullopt},
        TitleCase{"FirstLocationOnly", activity("Edit", std::nullopt, {{"src/a.c", 12}, {"src/b.c", std::nullopt}}), "Edit",
                  "src/a.c:12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentTranscriptPresentation, StatusSymbols) {
  EXPECT_EQ(planStatusSymbol(AgentPlanStatus::pending), "circle");
  EXPECT_EQ(planStatusSymbol(AgentPlanStatus::inProgress), "circle.dotted");
  EXPECT_EQ(planStatusSymbol(AgentPlanStatus::completed), "checkmark.circle");
  // A tool call may arrive without a status; it is drawn like a pending one.
  EXPECT_EQ(toolStatusSymbol(std::nullopt), "circle");
  EXPECT_EQ(toolStatusSymbol(AgentToolStatus::pending), "circle");
  EXPECT_EQ(toolStatusSymbol(AgentToolStatus::inProgress), "circle.dotted");
  EXPECT_EQ(toolStatusSymbol(AgentToolStatus::completed), "checkmark.circle");
  EXPECT_EQ(toolStatusSymbol(AgentToolStatus::failed), "exclamationmark.triangle");
}

TEST(AgentTranscriptPresentation, StopBanners) {
  // The parentheses around the braced value are needed: without them the preprocessor would split
  // the macro's arguments at the comma inside the braces.
  EXPECT_EQ(stopBanner(AgentStopReason::endTurn), (StopBanner{"checkmark.circle", "Review complete"}));
  EXPECT_EQ(stopBanner(AgentStopReason::maxTokens),
            (StopBanner{"exclamationmark.triangle", "Output limit reached before finishing"}));
  EXPECT_EQ(stopBanner(AgentStopReason::maxTurnRequests),
            (StopBanner{"exclamationmark.triangle", "Step limit reached before finishing"}));
  EXPECT_EQ(stopBanner(AgentStopReason::refusal),
            (StopBanner{"exclamationmark.triangle", "The agent declined to complete this review"}));
  EXPECT_EQ(stopBanner(AgentStopReason::cancelled), (StopBanner{"xmark.circle", "Review cancelled"}));
}

// White space goes at the outer ends of the joined text: the newline before "First" and the two
// spaces after "Third" are dropped, while the blank lines between thoughts stay.
TEST(AgentTranscriptPresentation, ThoughtsAreJoinedWithBlankLinesAndTrimmed) {
  EXPECT_EQ(thoughtsText({"\nFirst", "Second", "Third  "}), "First\n\nSecond\n\nThird");
  EXPECT_EQ(thoughtsLabel(3), "Thoughts (3)");
}

TEST(AgentTranscriptPresentation, PermissionKindLabels) {
  EXPECT_EQ(permissionKindLabel(AgentPermissionKind::allowOnce), "Once");
  EXPECT_EQ(permissionKindLabel(AgentPermissionKind::allowAlways), "Always");
  EXPECT_EQ(permissionKindLabel(AgentPermissionKind::rejectOnce), "Reject");
  EXPECT_EQ(permissionKindLabel(AgentPermissionKind::rejectAlways), "Reject always");
}

using A = ExternalAgentAvailability;

struct StatusCase {
  const char* name;
  // Empty when nothing is known about the agent yet, which is shown as if its check were still
  // running.
  std::optional<A> availability;
  int sortKey;
  const char* text;
  Palette::Role ink;
  // The expected state of the switch while the agent is off. There is no column for an agent that
  // is on, since that answer is the same in all rows.
  bool switchWhenOff;
};

class AgentRowStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(AgentRowStatusTest, SortKeyTextInkAndSwitch) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(availabilitySortKey(c.availability), c.sortKey);
  EXPECT_EQ(agentStatusText(c.availability), (AgentStatusText{c.text, c.ink}));
  EXPECT_EQ(agentSwitchEnabled(c.availability, false), c.switchWhenOff);
  EXPECT_TRUE(agentSwitchEnabled(c.availability, true)) << "an agent that is on can always be turned off";
}

// The sort key forms three groups: 0 for usable agents, 1 while the state is unknown, 2 for agents
// that cannot be used now. Within the last group a message replaces the stock text, so
// `notLoggedIn("Run claude login")` shows that sentence and a plain `notLoggedIn()` shows "Not
// signed in". Only an available agent can be switched on.
INSTANTIATE_TEST_SUITE_P(
    Availabilities, AgentRowStatusTest,
    ::testing::Values(StatusCase{"Available", A::available(), 0, "Available", Palette::Role::textSecondary, true},
                      StatusCase{"Checking", A::checking(), 1, "Checking\u2026", Palette::Role::textTertiary, false},
                      StatusCase{"NoEntry", std::nullopt, 1, "Checking\u2026", Palette::Role::textTertiary, false},
                      StatusCase{"NotInstalled", A::notInstalled(), 2, "Not installed", Palette::Role::textTertiary, false},
                      StatusCase{"NotSignedIn", A::notLoggedIn(), 2, "Not signed in", Palette::Role::textTertiary, false},
                      StatusCase{"NotSignedInWithMessage", A::notLoggedIn("Run claude login"), 2, "Run claude login",
                                 Palette::Role::textTertiary, false},
                      StatusCase{"Error", A::error("No launch configuration for acp/x."), 2,
                                 "No launch configuration for acp/x.", Palette::Role::textTertiary, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalAgentsPresentation, SwitchTooltips) {
  EXPECT_EQ(agentSwitchTooltip(true), "Offer this agent as a reviewer");
  EXPECT_EQ(agentSwitchTooltip(false), "Available to enable once this agent is installed and its check passes");
}

struct SubmitCase {
  const char* name;
  const char* agentName;
  const char* command;
  bool isSaving;
  bool canSubmit;
};

class AddAgentSubmitTest : public ::testing::TestWithParam<SubmitCase> {};

// `isSaving` is part of the rule, so a complete form is refused while a save is under way.
TEST_P(AddAgentSubmitTest, NameAndCommandMustBeFilled) {
  const SubmitCase& c = GetParam();
  EXPECT_EQ(canSubmitAgent(c.agentName, c.command, c.isSaving), c.canSubmit);
}

// Blank means spaces and tabs here. A name of " \t " is refused, but "\n" counts as filled, so
// replacing the check with a general white-space trim would break the LineBreaksCount row.
INSTANTIATE_TEST_SUITE_P(Fields, AddAgentSubmitTest,
                         ::testing::Values(SubmitCase{"Filled", "Mine", "mine", false, true},
                                           SubmitCase{"Saving", "Mine", "mine", true, false},
                                           SubmitCase{"BlankName", " \t ", "mine", false, false},
                                           SubmitCase{"BlankCommand", "Mine", "\t", false, false},
                                           SubmitCase{"LineBreaksCount", "\n", "mine", false, true},
                                           SubmitCase{"Empty", "", "", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs of white space act as one separator and leave no empty pieces at either end. Unlike the
// blank check of the form, the line break counts as white space here.
TEST(ExternalAgentsPresentation, ArgumentsSplitAtWhiteSpace) {
  EXPECT_EQ(splitAgentArguments("  --acp \t --verbose\n"), (std::vector<std::string>{"--acp", "--verbose"}));
  EXPECT_TRUE(splitAgentArguments("").empty());
  // Quotes are ordinary characters, so an argument containing a space comes out as two, each
  // keeping its own quote mark.
  EXPECT_EQ(splitAgentArguments("\"a b\""), (std::vector<std::string>{"\"a", "b\""})) << "no quoting";
}

}  // namespace
}  // namespace quorvex::testing
