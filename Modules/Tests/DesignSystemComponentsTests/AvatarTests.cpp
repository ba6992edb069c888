// Author avatar, brand avatar, avatar stack and icon badge as drawn, light and dark.
#include "ComponentPictures.h"
#include "DesignSystemComponents/AuthorAvatar.h"
#include "DesignSystemComponents/AvatarStack.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/IconBadge.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/AvatarSwatch.h"
#include "DesignSystemTokens/Palette.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <cmath>

namespace quorvex {
namespace avatar_tests {

using testing::drawn;
using testing::near;

// Paints avatars and badges into an image with `drawn` and compares chosen pixels with palette or
// tint colours through `near`. The sampled positions are worked out from the diameters, so a
// change to a size, the overlap or the glyph's share of the disc means new positions here as well.
// The stack tests also check offsets and size hints as plain numbers. The picture tests put
// widgets on a `ScreenshotStage`, pass it to `saveScreenshots` and assert nothing themselves.
class AvatarTest : public testing::WidgetTest {};

TEST_F(AvatarTest, AuthorAvatarIsASwatchDiscOfItsDiameter) {
  AuthorAvatar avatar("Ada Lovelace", QStringLiteral("ada@example.com"), 28);
  EXPECT_EQ(avatar.size(), QSize(28, 28));
  const QImage image = drawn(avatar);
  const AvatarSwatch& swatch = AvatarSwatch::forIdentity("ada@example.com");
  // Column 14 is the middle of the 28-pixel disc and row 3 is near its top, above the initials, so
  // the pixel shows bare background.
  EXPECT_TRUE(near(image.pixelColor(14, 3), toQColor(swatch.background, Appearance::light)));
  // The corner pixel's centre is 13.5 × √2 ≈ 19.1 from the disc's centre, beyond its radius of 14.
  EXPECT_FALSE(near(image.pixelColor(0, 0), toQColor(swatch.background, Appearance::light)))
      << "the corner is outside the disc";
}

TEST_F(AvatarTest, AuthorWithoutIdentityUsesTheName) {
  // With no identity given the name stands in for it, so two such authors of the same name share
  // one identity.
  AuthorAvatar withName("Ada Lovelace", std::nullopt, 28);
  EXPECT_EQ(withName.identity(), QStringLiteral("Ada Lovelace"));
}

TEST_F(AvatarTest, AuthorAvatarPictures) {
  testing::ScreenshotStage stage({{new AuthorAvatar("Ada Lovelace", QStringLiteral("ada@example.com"), 28),
                                   new AuthorAvatar("grace.hopper", QStringLiteral("grace@example.com"), 28),
                                   new AuthorAvatar("linus", QStringLiteral("linus@example.com"), 28),
                                   new AuthorAvatar("", std::nullopt, 28),
                                   new AuthorAvatar(QString::fromUtf8("\u00dfa beta"), std::nullopt, 28),
                                   new AuthorAvatar("Margaret Hamilton", QStringLiteral("mh@example.com"), 40),
                                   new AuthorAvatar("Ken Thompson", QStringLiteral("ken@example.com"), 20)}});
  testing::saveScreenshots(stage, "AuthorAvatar", "initials");
}

TEST_F(AvatarTest, BrandAvatarWithoutGlyphShowsAWhiteDot) {
  const DynamicColor tint = DynamicColor::dynamic(0x10A37F, 0x10A37F);
  BrandAvatar avatar(tint, std::nullopt, BrandAvatar::Size::m());
  EXPECT_EQ(avatar.size(), QSize(24, 24));
  const QImage image = drawn(avatar);
  // Row 3 is about 8.5 above the centre, inside the disc but clear of the dot, whose radius at
  // this size is 5.28 / 2 = 2.64.
  EXPECT_TRUE(near(image.pixelColor(12, 3), QColor(0x10A37F)));
  // White at 80 % over the tint.
  const QColor centre = image.pixelColor(12, 12);
  // Each channel moves eight tenths of the way to 255 in integer arithmetic: 16 + 191 = 207, 163 +
  // 73 = 236, 127 + 102 = 229.
  EXPECT_TRUE(near(centre, QColor(0x10 + (255 - 0x10) * 8 / 10, 0xA3 + (255 - 0xA3) * 8 / 10, 0x7F + (255 - 0x7F) * 8 / 10), 6))
      << centre.name().toStdString();
}

TEST_F(AvatarTest, BrandAvatarGlyphFitsItsSquareInWhite) {
  const QColor tint(0x2447B5);
  BrandAvatar avatar(DynamicColor::dynamic(0x2447B5, 0x2447B5), symbolResourcePath("plus"), BrandAvatar::Size::custom(40));
  const QImage image = drawn(avatar);
  int white = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Skips plain tint and whatever is more than 19 from the centre, that is the antialiased rim
      // of the radius-20 disc and the corners outside it. Adding 0.5 measures from pixel centres.
      // What remains must be glyph ink.
      if (near(pixel, tint, 8) || std::hypot(x + 0.5 - 20, y + 0.5 - 20) > 19) {
        continue;
      }
      // The 22-pixel glyph square spans 9 to 31.
      EXPECT_TRUE(x >= 9 && x < 31 && y >= 9 && y < 31) << "glyph ink at " << x << "," << y;
      // The tint's lightness is about 108, so a pixel counts as white only above roughly 208,
      // which leaves out half-blended glyph edges.
      white += pixel.lightness() > tint.lightness() + 100 ? 1 : 0;
    }
  }
  // A glyph that failed to draw would pass the loop, which would find no ink to reject; this count
  // catches it.
  EXPECT_GT(white, 20);
}

