// Reviewer panel and vendor avatars: the vendor table (exact, case-kept match), the compiled-in pictures,
// an unreadable picture falling back to the symbol, the gateway rule and the slot values.
#include "ReviewPresentation/ReviewerSlot.h"

#include "DesignSystemComponents/Symbols.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/VendorCatalog.h"
#include "ReviewPresentation/VendorAvatarStyles.h"

#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace reviewer_slot_tests {

// An image without a value means that the vendor has no picture and gets the symbol. The two
// numbers are the tints for light and dark appearance.
struct VendorCase {
  std::string vendor;
  std::optional<std::string> image;
  std::uint32_t light;
  std::uint32_t dark;
  std::string makerName;
};

class VendorAvatarStylesTest : public ::testing::TestWithParam<VendorCase> {};

TEST_P(VendorAvatarStylesTest, FollowsTheVendorTable) {
  const VendorCase& c = GetParam();
  VendorID vendor(c.vendor);
  VendorAvatar avatar = VendorAvatarStyles::avatar(vendor);
  EXPECT_EQ(avatar.tint, DynamicColor::dynamic(c.light, c.dark));
  EXPECT_EQ(VendorAvatarStyles::makerName(vendor), c.makerName);
  EXPECT_EQ(VendorAvatarStyles::imageName(vendor), c.image);
  // The picture's path is built from the image name, so the name must match a file compiled into
  // the resources under that prefix.
  if (c.image) {
    EXPECT_EQ(avatar.glyph, QString::fromStdString(":/quorvex/vendors/" + *c.image + ".svg"));
  } else {
    EXPECT_EQ(avatar.glyph, symbolResourcePath("questionmark"));
  }
  // Equal paths don't prove that the resource exists. Loading it shows that the picture or the
  // symbol is there and can be read as SVG.
  EXPECT_TRUE(QSvgRenderer(avatar.glyph).isValid()) << avatar.glyph.toStdString();
}

// The last three rows reach the fallback in different ways: an unlisted id, a listed id in other
// letter case, and an empty one. Only xAI and the fallback have a separate dark tint. The empty id
// needs the name "Empty", because GoogleTest rejects an empty test name.
INSTANTIATE_TEST_SUITE_P(
    Vendors, VendorAvatarStylesTest,
    ::testing::Values(VendorCase{"openai", "vendor-openai", 0x10A37F, 0x10A37F, "OpenAI"},
                      VendorCase{"anthropic", "vendor-anthropic", 0xCC785C, 0xCC785C, "Anthropic"},
                      VendorCase{"xai", "vendor-xai", 0x1A1A1A, 0x48484A, "xAI"},
                      VendorCase{"qwen", "vendor-qwen", 0x615CED, 0x615CED, "Qwen"},
                      VendorCase{"google", "vendor-google", 0x4285F4, 0x4285F4, "Google"},
                      VendorCase{"mistral", "vendor-mistral", 0xFA520F, 0xFA520F, "Mistral"},
                      VendorCase{"meta", "vendor-meta", 0x0866FF, 0x0866FF, "Meta"},
                      VendorCase{"deepseek", "vendor-deepseek", 0x4D6BFE, 0x4D6BFE, "DeepSeek"},
                      VendorCase{"unknown", std::nullopt, 0x8E8E93, 0x98989D, "Unknown"},
                      VendorCase{"OpenAI", std::nullopt, 0x8E8E93, 0x98989D, "Unknown"},
                      VendorCase{"", std::nullopt, 0x8E8E93, 0x98989D, "Unknown"}),
    [](const auto& info) { return info.param.vendor.empty() ? std::string("Empty") : info.param.vendor; });

// Ties the styles to the catalogue: a vendor added there without an image name here yields no
// value, which never equals the expected "vendor-" name.
TEST(VendorAvatarStylesTest, CoversEveryVendorOfTheCatalogue) {
  for (const VendorID& vendor : VendorCatalog::all()) {
    EXPECT_EQ(VendorAvatarStyles::imageName(vendor), "vendor-" + vendor.rawValue);
  }
}

TEST(VendorAvatarStylesTest, AnUnreadablePictureIsLoggedAndFallsBackToTheSymbol) {
  // The log is shared by the whole process, so it is emptied first; otherwise an entry from an
  // earlier test could satisfy the search.
  LogStore::reset();
  const QString missing = QStringLiteral(":/quorvex/vendors/vendor-nobody.svg");
  EXPECT_EQ(VendorAvatarStyles::readableGlyph(missing), VendorAvatarStyles::fallbackGlyph());
  bool logged = false;
  // The time range is left open at both ends, so the entry is found whenever it was written. One
  // and the same entry must have the error level and name the picture.
  for (const LogEntry& entry : LogStore::read("", Timestamp::min(), Timestamp::max())) {
    logged = logged || (entry.level == LogLevel::error && entry.message.find("vendor-nobody") != std::string::npos);
  }
  EXPECT_TRUE(logged);
}

