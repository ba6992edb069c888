/*
 * Checks a bounded cache of highlighted lines that evicts the least recently used entry. Keys
 * combine the hash of the source text with a language and a theme, and the helpers below build
 * keys and one-line values from short strings. The eviction tests fill the cache, change the order
 * of use, insert one more entry and look up which one is gone. A lookup that hits also counts as a
 * use, so moving a lookup ahead of an insert can change what is evicted.
 */
#include "HighlightKit/HighlightCache.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvex {
namespace highlight_cache_tests {

// The defaults let a test vary the text alone; language and theme are passed where they are what
// is tested.
HighlightCache::Key key(const std::string& text, HighlighterLanguage language = HighlighterLanguage::swift,
                        const std::string& theme = "Light") {
  return {HighlightCache::sourceHash(text), language, theme};
}

HighlightedLineMap lines(const std::string& first) { return {{1, AttributedText(first)}}; }

std::string firstLine(const std::shared_ptr<const HighlightedLineMap>& map) {
  return map ? map->at(1).text() : std::string("<none>");
}

TEST(HighlightCacheTest, CapacityOneKeepsOnlyTheNewest) {
  HighlightCache cache(1);
  cache.insert(lines("a"), key("A"));
  cache.insert(lines("b"), key("B"));
  EXPECT_EQ(cache.count(), 1);
  EXPECT_EQ(cache.value(key("A")), nullptr);
  EXPECT_EQ(firstLine(cache.value(key("B"))), "b");
}

TEST(HighlightCacheTest, EvictsTheLeastRecentlyUsed) {
  HighlightCache cache(2);
  cache.insert(lines("a"), key("A"));
  cache.insert(lines("b"), key("B"));
  EXPECT_EQ(firstLine(cache.value(key("A"))), "a");  // A is now more recent than B
  cache.insert(lines("c"), key("C"));
  EXPECT_EQ(cache.value(key("B")), nullptr);
  EXPECT_EQ(firstLine(cache.value(key("A"))), "a");
  EXPECT_EQ(firstLine(cache.value(key("C"))), "c");
}

TEST(HighlightCacheTest, MissAndTouchOfUnknownKeyChangeNothing) {
  HighlightCache cache(2);
  cache.insert(lines("a"), key("A"));
  cache.insert(lines("b"), key("B"));
  EXPECT_EQ(cache.value(key("X")), nullptr);
  cache.touch(key("X"));
  cache.insert(lines("c"), key("C"));  // A is still the least recent
  EXPECT_EQ(cache.value(key("A")), nullptr);
  EXPECT_EQ(cache.count(), 2);
}

TEST(HighlightCacheTest, TouchMarksMostRecentlyUsed) {
  HighlightCache cache(2);
  cache.insert(lines("a"), key("A"));
  cache.insert(lines("b"), key("B"));
  // The touch turns the order A, B into B, A, so the next insert evicts B.
  cache.touch(key("A"));
  cache.insert(lines("c"), key("C"));
  EXPECT_EQ(cache.value(key("B")), nullptr);
  EXPECT_NE(cache.value(key("A")), nullptr);
}

TEST(HighlightCacheTest, ReinsertReplacesWithoutEvicting) {
  HighlightCache cache(2);
  cache.insert(lines("a"), key("A"));
  cache.insert(lines("b"), key("B"));
  // Replacing a value also counts as a use. Had A kept its old place, the insert of C would evict
  // A and not B.
  cache.insert(lines("a2"), key("A"));  // full, but an existing key
  EXPECT_EQ(cache.count(), 2);
  EXPECT_EQ(firstLine(cache.value(key("A"))), "a2");
  cache.insert(lines("c"), key("C"));  // B is the least recent now
  EXPECT_EQ(cache.value(key("B")), nullptr);
}

TEST(HighlightCacheTest, RemoveAllEmptiesAndKeepsWorking) {
  HighlightCache cache(64);
  // The 65 inserts, "0" to "64", exceed the capacity by one, so just the first is evicted.
  for (int i = 0; i < 65; ++i) cache.insert(lines(std::to_string(i)), key(std::to_string(i)));
  EXPECT_EQ(cache.count(), 64);
  EXPECT_EQ(cache.value(key("0")), nullptr);
  cache.removeAll();
  EXPECT_EQ(cache.count(), 0);
  cache.insert(lines("a"), key("A"));
  EXPECT_EQ(cache.count(), 1);
}

TEST(HighlightCacheTest, KeysDifferingInThemeOrLanguageAreDifferentEntries) {
  // Three entries fit within the capacity of four, so a missing one would mean that two keys were
  // taken as equal, not that one was evicted. All share the text "x" and thus the source hash.
  HighlightCache cache(4);
  cache.insert(lines("light"), key("x", HighlighterLanguage::swift, "Light"));
  cache.insert(lines("dark"), key("x", HighlighterLanguage::swift, "Dark"));
  cache.insert(lines("go"), key("x", HighlighterLanguage::go, "Light"));
  EXPECT_EQ(cache.count(), 3);
  EXPECT_EQ(firstLine(cache.value(key("x", HighlighterLanguage::swift, "Dark"))), "dark");
  EXPECT_EQ(firstLine(cache.value(key("x", HighlighterLanguage::go, "Light"))), "go");
}

TEST(HighlightCacheTest, SourceHashIsLowerCaseSha256OfUtf8) {
  EXPECT_EQ(HighlightCache::sourceHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HighlightCache::sourceHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A final newline changes the hash, so texts differing only there get separate entries.
  EXPECT_NE(HighlightCache::sourceHash("a"), HighlightCache::sourceHash("a\n"));
}

TEST(HighlightCacheTest, KeyHashCoversAllFields) {
  auto a = key("x");
  auto b = key("x");
  EXPECT_EQ(a, b);
  // Equal keys must hash alike for hashed lookup to work. Differing keys are compared with `==`
  // only, since distinct keys may share a hash.
  EXPECT_EQ(std::hash<HighlightCache::Key>{}(a), std::hash<HighlightCache::Key>{}(b));
  EXPECT_NE(a, key("x", HighlighterLanguage::go));
  EXPECT_NE(a, key("x", HighlighterLanguage::swift, "Dark"));
}

// The constructor runs in a child process, which must die with "capacity" in its error output.
TEST(HighlightCacheDeathTest, CapacityBelowOneStops) { EXPECT_DEATH(HighlightCache cache(0), "capacity"); }

}  // namespace
}  // namespace quorvex
