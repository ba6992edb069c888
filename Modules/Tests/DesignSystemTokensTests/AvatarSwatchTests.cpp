// Avatar swatches: the table, the hex text, and the stable pick of an identity.
#include "DesignSystemTokens/AvatarSwatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvex {
namespace avatar_swatch_tests {

// Pins how an identity string leads to one of twelve swatches, and what each swatch holds. An
// identity is normalised, hashed and reduced to an index, and forIdentity() hands out the table
// entry at that index. The numbers are fixed by hand because a change to the hash, the normalising
// or the table order would give existing identities another colour.
struct IdentityCase {
  const char* name;
  std::string identity;
  std::optional<std::uint32_t> hash;  // of the identity as given, when the case pins it
  std::size_t index;
};

class AvatarSwatchIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(AvatarSwatchIdentityTest, PicksTheSwatch) {
  const auto& c = GetParam();
  if (c.hash) {
    EXPECT_EQ(AvatarSwatch::identityHash(c.identity), *c.hash);
  }
  EXPECT_EQ(AvatarSwatch::indexForIdentity(c.identity), c.index);
  // Comparing addresses proves that the result refers into the shared table and is not an equal
  // copy.
  EXPECT_EQ(&AvatarSwatch::forIdentity(c.identity), &AvatarSwatch::all()[c.index]);
}

// The pinned values are those of 32-bit FNV-1a, whose start value is what the empty string gives.
// The index is the hash modulo 12: 0xE40C292C for "a" leaves 4. Outer white space and case do not
// count, accented letters included, but a space inside does.
INSTANTIATE_TEST_SUITE_P(
    Identities, AvatarSwatchIdentityTest,
    ::testing::Values(IdentityCase{"Empty", "", 0x811C9DC5u, 1}, IdentityCase{"WhiteSpaceOnly", " \t\n ", std::nullopt, 1},
                      IdentityCase{"Abc", "abc", 0x1A47E90Bu, 11},
                      IdentityCase{"AbcUpperCaseWithSpacesAndLineBreak", "  ABC\n", std::nullopt, 11},
                      IdentityCase{"A", "a", 0xE40C292Cu, 4},
                      IdentityCase{"UpperEAcute", "\xC3\x89", std::nullopt, 9},
                      IdentityCase{"LowerEAcute", "\xC3\xA9", std::nullopt, 9},
                      IdentityCase{"InnerSpaceCounts", "a b", std::nullopt, 10},
                      IdentityCase{"WithoutSpace", "ab", std::nullopt, 6}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

TEST(AvatarSwatchTest, TableInOrderWithHexAndWhiteInk) {
  const std::uint32_t expected[] = {0x2447B5, 0xC8312B, 0x1F8A5C, 0xC98A1F, 0x6B3A82, 0x1F8390,
                                    0xC9572E, 0xB83F6A, 0x466B8C, 0x6F7F31, 0x3A2E78, 0xD86A52};
  const auto& all = AvatarSwatch::all();
  // Must stop the test on a mismatch, because the loop reads expected[] with the table's index.
  ASSERT_EQ(all.size(), 12u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i], AvatarSwatch(expected[i]));
    EXPECT_EQ(all[i].background.resolve(Appearance::light), SRGBColor(expected[i]));
    EXPECT_EQ(all[i].background.resolve(Appearance::dark), SRGBColor(expected[i]));
    EXPECT_EQ(all[i].ink.resolve(Appearance::dark), SRGBColor(0xFFFFFF));
    EXPECT_EQ(all[i].ink.resolve(Appearance::light), SRGBColor(0xFFFFFF));
    ASSERT_TRUE(all[i].backgroundHex.has_value());
  }
  EXPECT_EQ(all[0].backgroundHex, "2447B5");
}

TEST(AvatarSwatchTest, HexKeepsTheLow24BitsZeroPadded) {
  // Small values are padded to six digits and a high byte is dropped, so 0xFF2447B5 gives the same
  // text as 0x2447B5.
  EXPECT_EQ(AvatarSwatch(0x0000AB).backgroundHex, "0000AB");
  EXPECT_EQ(AvatarSwatch(0xFF2447B5).backgroundHex, "2447B5");
}

TEST(AvatarSwatchTest, EqualityCoversTheHexText) {
  const AvatarSwatch made(0x2447B5);
  // Same two colours, but no hex text: that alone makes the swatches unequal, while two swatches
  // that both lack it are equal.
  AvatarSwatch withoutHex(made.background, made.ink, std::nullopt);
  EXPECT_NE(made, withoutHex);
  EXPECT_EQ(withoutHex, AvatarSwatch(made.background, made.ink, std::nullopt));
}

}  // namespace
}  // namespace quorvex