// Builds a catalogue entry from its id and display name, the two values that the gateway and
// naming rules are tested with.
ProviderDescriptor provider(std::string id, std::string displayName) {
  return ProviderDescriptor{ProviderID(std::move(id)), std::move(displayName)};
}

// The tag is the expected result for a provider serving a model of the given vendor.
struct GatewayCase {
  std::string name;
  std::string providerId;
  std::string vendor;
  std::string tag;
};

class GatewayTagTest : public ::testing::TestWithParam<GatewayCase> {};

TEST_P(GatewayTagTest, NamesTheProviderThatServesTheModel) {
  // Each entry serves a rule: the second "openrouter" shows that the first match wins, the capital
  // in "Azure" that ids are matched exactly, and "anthropic" that a direct provider isn't looked
  // up at all.
  const std::vector<ProviderDescriptor> catalogue{provider("openrouter", "Open Router"),
                                                  provider("openrouter", "Second"),
                                                  provider("Azure", "Azure OpenAI"), provider("anthropic", "Claude")};
  const GatewayCase& c = GetParam();
  EXPECT_EQ(gatewayTag(c.providerId, VendorID(c.vendor), catalogue), c.tag);
}

// The rules apply in this order. A provider id that equals the vendor, ignoring case, gives
// "direct". Otherwise an exact id match in the catalogue gives the display name in lower case, so
// "Azure" becomes "azure openai". With no match the id is returned as it stands, so "azure" stays
// "azure" and "LocalBox" keeps its capitals.
INSTANTIATE_TEST_SUITE_P(
    Rules, GatewayTagTest,
    ::testing::Values(GatewayCase{"SameIdIsDirect", "openai", "openai", "direct"},
                      GatewayCase{"SameIdIgnoringCaseIsDirect", "OpenAI", "openai", "direct"},
                      GatewayCase{"DirectWinsOverTheCatalogue", "anthropic", "anthropic", "direct"},
                      GatewayCase{"FirstCatalogueMatchLowerCased", "openrouter", "openai", "open router"},
                      GatewayCase{"CatalogueMatchKeepsCaseOfTheId", "azure", "openai", "azure"},
                      GatewayCase{"CatalogueMatchIsExact", "Azure", "openai", "azure openai"},
                      GatewayCase{"UnknownProviderKeepsItsCase", "LocalBox", "meta", "LocalBox"},
                      GatewayCase{"EmptyProviderAndVendorAreDirect", "", "", "direct"}),
    [](const auto& info) { return info.param.name; });

TEST(ReviewerSlotTest, NoReviewersGiveNoSlots) { EXPECT_TRUE(reviewerSlots({}, {}).empty()); }

TEST(ReviewerSlotTest, SlotsAreNumberedInListOrder) {
  // The first and third reviewers are the same on purpose: a panel may hold one model twice, and
  // each occurrence needs its own slot.
  const std::vector<Reviewer> reviewers{Reviewer("openrouter", "openai/gpt-5", VendorID("openai")),
                                        Reviewer("anthropic", "claude-opus", VendorID("anthropic")),
                                        Reviewer("openrouter", "openai/gpt-5", VendorID("openai"))};
  const std::vector<ProviderDescriptor> catalogue{provider("openrouter", "OpenRouter")};
  auto panel = reviewerSlots(reviewers, catalogue);
  // The assertion ends the test on a wrong size, so the indexing below can't run past the end.
  ASSERT_EQ(panel.size(), 3u);
  EXPECT_EQ(panel[0].ordinal, 1);
  EXPECT_EQ(panel[1].ordinal, 2);
  EXPECT_EQ(panel[2].ordinal, 3);
  EXPECT_EQ(panel[0].reviewer, reviewers[0]);
  EXPECT_EQ(panel[0].makerName, "OpenAI");
  // This is the display name "OpenRouter" in lower case. The second reviewer's provider is missing
  // from the catalogue but still gets "direct", since that rule comes first.
  EXPECT_EQ(panel[0].gatewayTag, "openrouter");
  EXPECT_EQ(panel[0].modelSlug, "openai/gpt-5");
  EXPECT_EQ(panel[0].tint, VendorAvatarStyles::avatar(VendorID("openai")).tint);
  EXPECT_EQ(panel[0].glyph, VendorAvatarStyles::avatar(VendorID("openai")).glyph);
  EXPECT_EQ(panel[1].gatewayTag, "direct");
  // The id joins the ordinal, the provider and the model slug. The slug may contain a slash
  // itself, so splitting the id at slashes wouldn't give the parts back.
  EXPECT_EQ(panel[0].id(), "1.openrouter/openai/gpt-5");
  EXPECT_EQ(panel[2].id(), "3.openrouter/openai/gpt-5");
  // The two slots hold the same reviewer and differ only through the ordinal, which keeps them
  // apart in a list.
  EXPECT_NE(panel[0], panel[2]);
}

