// Reviewer names: composing and splitting ids, the external-agent test, equality, and the JSON
// forms that the stored reviewer selection relies on.
#include "CoreDomain/Reviewer.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace quorvex {
namespace reviewer_tests {

// Takes raw reviewer ids apart into provider, model and the external-agent flag, and joins them
// again from their parts. Joining is tested separately from splitting because it cannot always be
// undone. Equality is checked on two levels: ids compare by their text, reviewers also by vendor.
// The JSON tests then fix the two shapes in use, a bare string for an id or vendor and an object
// for a whole reviewer.
struct SplitCase {
  const char* name;
  std::string id;
  std::string provider;
  std::string model;
  bool isACP;
};

class ReviewerIDSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ReviewerIDSplitTest, Splits) {
  const ReviewerID id(GetParam().id);
  EXPECT_EQ(id.providerId(), GetParam().provider);
  EXPECT_EQ(id.model(), GetParam().model);
  EXPECT_EQ(id.isACP(), GetParam().isACP);
}

// The first slash separates, so "acp/claude/1.2" gives "acp" and "claude/1.2". Without a slash the
// whole text is the model and the provider is empty, which is why "acp" alone is no agent. The
// literals with "\x81" are broken in two because the "b" after it would otherwise be read as a
// further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewerIDSplitTest,
    ::testing::Values(SplitCase{"ProviderAndModel", "openai/m1", "openai", "m1", false},
                      SplitCase{"AgentWithVersion", "acp/claude/1.2", "acp", "claude/1.2", true},
                      SplitCase{"NoSlash", "gpt-4o", "", "gpt-4o", false},
                      SplitCase{"AcpAlone", "acp", "", "acp", false},
                      SplitCase{"AcpCapitals", "ACP/codex", "ACP", "codex", false},
                      SplitCase{"LeadingSlash", "/model", "", "model", false},
                      SplitCase{"Empty", "", "", "", false},
                      // A slash carrying a combining mark is one character, not a separator.
                      SplitCase{"SlashWithCombiningMark", "a/\xCC\x81" "b/c", "a/\xCC\x81" "b", "c", false},
                      SplitCase{"NonAsciiModel", "acp/\xC3\xA9t\xC3\xA9", "acp", "\xC3\xA9t\xC3\xA9", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewerTest, IdJoinsProviderAndModel) {
  const Reviewer reviewer("openai", "m1", VendorID("openai"));
  EXPECT_EQ(reviewer.id(), ReviewerID("openai/m1"));
  EXPECT_EQ(ReviewerID("openai", "m1").rawValue, "openai/m1");
  // Pins the text of `acpProviderId`, the same prefix that the split table expects for agents.
  EXPECT_EQ(ReviewerID(ReviewerID::acpProviderId, "gemini").rawValue, "acp/gemini");

  // A provider holding "/" does not split back into itself.
  const Reviewer nested("a/b", "c", VendorID::unknown());
  EXPECT_EQ(nested.id().rawValue, "a/b/c");
  EXPECT_EQ(nested.id().providerId(), "a");
  EXPECT_EQ(nested.id().model(), "b/c");
}

TEST(ReviewerTest, VendorTakesPartInEqualityButNotInId) {
  const Reviewer a("openai", "m1", VendorID("openai"));
  const Reviewer b("openai", "m1", VendorID::unknown());
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
  // The third reviewer equals `a` and merges with it; `b` shares the id but not the vendor, so two
  // entries remain.
  std::unordered_set<Reviewer> set{a, b, Reviewer("openai", "m1", VendorID("openai"))};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(VendorID::unknown().rawValue, "unknown");
}

TEST(ReviewerTest, IdsCompareByCanonicalEquivalence) {
  // The same accented letter, once as a single code point and once as "e" with a combining accent.
  // The bytes differ, so a hash taken over them directly would break the rule that equal keys hash
  // alike.
  const ReviewerID composed("acp/caf\xC3\xA9");
  const ReviewerID decomposed("acp/cafe\xCC\x81");
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<ReviewerID>{}(composed), std::hash<ReviewerID>{}(decomposed));
}

TEST(ReviewerJsonTest, ReviewerEncodesItsThreeKeysInOrder) {
  const Reviewer reviewer("openai", "gpt-5", VendorID("openai"));
  // The whole text is compared, so the order of the keys counts when encoding. Decoding takes them
  // in any order and skips the unknown "x".
  EXPECT_EQ(encodeJsonText(reviewer), R"({"providerId":"openai","model":"gpt-5","vendor":"openai"})");
  EXPECT_EQ(decodeJsonText<Reviewer>(R"({"model":"gpt-5","vendor":"openai","providerId":"openai","x":[1]})"),
            reviewer);
}

TEST(ReviewerJsonTest, MissingOrMistypedMembersFail) {
  try {
    (void)decodeJsonText<Reviewer>(R"({"providerId":"openai","model":"gpt-5"})");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::keyNotFound);
    EXPECT_EQ(e.path(), "vendor");
  }
  try {
    (void)decodeJsonText<Reviewer>(R"({"providerId":"openai","model":5,"vendor":"openai"})");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::typeMismatch);
  }
  // A vendor wrapped in an object is refused; only the bare string is accepted.
  EXPECT_THROW((void)decodeJsonText<Reviewer>(R"({"providerId":"openai","model":"m","vendor":{"rawValue":"x"}})"),
               JsonError);
}

TEST(ReviewerJsonTest, IdsAreBareStrings) {
  EXPECT_EQ(encodeJsonText(ReviewerID("acp/codex")), R"("acp/codex")");
  EXPECT_EQ(encodeJsonText(VendorID("anthropic")), R"("anthropic")");
  // Decoding an id does not ask for a slash or a known provider.
  EXPECT_EQ(decodeJsonText<ReviewerID>(R"("anything at all")"), ReviewerID("anything at all"));
  EXPECT_THROW((void)decodeJsonText<ReviewerID>(R"({"rawValue":"a/b"})"), JsonError);
}

TEST(ReviewerJsonTest, ReasoningEffortIsExact) {
  EXPECT_EQ(decodeJsonText<ReasoningEffort>(R"("medium")"), ReasoningEffort::medium);
  // "Medium" has the right JSON type but names no value, hence corrupted data and not a type
  // mismatch.
  try {
    (void)decodeJsonText<ReasoningEffort>(R"("Medium")");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::dataCorrupted);
  }
  // Depends on the order of the list: index 2 must stay "high".
  EXPECT_EQ(encodeJsonText(allReasoningEfforts[2]), R"("high")");
}

}  // namespace
}  // namespace quorvex