TEST_F(AvatarTest, BrandAvatarPictures) {
  const DynamicColor green = DynamicColor::dynamic(0x10A37F, 0x1BB48F);
  const DynamicColor coral = DynamicColor::dynamic(0xD97757, 0xE08A6D);
  const QString glyph = symbolResourcePath("sparkles");
  testing::ScreenshotStage stage({{new BrandAvatar(green, std::nullopt, BrandAvatar::Size::s()),
                                   new BrandAvatar(green, std::nullopt, BrandAvatar::Size::m()),
                                   new BrandAvatar(green, std::nullopt, BrandAvatar::Size::l()),
                                   new BrandAvatar(green, std::nullopt, BrandAvatar::Size::xl()),
                                   new BrandAvatar(green, std::nullopt, BrandAvatar::Size::custom(40))},
                                  {new BrandAvatar(coral, glyph, BrandAvatar::Size::s()),
                                   new BrandAvatar(coral, glyph, BrandAvatar::Size::m()),
                                   new BrandAvatar(coral, glyph, BrandAvatar::Size::l()),
                                   new BrandAvatar(coral, glyph, BrandAvatar::Size::xl()),
                                   new BrandAvatar(coral, glyph, BrandAvatar::Size::custom(40))}});
  testing::saveScreenshots(stage, "BrandAvatar", "sizes");
}

TEST_F(AvatarTest, AvatarStackOverlapsByAThirdWithCanvasRings) {
  AvatarStack stack(24);
  const DynamicColor tints[] = {DynamicColor::dynamic(0x10A37F, 0x10A37F), DynamicColor::dynamic(0xD97757, 0xD97757),
                                DynamicColor::dynamic(0x4285F4, 0x4285F4)};
  for (const DynamicColor& tint : tints) {
    stack.addAvatar(new BrandAvatar(tint, std::nullopt, BrandAvatar::Size::m()));
  }
  // The overlap is 0.35 × 24 = 8.4, so the avatars start at 0, 15.6 and 31.2.
  EXPECT_NEAR(stack.avatarOffset(1), 15.6, 1e-9);
  EXPECT_EQ(stack.sizeHint(), QSize(56, 24));  // 2 × 15.6 + 24 = 55.2
  // Nothing has shown the stack or laid it out, so it gets its hinted size by hand before it is
  // painted.
  stack.resize(stack.sizeHint());
  const QImage image = drawn(stack);
  // Column 16 is just inside the second avatar's left edge at 15.6, where the first (0 to 24)
  // would show without a ring. Column 20 is past the ring and clear of the dot around 27.6. Column
  // 36 lies in both the second avatar (15.6 to 39.6) and the third (from 31.2), so it tells which
  // is on top.
  const QColor canvas = toQColor(Palette::standard().canvas, Appearance::light);
  // The second avatar's ring at its left edge, over the first avatar.
  EXPECT_TRUE(near(image.pixelColor(16, 12), canvas, 12)) << image.pixelColor(16, 12).name().toStdString();
  // Inside the ring: the second avatar's own tint.
  EXPECT_TRUE(near(image.pixelColor(20, 12), QColor(0xD97757), 6));
  // The last avatar is drawn over the one before.
  EXPECT_TRUE(near(image.pixelColor(36, 12), QColor(0x4285F4), 6));
}

