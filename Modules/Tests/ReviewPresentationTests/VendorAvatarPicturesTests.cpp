// The vendor avatars and mode tags as screens draw them: every vendor's picture on its tint, the
// fallback, and the two mode tags with and without a tone.
#include "ReviewPresentation/ReviewModeTag.h"
#include "ReviewPresentation/ReviewLabels.h"
#include "ReviewPresentation/VendorAvatarStyles.h"

#include "DesignSystemComponents/BrandAvatar.h"
#include "ProviderKit/VendorCatalog.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QHBoxLayout>

#include <gtest/gtest.h>

namespace quorvex {
namespace vendor_avatar_pictures_tests {

class VendorAvatarPicturesTest : public testing::WidgetTest {};

TEST_F(VendorAvatarPicturesTest, EveryVendorAndTheFallback) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  std::vector<VendorID> vendors = VendorCatalog::all();
  vendors.push_back(VendorID::unknown());
  for (const VendorID& vendor : vendors) {
    VendorAvatar avatar = VendorAvatarStyles::avatar(vendor);
    layout->addWidget(new BrandAvatar(avatar.tint, avatar.glyph, BrandAvatar::Size::xl()));
  }
  testing::ScreenshotStage stage({row});
  stage.show();
  testing::saveScreenshots(stage, "VendorAvatars", "all");
}

TEST_F(VendorAvatarPicturesTest, ModeTagsShowTheModesLabelAndTone) {
  IconTag* sequential = modeTag(ReviewMode::sequential, std::nullopt);
  IconTag* parallel = modeTag(ReviewMode::parallel, ChipTone::indigo());
  EXPECT_EQ(sequential->shownLabel(), "SEQUENTIAL");
  EXPECT_EQ(parallel->shownLabel(), "PARALLEL");
  testing::ScreenshotStage stage({{sequential, parallel}});
  stage.show();
  testing::saveScreenshots(stage, "ReviewModeTag", "both");
}

}  // namespace
}  // namespace quorvex
