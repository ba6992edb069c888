/*
 * Pins down a UUID value type: how it is parsed, printed, compared, ordered, hashed and generated.
 * One fixed array of sixteen bytes serves as the known value, so text and bytes can be checked
 * against each other in both directions. Texts that must be refused run as a parameterized suite,
 * which reports each under its own name.
 */
#include "PlatformFoundation/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

namespace quorvex {
namespace uuid_tests {

constexpr std::array<std::uint8_t, 16> kBytes{0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A,
                                              0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E, 0x6E, 0x5F};

TEST(UuidTest, ParsesEitherCaseAndPrintsUpperCase) {
  for (const char* text : {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                           "e621E1f8-C36c-495a-93Fc-0c247A3E6e5F"}) {
    auto u = Uuid::parse(text);
    ASSERT_TRUE(u.has_value()) << text;
    EXPECT_EQ(u->bytes(), kBytes) << text;
    EXPECT_EQ(u->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  }
}

TEST(UuidTest, NilIsAllZero) {
  Uuid nil;
  EXPECT_TRUE(nil.isNil());
  EXPECT_EQ(nil.string(), "00000000-0000-0000-0000-000000000000");
  // An empty optional never equals a value, so this also shows that the parse succeeded.
  EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000"), nil);
  EXPECT_FALSE(Uuid(kBytes).isNil());
}

struct BadCase {
  const char* name;
  const char* text;
};

class UuidBadFormTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(UuidBadFormTest, IsRejected) { EXPECT_FALSE(Uuid::parse(GetParam().text).has_value()); }

// The moved and the replaced hyphen, the non-hex digit, the leading space and the plus sign all
// keep the full 36 characters, so a length check alone cannot refuse them. A lenient number reader
// would also accept the space and the sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, UuidBadFormTest,
    ::testing::Values(BadCase{"empty", ""}, BadCase{"tooShort", "E621E1F8-C36C-495A-93FC-0C247A3E6E5"},
                    BadCase{"tooLong", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"},
                    BadCase{"noHyphens", "E621E1F8C36C495A93FC0C247A3E6E5F"},
                    BadCase{"hyphenMoved", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"},
                    BadCase{"hyphenReplaced", "E621E1F8_C36C-495A-93FC-0C247A3E6E5F"},
                    BadCase{"notHex", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G"},
                    BadCase{"braces", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"},
                    BadCase{"spaces", " E621E1F8-C36C-495A-93FC-0C247A3E6E5"},
                    BadCase{"urn", "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A"},
                    BadCase{"signs", "+621E1F8-C36C-495A-93FC-0C247A3E6E5F"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(UuidTest, RandomIsVersion4AndDistinct) {
  std::set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    Uuid u = Uuid::random();
    // The high half of byte 6 is the version, 4. The top two bits of byte 8 are the variant,
    // binary 10, which reads as 2 after the shift.
    EXPECT_EQ(u.bytes()[6] >> 4, 4);
    EXPECT_EQ(u.bytes()[8] >> 6, 2);
    std::string text = u.string();
    // Eight digits, a hyphen, four digits and a hyphen come first, so index 14 is the high digit
    // of byte 6.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(Uuid::parse(text), u);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, HashesAndOrders) {
  Uuid a(kBytes);
  Uuid b = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(std::hash<Uuid>{}(a), std::hash<Uuid>{}(b));
  // a and b are equal and collapse into one entry, which leaves that value, nil and the random
  // one.
  std::unordered_set<Uuid> set{a, b, Uuid(), Uuid::random()};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_LT(Uuid(), a);
  // Identifiers differing in one late byte still hash apart.
  auto c = kBytes;
  c[15] ^= 1;
  EXPECT_NE(std::hash<Uuid>{}(a), std::hash<Uuid>{}(Uuid(c)));
}

}  // namespace
}  // namespace quorvex