TEST_F(AvatarTest, AvatarStackSpacesAvatarsByTheirOwnWidths) {
  // The overlap is 35 % of the stack's diameter whatever the avatars' sizes: a 32-point avatar in a stack of
  // 24 pushes the next one 32 − 8.4 points on.
  AvatarStack stack(24);
  const DynamicColor tint = DynamicColor::dynamic(0x10A37F, 0x10A37F);
  // Diameters 32, 18 and 24, in that order: the second starts at 32 − 8.4 = 23.6 and the third 18
  // − 8.4 = 9.6 further on. The hinted height is that of the tallest, 32, not the stack's 24.
  stack.addAvatar(new BrandAvatar(tint, std::nullopt, BrandAvatar::Size::xl()));
  stack.addAvatar(new BrandAvatar(tint, std::nullopt, BrandAvatar::Size::s()));
  stack.addAvatar(new BrandAvatar(tint, std::nullopt, BrandAvatar::Size::m()));
  EXPECT_NEAR(stack.avatarOffset(1), 23.6, 1e-9);
  EXPECT_NEAR(stack.avatarOffset(2), 23.6 + 9.6, 1e-9);
  EXPECT_EQ(stack.sizeHint(), QSize(58, 32));  // 33.2 + 24 = 57.2
}

TEST_F(AvatarTest, AvatarStackPictures) {
  auto* stack24 = new AvatarStack(24);
  auto* stack22 = new AvatarStack(22);
  const QString glyph = symbolResourcePath("sparkles");
  const DynamicColor tints[] = {DynamicColor::dynamic(0x10A37F, 0x1BB48F), DynamicColor::dynamic(0xD97757, 0xE08A6D),
                                DynamicColor::dynamic(0x4285F4, 0x5A95F5), DynamicColor::dynamic(0x7C3AED, 0x8B5CF6)};
  for (const DynamicColor& tint : tints) {
    stack24->addAvatar(new BrandAvatar(tint, glyph, BrandAvatar::Size::m()));
    stack22->addAvatar(new BrandAvatar(tint, std::nullopt, BrandAvatar::Size::custom(22)));
  }
  testing::ScreenshotStage stage({stack24, stack22});
  testing::saveScreenshots(stage, "AvatarStack", "reviewers");
}

TEST_F(AvatarTest, IconBadgeIsAnOutlinedSurfaceSquareWithTheSymbol) {
  IconBadge badge("sparkles", 56, 14);
  EXPECT_EQ(badge.size(), QSize(56, 56));
  const QImage image = drawn(badge);
  const Palette& palette = Palette::standard();
  // Column 28 is the middle of the badge: row 6 falls between outline and symbol, row 0 on the
  // outline. The outline's tolerance is wider because a thin antialiased line blends with its
  // surroundings.
  EXPECT_TRUE(near(image.pixelColor(28, 6), toQColor(palette.surface, Appearance::light)));
  EXPECT_TRUE(near(image.pixelColor(28, 0), toQColor(palette.border, Appearance::light), 40));
  int inked = 0;
  for (int y = 16; y < 40; ++y) {
    for (int x = 16; x < 40; ++x) {
      inked += near(image.pixelColor(x, y), toQColor(palette.textPrimary, Appearance::light), 40) ? 1 : 0;
    }
  }
  EXPECT_GT(inked, 10) << "the symbol is drawn in textPrimary at the centre";
  testing::ScreenshotStage stage({{new IconBadge("sparkles", 56, 14), new IconBadge("doc.text.magnifyingglass", 56, 14),
                                   new IconBadge("exclamationmark.triangle", 40, 8)}});
  testing::saveScreenshots(stage, "IconBadge", "symbols");
}

TEST_F(AvatarTest, ASmallIconBadgeKeepsItsSymbolInsideTheOutline) {
  const Palette& palette = Palette::standard();
  for (const char* symbol : {"sparkles", "doc.text", "exclamationmark.triangle"}) {
    IconBadge badge(symbol, 24, 6);
    const QImage image = drawn(badge);
    int inkedEdge = 0;
    int inkedInside = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // A band two pixels wide: in a 24-pixel image, rows and columns 0, 1, 22 and 23.
        const bool edge = x < 2 || y < 2 || x >= image.width() - 2 || y >= image.height() - 2;
        // The tolerance of 60 takes in antialiased strokes. The outline's colour must differ from
        // textPrimary by more than that in some channel, or the outline would count as ink.
        const bool ink = near(image.pixelColor(x, y), toQColor(palette.textPrimary, Appearance::light), 60);
        (edge ? inkedEdge : inkedInside) += ink ? 1 : 0;
      }
    }
    EXPECT_EQ(inkedEdge, 0) << symbol << ": the symbol reaches the badge's edge";
    // A blank badge would satisfy the edge check, so some ink is required inside.
    EXPECT_GT(inkedInside, 10) << symbol;
  }
  testing::ScreenshotStage stage({{new IconBadge("sparkles", 24, 6), new IconBadge("doc.text", 24, 6),
                                   new IconBadge("exclamationmark.triangle", 24, 6)}});
  testing::saveScreenshots(stage, "IconBadge", "small");
}

}  // namespace
}  // namespace quorvex