// The two lookups treat letter case differently: the gateway rule ignores it and finds the
// provider equal to the vendor, while the vendor table wants an exact match and falls back.
TEST(ReviewerSlotTest, ACapitalisedVendorIsDirectButUnknownInTheTable) {
  const std::vector<Reviewer> reviewers{Reviewer("openai", "gpt-5", VendorID("OpenAI"))};
  auto panel = reviewerSlots(reviewers, {});
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(panel[0].gatewayTag, "direct");
  EXPECT_EQ(panel[0].makerName, "Unknown");
  EXPECT_EQ(panel[0].glyph, symbolResourcePath("questionmark"));
  EXPECT_EQ(panel[0].tint, DynamicColor::dynamic(0x8E8E93, 0x98989D));
}

// A reviewer of no known vendor goes by its own name where one is known: never "Unknown" and "?" for
// an external agent or a provider the user configured.
struct IdentityCase {
  const char* name;
  Reviewer reviewer;
  std::string makerName;
  const char* symbol;
};

class ReviewerIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ReviewerIdentityTest, NamesTheAgentOrTheProvider) {
  const std::vector<ProviderDescriptor> catalogue{provider("openai-compatible.a", "Scripted")};
  // Agents are found by provider and agent id together, here "acp" and "scripted".
  const std::vector<AgentName> agents{{ReviewerID("acp", "scripted"), "Scripted agent"}};
  const auto& c = GetParam();
  auto panel = reviewerSlots(std::vector{c.reviewer}, catalogue, agents);
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(panel[0].makerName, c.makerName);
  EXPECT_EQ(panel[0].glyph, symbolResourcePath(c.symbol));
  // The identity is also asked for directly, so the slot and this function can't drift apart in
  // the name they give.
  const auto identity = reviewerIdentity(c.reviewer, c.reviewer.vendor, catalogue, agents);
  EXPECT_EQ(identity.makerName, c.makerName);
}

// A known agent shows its display name and an unlisted one its id, both with the terminal symbol.
// A provider in the catalogue lends its display name, with the cube. The sampling provider is
// named "MCP client" although the catalogue doesn't list it. Only when none of this applies do
// "Unknown" and the question mark remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewerIdentityTest,
    ::testing::Values(
        IdentityCase{"KnownAgent", Reviewer("acp", "scripted", VendorID::unknown()), "Scripted agent", "terminal"},
        IdentityCase{"AgentKnownOnlyById", Reviewer("acp", "other-agent", VendorID::unknown()), "other-agent",
                     "terminal"},
        IdentityCase{"CustomProvider", Reviewer("openai-compatible.a", "m1", VendorID::unknown()), "Scripted",
                     "cube.fill"},
        IdentityCase{"NobodyKnowsIt", Reviewer("elsewhere", "m1", VendorID::unknown()), "Unknown", "questionmark"},
        IdentityCase{"ModelOfAnMCPClient", Reviewer("mcp-sampling", "client-model", VendorID::unknown()), "MCP client",
                     "cube.fill"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tint and glyph are left out of the comparison, so two slots that differ only in looks count as
// equal.
TEST(ReviewerSlotTest, EqualityIgnoresTintAndGlyph) {
  const std::vector<Reviewer> reviewers{Reviewer("openai", "gpt-5", VendorID("openai"))};
  ReviewerSlot a = reviewerSlots(reviewers, {})[0];
  ReviewerSlot b = a;
  b.tint = DynamicColor::dynamic(0x000000, 0x000000);
  b.glyph = QStringLiteral(":/elsewhere.svg");
  EXPECT_EQ(a, b);
  b.gatewayTag = "other";
  EXPECT_NE(a, b);
  // Starts again from the untouched slot, because the changed tag already makes b unequal. Only
  // the reviewer's vendor changes here and the maker name stays, so the difference must come from
  // comparing the reviewer.
  ReviewerSlot c = a;
  c.reviewer.vendor = VendorID("xai");
  EXPECT_NE(a, c);
}

}  // namespace
}  // namespace quorvex
