/*
 * Runs the text and layout rules behind the model and provider entry forms as plain function
 * calls, with no widget or server. The larger groups are tables: a struct holds one row of input
 * and expected result, a parameterized test makes the call, and the row's name becomes the test's
 * name, so names within a table must be unique and free of spaces. The model list travels through
 * these functions as one string, which is why exact separators matter in the expected values.
 */
#include "FeaturesSettings/ModelEntryRules.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace model_entry_rules_tests {

// The expected edit pairs the new list text with what is left in the field afterwards.
struct TokenCase {
  const char* name;
  const char* models;
  const char* draft;
  bool commit;  // Return pressed instead of typing
  TokenFieldEdit expected;
};

class TokenFieldRulesTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenFieldRulesTest, MovesFinishedIdsIntoTheCanonicalList) {
  const auto& c = GetParam();
  // Typing and Return take different paths: typing needs a comma to finish an id, while Return
  // finishes the draft as it stands.
  EXPECT_EQ(c.commit ? tokenCommitDraft(c.models, c.draft) : tokenDraftChanged(c.models, c.draft), c.expected);
}

// In the pasted case "A,A, B" splits at the commas: the repeated A is added once, and the last
// piece stays in the field as "B", without its space, because more of it may still be typed. The
// list is rewritten with ", " when an id is added; otherwise its text stays as it was, so "a\nb"
// and "A,,B" come back untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenFieldRulesTest,
    ::testing::Values(TokenCase{"TypingWithoutSeparatorKeepsTheDraft", "a\nb", "gp", false, {"a\nb", "gp"}},
                      TokenCase{"ACommaFinishesTheId", "a", "gpt-4o,", false, {"a, gpt-4o", ""}},
                      TokenCase{"PastedIdsAddAllButTheLast", "", "A,A, B", false, {"A", "B"}},
                      TokenCase{"ALoneCommaAddsNothing", "x", ",", false, {"x", ""}},
                      TokenCase{"ReturnAddsTheDraft", "A", " B ", true, {"A, B", ""}},
                      TokenCase{"ReturnOnADuplicateOnlyEmptiesTheDraft", "A,,B", "A", true, {"A,,B", ""}},
                      TokenCase{"ReturnOnABlankDraftOnlyEmptiesIt", "A", "  ", true, {"A", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelListRulesTest, RemovingRewritesCanonicallyAndDropsEveryOccurrence) {
  // Commas and newlines both separate ids, and empty pieces disappear, so "A,,B\n C" without B
  // becomes "A, C".
  EXPECT_EQ(removingModel("A,,B\n C", "B"), "A, C");
  EXPECT_EQ(removingModel("X, X", "X"), "");
  // Removing an id that is not listed still rewrites the separators, unlike a token edit that adds
  // nothing.
  EXPECT_EQ(removingModel("a\nb", "zzz"), "a, b");
  EXPECT_EQ(addingModel("a", "a"), "a");
}

TEST(ModelSuggestionRulesTest, UnlistedIdsContainingTheDraftAtMostFifty) {
  // The third entry has "gpt" in its second field but not in its id, so it shows up in the results
  // if matching ever looks beyond the id.
  const std::vector<AvailableModelEntry> fetched{{"GPT-4o", "x", {}}, {"gpt-4o-mini", "x", {}}, {"o3", "gpt like", {}}};
  auto ids = [](const std::vector<AvailableModelEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  };
  // Matching ignores case, while the id keeps the provider's spelling.
  EXPECT_EQ(ids(visibleModelSuggestions("", "gpt", fetched)), (std::vector<std::string>{"GPT-4o", "gpt-4o-mini"}));
  EXPECT_EQ(ids(visibleModelSuggestions("gpt-4o-mini", "gpt", fetched)), (std::vector<std::string>{"GPT-4o"}));
  EXPECT_TRUE(visibleModelSuggestions("", "like", fetched).empty());
  std::vector<AvailableModelEntry> many;
  for (int i = 0; i < 120; ++i) many.push_back({"m" + std::to_string(i), "", {}});
  // A blank draft matches everything. Of 120 ids, m0 and m1 are already listed, and the limit of
  // 50 then ends the result at m51.
  const auto shown = visibleModelSuggestions("m0, m1", " ", many);
  ASSERT_EQ(shown.size(), 50U);
  EXPECT_EQ(shown.front().id, "m2");
  EXPECT_EQ(shown.back().id, "m51");
  // The completion ends with the separator, so the id counts as finished and the next one can
  // follow.
  EXPECT_EQ(suggestionCompletion(fetched[0]), "GPT-4o, ");
}

// Origins reuse WrapSize as an x and y pair.
struct WrapCase {
  const char* name;
  std::vector<WrapSize> children;
  double width;
  std::vector<WrapSize> origins;
  WrapSize size;
};

class WrapLayoutRulesTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapLayoutRulesTest, FillsRowsAndWrapsStrictly) {
  const auto& c = GetParam();
  const auto arranged = arrangeWrapped(c.children, c.width, 4);
  EXPECT_EQ(arranged.origins, c.origins);
  EXPECT_EQ(arranged.size, c.size);
}

// With a gap of 4, two children of width 40 end at 84; a third would end at 128, past 100, so it
// starts a row at y = 20 + 4. Ending at exactly 100 (48 + 4 + 48) does not wrap. A child wider
// than the limit is not shrunk, so the reported width may exceed the limit: 150, with height 3 *
// 20 + 2 * 4 = 68.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapLayoutRulesTest,
    ::testing::Values(WrapCase{"Empty", {}, 100, {}, {0, 0}},
                      WrapCase{"ThirdWraps", {{40, 20}, {40, 20}, {40, 20}}, 100, {{0, 0}, {44, 0}, {0, 24}}, {84, 44}},
                      WrapCase{"EndingExactlyAtTheEdgeStays", {{48, 10}, {48, 10}}, 100, {{0, 0}, {52, 0}}, {100, 10}},
                      WrapCase{"AWideChildGetsARowOfItsOwn",
                               {{40, 20}, {150, 20}, {40, 20}},
                               100,
                               {{0, 0}, {0, 24}, {0, 48}},
                               {150, 68}},
                      WrapCase{"NoWidthLimitIsOneRow",
                               {{40, 20}, {40, 30}},
                               std::numeric_limits<double>::infinity(),
                               {{0, 0}, {44, 0}},
                               {84, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddCheckCase {
  const char* name;
  const char* displayName;
  const char* url;
  bool canAdd;
};

class AddProviderCheckTest : public ::testing::TestWithParam<AddCheckCase> {};

TEST_P(AddProviderCheckTest, NeedsANameAndAnHttpURLWithAHost) {
  EXPECT_EQ(canAddProvider(GetParam().displayName, GetParam().url), GetParam().canAdd);
}

// Blanks and newlines around either value are ignored, but a name made of blanks counts as
// missing. "https:" has an accepted scheme and still fails for want of a host.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddProviderCheckTest,
    ::testing::Values(AddCheckCase{"Complete", "Mine", "https://api.example.com/v1", true},
                      AddCheckCase{"SpacesAroundAreFine", " Mine ", " \nhttp://localhost:8080/v1\n ", true},
                      AddCheckCase{"BlankName", "   ", "https://h/v1", false},
                      AddCheckCase{"NoScheme", "Mine", "api.example.com/v1", false},
                      AddCheckCase{"NoHost", "Mine", "https:", false},
                      AddCheckCase{"OtherScheme", "Mine", "ftp://h/v1", false},
                      AddCheckCase{"FileScheme", "Mine", "file:///etc/passwd", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct WarningCase {
  const char* name;
  const char* url;
  const char* key;
  bool warns;
};

class PlainHttpKeyWarningTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(PlainHttpKeyWarningTest, WarnsOnlyForAKeyOverPlainHttpToAnotherMachine) {
  // Only the presence of a warning is compared, so its wording can change freely.
  EXPECT_EQ(plainHttpKeyWarning(GetParam().url, GetParam().key).has_value(), GetParam().warns);
}

// Scheme case does not matter, a key of blanks counts as no key, and loopback hosts are exempt in
// name, IPv4 and bracketed IPv6 form.
INSTANTIATE_TEST_SUITE_P(Cases, PlainHttpKeyWarningTest,
                         ::testing::Values(WarningCase{"RemoteHttp", "http://llm.example.com/v1", "sk", true},
                                           WarningCase{"RemoteHttpUpperCase", "HTTP://LLM.example.com/v1", "sk", true},
                                           WarningCase{"NoKey", "http://llm.example.com/v1", "  ", false},
                                           WarningCase{"Https", "https://llm.example.com/v1", "sk", false},
                                           WarningCase{"Loopback", "http://127.0.0.1:11434/v1", "sk", false},
                                           WarningCase{"Localhost", "http://localhost:1234", "sk", false},
                                           WarningCase{"IPv6Loopback", "http://[::1]:1234", "sk", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddProviderSheetRulesTest, HostingFillsOnlyABlankURLAndTheDraftIsTrimmed) {
  EXPECT_EQ(baseURLAfterHostingChange(" \n", ProviderHosting::local), kLocalDefaultBaseURL);
  EXPECT_EQ(baseURLAfterHostingChange("  ", ProviderHosting::internet), "");
  // Text already in the field survives a change of hosting, even a local address under internet
  // hosting.
  EXPECT_EQ(baseURLAfterHostingChange("http://127.0.0.1:11434/v1", ProviderHosting::internet), "http://127.0.0.1:11434/v1");
  EXPECT_EQ(baseURLPlaceholder(ProviderHosting::local), kLocalDefaultBaseURL);
  EXPECT_EQ(hostingFromRawValue("local"), ProviderHosting::local);
  // Raw values are matched with exact case.
  EXPECT_EQ(hostingFromRawValue("Local"), std::nullopt);
  EXPECT_EQ(hostingTitle(ProviderHosting::internet), "Internet Hosted");
  // Trimming touches the ends only; the two spaces inside the name remain.
  EXPECT_EQ(submittedDraft(" My  Account \n", " https://h/v1 ", " sk "), (AddProviderDraft{"My  Account", "https://h/v1", "sk"}));
}

}  // namespace
}  // namespace quorvex
