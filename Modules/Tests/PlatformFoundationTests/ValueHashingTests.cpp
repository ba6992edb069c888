/*
 * Checks that equality and hashing of text values follow Unicode canonical equivalence instead of
 * raw bytes, and that the two agree for plain, optional and list shapes. The hasher is used as a
 * chain: values are added one after another and finish() yields the result, so each check builds a
 * fresh one. The rest covers what must change a hash: absence, order, list boundaries and clock
 * ticks.
 */
#include "PlatformFoundation/ValueHashing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace value_hashing_tests {

// The two spellings differ in length, 5 bytes against 6, so comparing bytes would call them
// different.
const std::string composed = "caf\xC3\xA9";     // "café" with U+00E9
const std::string decomposed = "cafe\xCC\x81";  // "cafe" + U+0301

TEST(ValueHashingTest, CanonicallyEquivalentTextIsEqualAndHashesAlikeInEveryShape) {
  EXPECT_TRUE(textEqual(composed, decomposed));
  EXPECT_EQ(textHash(composed), textHash(decomposed));

  const std::optional<std::string> a = composed;
  const std::optional<std::string> b = decomposed;
  EXPECT_TRUE(textEqual(a, b));
  EXPECT_EQ(Hasher().addText(a).finish(), Hasher().addText(b).finish());

  const std::vector<std::string> listA{"x", composed};
  const std::vector<std::string> listB{"x", decomposed};
  EXPECT_TRUE(textEqual(listA, listB));
  EXPECT_EQ(Hasher().addText(listA).finish(), Hasher().addText(listB).finish());

  const std::optional<std::vector<std::string>> someA = listA;
  const std::optional<std::vector<std::string>> someB = listB;
  EXPECT_TRUE(textEqual(someA, someB));
  EXPECT_EQ(Hasher().addText(someA).finish(), Hasher().addText(someB).finish());

  // Guards against an equality that simply drops accents.
  EXPECT_FALSE(textEqual(std::string("cafe"), composed));
}

TEST(ValueHashingTest, AbsenceDiffersFromEmptyAndListsKeepTheirOrder) {
  const std::optional<std::string> none;
  const std::optional<std::string> empty = std::string();
  EXPECT_FALSE(textEqual(none, empty));
  EXPECT_NE(Hasher().addText(none).finish(), Hasher().addText(empty).finish());
  // An absent number must not hash like a present zero, so presence itself has to go into the
  // hash.
  EXPECT_NE(Hasher().add(std::optional<int>()).finish(), Hasher().add(std::optional<int>(0)).finish());

  const std::vector<std::string> ab{"a", "b"};
  const std::vector<std::string> ba{"b", "a"};
  EXPECT_FALSE(textEqual(ab, ba));
  EXPECT_NE(Hasher().addText(ab).finish(), Hasher().addText(ba).finish());
  EXPECT_FALSE(textEqual(std::vector<std::string>{"a"}, ab));

  // The count goes in before the elements, so where one list ends and the next begins matters.
  EXPECT_NE(Hasher().addAll(std::vector<int>{1, 2}).addAll(std::vector<int>{}).finish(),
            Hasher().addAll(std::vector<int>{1}).addAll(std::vector<int>{2}).finish());
  // add() on a whole vector must give the same result as addAll(), so callers may use either.
  EXPECT_EQ(Hasher().addAll(std::vector<int>{1, 2}).finish(), Hasher().add(std::vector<int>{1, 2}).finish());
}

TEST(ValueHashingTest, TimePointsHashByTheirTicks) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234));
  EXPECT_EQ(Hasher().add(t).finish(), Hasher().add(t).finish());
  // The clock's tick is no coarser than a millisecond, or the conversion above would not compile,
  // so this step always changes the tick count.
  EXPECT_NE(Hasher().add(t).finish(), Hasher().add(t + std::chrono::milliseconds(1)).finish());
}

}  // namespace
}  // namespace quorvex
