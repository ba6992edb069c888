// Agent session values: raw texts, the JSON forms of plan steps and tool locations, the merge of a
// tool call's updates, and event equality with agreeing hashes.
#include "CoreReviewEngine/AgentSessionEvent.h"

#include "EqualityCases.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
namespace agent_session_event_tests {

using enginetest::EqualityCase;
using enginetest::equalityCase;

// --- Raw values ---

struct RawValueCase {
  // Becomes the gtest parameter name, so it has to be unique within the suite and hold just
  // letters, digits and underscores.
  std::string name;
  std::string text;
  /// The raw value of the case the text gives, or none.
  std::function<std::optional<std::string>(std::string_view)> parse;
  bool known;
};

// gtest finds this overload through argument-dependent lookup and prints the case name in failure
// messages instead of dumping the bytes of the struct.
void PrintTo(const RawValueCase& c, std::ostream* out) { *out << c.name; }

// Wraps one typed lookup so that enums of different types fit the same parameter struct. E is
// deduced from the function pointer, and the value found is turned back into text through
// rawValue, so "maxTokens" goes to its enum case and back to "maxTokens". The noexcept belongs to
// the pointer type: a lookup that may throw doesn't compile here.
template <typename E>
std::function<std::optional<std::string>(std::string_view)> parser(
    std::optional<E> (*from)(std::string_view) noexcept) {
  return [from](std::string_view text) -> std::optional<std::string> {
    auto value = from(text);
    if (!value) return std::nullopt;
    return std::string(rawValue(*value));
  };
}

class AgentRawValueTest : public ::testing::TestWithParam<RawValueCase> {};

// Known texts have to round-trip to themselves. Unknown ones must give none rather than a default
// case, so a near miss such as "canceled" is not taken for "cancelled".
TEST_P(AgentRawValueTest, CreationIsExactAndRoundTrips) {
  const auto& c = GetParam();
  const auto parsed = c.parse(c.text);
  if (c.known) {
    EXPECT_EQ(parsed, c.text);
  } else {
    EXPECT_EQ(parsed, std::nullopt);
  }
}

std::vector<RawValueCase> rawValueCases() {
  std::vector<RawValueCase> cases;
  auto add = [&](const std::string& type, auto parse, std::vector<std::string> known,
                 std::vector<std::string> unknown) {
    for (const auto& text : known) cases.push_back({type + "_" + text, text, parse, true});
    int i = 0;
    // Unknown texts are numbered instead of used as the name, since one of them is empty. The
    // empty stop reason, third in its list, becomes StopReason_Unknown2.
    for (const auto& text : unknown) cases.push_back({type + "_Unknown" + std::to_string(i++), text, parse, false});
  };
  // The unknown texts are snake case, a wrong capital, an empty text and a one-letter spelling
  // difference: matching neither folds case nor normalises.
  add("StopReason", parser(agentStopReasonFromRawValue),
      {"endTurn", "maxTokens", "maxTurnRequests", "refusal", "cancelled"}, {"end_turn", "EndTurn", "", "canceled"});
  add("PlanPriority", parser(agentPlanPriorityFromRawValue), {"high", "medium", "low"}, {"urgent", "High"});
  add("PlanStatus", parser(agentPlanStatusFromRawValue), {"pending", "inProgress", "completed"},
      {"in_progress", "done"});
  add("ToolStatus", parser(agentToolStatusFromRawValue), {"pending", "inProgress", "completed", "failed"},
      {"in_progress", "Failed"});
  add("PermissionKind", parser(agentPermissionKindFromRawValue),
      {"allowOnce", "allowAlways", "rejectOnce", "rejectAlways"}, {"allow_once", "allow"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, AgentRawValueTest, ::testing::ValuesIn(rawValueCases()),
                         [](const auto& info) { return info.param.name; });

// --- JSON forms ---

TEST(AgentToolLocationJsonTest, LineIsLeftOutWhenAbsentAndOptionalOnReading) {
  EXPECT_EQ(encodeJsonText(AgentToolLocation("a", std::nullopt)), R"({"path":"a"})");
  EXPECT_EQ(decodeJsonText<AgentToolLocation>(R"({"path":"a","line":3})"), AgentToolLocation("a", 3));
  // A key the type doesn't know is ignored, and a missing line reads as absent.
  EXPECT_EQ(decodeJsonText<AgentToolLocation>(R"({"path":"a","extra":true})"), AgentToolLocation("a", std::nullopt));
  // The path is required, so a line on its own is an error. The cast discards the decoded value,
  // since just the exception matters.
  EXPECT_THROW((void)decodeJsonText<AgentToolLocation>(R"({"line":3})"), JsonError);
}

struct PlanJsonCase {
  std::string name;
  std::string json;
  std::optional<AgentPlanStep> expected;  ///< none: decoding fails
};

void PrintTo(const PlanJsonCase& c, std::ostream* out) { *out << c.name; }

class AgentPlanStepJsonTest : public ::testing::TestWithParam<PlanJsonCase> {};

// One body serves both outcomes: a case with an expected step compares the decoded value, a case
// without one demands a JsonError.
TEST_P(AgentPlanStepJsonTest, Decodes) {
  const auto& c = GetParam();
  if (c.expected) {
    EXPECT_EQ(decodeJsonText<AgentPlanStep>(c.json), *c.expected);
  } else {
    EXPECT_THROW((void)decodeJsonText<AgentPlanStep>(c.json), JsonError);
  }
}

// Each failing case spoils or omits a single key and keeps the other two valid, so a failure
// points to that key. Neither priority nor status falls back to a default.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentPlanStepJsonTest,
    ::testing::Values(
        PlanJsonCase{"AllKeys", R"({"summary":"Read","priority":"low","status":"inProgress"})",
                     AgentPlanStep{"Read", AgentPlanPriority::low, AgentPlanStatus::inProgress}},
        PlanJsonCase{"UnknownPriority", R"({"summary":"s","priority":"urgent","status":"pending"})", std::nullopt},
        PlanJsonCase{"UnknownStatus", R"({"summary":"s","priority":"high","status":"in_progress"})", std::nullopt},
        PlanJsonCase{"MissingSummary", R"({"priority":"high","status":"pending"})", std::nullopt},
        PlanJsonCase{"MissingPriority", R"({"summary":"s","status":"pending"})", std::nullopt},
        PlanJsonCase{"MissingStatus", R"({"summary":"s","priority":"high"})", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The keys are sorted here, so the comparison doesn't depend on the order in which the step writes
// them.
TEST(AgentPlanStepJsonTest, WritesAllThreeKeys) {
  EXPECT_EQ(encodeJsonText(AgentPlanStep{"s", AgentPlanPriority::high, AgentPlanStatus::completed}, {.sortKeys = true}),
            R"({"priority":"high","status":"completed","summary":"s"})");
}

// --- Merging a tool call's updates ---

struct MergeCase {
  std::string name;
  AgentToolActivity known;
  AgentToolActivity update;
  AgentToolActivity expected;
};

void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

// Base value of the merge and equality cases. Its fields are filled apart from the failure detail,
// and its status is failed, so a merge that wrongly reset something would show up. One location
// has a line and one has none.
const AgentToolActivity readCall{"t1", "Read", "read", AgentToolStatus::failed,
                                 {AgentToolLocation("a", 1), AgentToolLocation("b", std::nullopt)}, std::nullopt};

// An update that reports nothing beyond its id: absent optionals and an empty location list. The
// cases set just the fields they are about.
AgentToolActivity update(std::string id = "t1") {
  return AgentToolActivity{std::move(id), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt};
}

// Takes the activity by value and returns the altered copy, so the shared readCall stays unchanged
// and an expected value can be written as readCall plus its differences.
template <typename F>
AgentToolActivity with(AgentToolActivity activity, F change) {
  change(activity);
  return activity;
}

class AgentToolActivityMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(AgentToolActivityMergeTest, Merges) {
  EXPECT_EQ(GetParam().known.merging(GetParam().update), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentToolActivityMergeTest,
    ::testing::Values(
        MergeCase{"StatusOnly", readCall,
                  with(update(), [](auto& a) { a.status = AgentToolStatus::completed; }),
                  with(readCall, [](auto& a) { a.status = AgentToolStatus::completed; })},
        MergeCase{"NothingReportedKeepsAFailedStatus", readCall, update(), readCall},
        MergeCase{"OneLocationReplacesTwo", readCall,
                  with(update(), [](auto& a) { a.locations = {AgentToolLocation("c", 3)}; }),
                  with(readCall, [](auto& a) { a.locations = {AgentToolLocation("c", 3)}; })},
        MergeCase{"EmptyTitleBlanksTheTitle", readCall, with(update(), [](auto& a) { a.title = ""; }),
                  with(readCall, [](auto& a) { a.title = ""; })},
        MergeCase{"KindAndFailureDetail", readCall,
                  with(update(),
                       [](auto& a) {
                         // The known call has a kind but no failure detail, so this update covers
                         // both overwriting a value and filling an absent one.
                         a.kind = "edit";
                         a.failureDetail = "denied";
                       }),
                  with(readCall,
                       [](auto& a) {
                         a.kind = "edit";
                         a.failureDetail = "denied";
                       })},
        MergeCase{"OtherIdKeepsTheReceiversId", readCall,
                  with(update("t2"), [](auto& a) { a.title = "Write"; }),
                  with(readCall, [](auto& a) { a.title = "Write"; })}),
    [](const auto& info) { return info.param.name; });

// --- Event equality and hashing ---

const std::vector<AgentPlanStep> steps{{"a", AgentPlanPriority::high, AgentPlanStatus::pending},
                                       {"b", AgentPlanPriority::low, AgentPlanStatus::completed}};
const AgentPermissionOption allow{"allow", "Allow", AgentPermissionKind::allowOnce};
const AgentPermissionOption reject{"reject", "Reject", AgentPermissionKind::rejectOnce};

class AgentSessionEventEqualityTest : public ::testing::TestWithParam<EqualityCase> {};

// The flag is passed back into the case's own check, which lets events, tool locations and
// permission options run through one suite although their types differ.
TEST_P(AgentSessionEventEqualityTest, EqualityAndHash) { GetParam().check(GetParam().equal); }

// Text is compared by canonical equivalence: a precomposed e acute and an e followed by a
// combining acute accent are equal, so their hashes have to agree as well although the bytes
// differ. The same text in events of different kinds is unequal, the order of steps, locations and
// options counts, and an absent title differs from an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentSessionEventEqualityTest,
    ::testing::Values(
        equalityCase("SameMessage", true, AgentSessionEvent::message("hi"), AgentSessionEvent::message("hi")),
        equalityCase("CanonicallyEquivalentText", true, AgentSessionEvent::thought("caf\u00e9"),
                     AgentSessionEvent::thought("cafe\u0301")),
        equalityCase("MessageVersusThought", false, AgentSessionEvent::message("x"), AgentSessionEvent::thought("x")),
        equalityCase("PreambleVersusMessage", false, AgentSessionEvent::progressPreamble("x"),
                     AgentSessionEvent::message("x")),
        equalityCase("SamePlan", true, AgentSessionEvent::plan(steps), AgentSessionEvent::plan(steps)),
        equalityCase("PlanInAnotherOrder", false, AgentSessionEvent::plan(steps),
                     AgentSessionEvent::plan({steps[1], steps[0]})),
        equalityCase("PlanStepOtherStatus", false, AgentSessionEvent::plan({steps[0]}),
                     AgentSessionEvent::plan({{"a", AgentPlanPriority::high, AgentPlanStatus::completed}})),
        equalityCase("SameToolActivity", true, AgentSessionEvent::toolActivity(readCall),
                     AgentSessionEvent::toolActivity(readCall)),
        equalityCase("ToolLocationsInAnotherOrder", false, AgentSessionEvent::toolActivity(readCall),
                     AgentSessionEvent::toolActivity(with(readCall, [](auto& a) {
                       // The braces copy both elements into a new list before the assignment
                       // replaces the old one, so the swap doesn't read overwritten elements.
                       a.locations = {a.locations[1], a.locations[0]};
                     }))),
        equalityCase("ToolTitleAbsentVersusEmpty", false,
                     AgentSessionEvent::toolActivity(with(readCall, [](auto& a) { a.title = std::nullopt; })),
                     AgentSessionEvent::toolActivity(with(readCall, [](auto& a) { a.title = ""; }))),
        equalityCase("LocationLineAbsentVersusPresent", false, AgentToolLocation("a", std::nullopt),
                     AgentToolLocation("a", 1)),
        equalityCase("SamePermissionRequest", true,
                     AgentSessionEvent::permissionRequested({readCall, {allow, reject}, std::nullopt}),
                     AgentSessionEvent::permissionRequested({readCall, {allow, reject}, std::nullopt})),
        equalityCase("PermissionRequestWithoutToolActivity", false,
                     AgentSessionEvent::permissionRequested({std::nullopt, {allow}, std::nullopt}),
                     AgentSessionEvent::permissionRequested({readCall, {allow}, std::nullopt})),
        equalityCase("PermissionOptionsInAnotherOrder", false,
                     AgentSessionEvent::permissionRequested({std::nullopt, {allow, reject}, std::nullopt}),
                     AgentSessionEvent::permissionRequested({std::nullopt, {reject, allow}, std::nullopt})),
        equalityCase("DeclinedVersusAsked", false,
                     AgentSessionEvent::permissionRequested({readCall, {allow}, AgentPermissionDecline::grantsNone}),
                     AgentSessionEvent::permissionRequested({readCall, {allow}, std::nullopt})),
        equalityCase("PermissionOptionOtherKind", false, allow,
                     AgentPermissionOption{"allow", "Allow", AgentPermissionKind::allowAlways}),
        equalityCase("SameStop", true, AgentSessionEvent::stopped(AgentStopReason::endTurn),
                     AgentSessionEvent::stopped(AgentStopReason::endTurn)),
        equalityCase("OtherStop", false, AgentSessionEvent::stopped(AgentStopReason::endTurn),
                     AgentSessionEvent::stopped(AgentStopReason::cancelled))),
    enginetest::equalityCaseName);

}  // namespace
}  // namespace quorvex
