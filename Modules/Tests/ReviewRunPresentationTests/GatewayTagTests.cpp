// The gateway tag beside a reviewer's maker name says how the model is reached ("direct",
// "openrouter"); a custom provider's tag, which would only repeat its name, is not shown.
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ReviewRunPresentation/RunBannerRules.h"
#include "ReviewRunPresentation/RunWidgetKit.h"

#include "PlatformFoundation/Time.h"
#include "UITestSupport/WidgetTest.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace gateway_tag_tests {

// Checks at two levels when a reviewer's gateway tag appears. The parameterised test turns a
// roster of one into slots and asks shownGatewayTag for the text, or for nothing; the widget test
// builds whole banners and gathers the text of the tags inside them. Both use this catalogue,
// which lists "scripted" and "or" but not "openai" or "mcp-sampling", so the cases cover listed
// and unlisted providers alike.
const std::vector<ProviderDescriptor> kCatalogue{ProviderDescriptor{ProviderID("scripted"), "Scripted"},
                                                 ProviderDescriptor{ProviderID("or"), "OpenRouter"}};

struct TagCase {
  const char* name;
  Reviewer reviewer;
  // Empty means that no tag may be shown, which is not the same as a tag with empty text.
  std::optional<std::string> tag;
};

class GatewayTagRule : public ::testing::TestWithParam<TagCase> {};

TEST_P(GatewayTagRule, IsShownOnlyWhereItSaysMoreThanTheName) {
  const TagCase& c = GetParam();
  const std::vector<Reviewer> roster{c.reviewer};
  EXPECT_EQ(shownGatewayTag(reviewerSlots(roster, kCatalogue).front()), c.tag);
}

// The "or" reviewer must show "openrouter", so the tag is not simply the provider id. "openai" is
// tagged although the catalogue lacks it, while "mcp-sampling", also absent, gets none.
INSTANTIATE_TEST_SUITE_P(
    Tags, GatewayTagRule,
    ::testing::Values(TagCase{"CustomProvider", Reviewer("scripted", "m1", VendorID::unknown()), std::nullopt},
                      TagCase{"Direct", Reviewer("openai", "gpt-5", VendorID("openai")), "direct"},
                      TagCase{"Router", Reviewer("or", "claude-sonnet-4.5", VendorID("anthropic")), "openrouter"},
                      TagCase{"ModelOfAnMCPClient", Reviewer("mcp-sampling", "client-model", VendorID::unknown()),
                              std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class GatewayTagBanner : public testing::WidgetTest {};

// Searches all descendants, not only direct children. The dynamic_cast tests the C++ type itself,
// so it does not depend on the tag class having its own meta-object.
std::vector<QString> shownTags(const QWidget& root) {
  std::vector<QString> tags;
  for (const QWidget* widget : root.findChildren<QWidget*>()) {
    if (const auto* tag = dynamic_cast<const GatewayTag*>(widget)) tags.push_back(tag->text());
  }
  return tags;
}

TEST_F(GatewayTagBanner, TheHeaderOfACustomProvidersReviewNamesItOnce) {
  const ReviewSummary summary(ReviewID::random(), "Body", "[Scripted] m1", 100, 20, std::nullopt, now());
  ReviewRunBanner custom(reviewRunBannerInputs({Reviewer("scripted", "m1", VendorID::unknown())}, kCatalogue,
                                               ReviewMode::sequential, summary, std::nullopt,
                                               {ReviewerOutcome::succeeded()}, {}, QStringLiteral("## Review"), [] {}));
  EXPECT_EQ(shownTags(custom), std::vector<QString>{});
  // Only the reviewer differs from the banner above, so the tag found here is owed to the
  // provider.
  ReviewRunBanner routed(reviewRunBannerInputs({Reviewer("or", "claude-sonnet-4.5", VendorID("anthropic"))}, kCatalogue,
                                               ReviewMode::sequential, summary, std::nullopt,
                                               {ReviewerOutcome::succeeded()}, {}, QStringLiteral("## Review"), [] {}));
  EXPECT_EQ(shownTags(routed), std::vector<QString>{QStringLiteral("openrouter")});
}

}  // namespace gateway_tag_tests
}  // namespace quorvex
