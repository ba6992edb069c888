// The text selection model: the side a pane covers, the ranges map between two endpoints (either
// order, clamped, skipping comment rows, absent and empty sides) and the text copy produces.
#include "PlatformDiffText/DiffTextSelection.h"

#include "DiffTextFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_text_selection_tests {

using fixtures::commentItem;
using fixtures::lineItem;
using Kind = AlignmentRow::Side::Kind;
using Pane = DiffTextSelection::Pane;
using Endpoint = DiffTextSelection::Endpoint;
using PlatformDiffText::Item;

/// Unified rows 0-5: context, removed, a comment, added, context with an empty body, context.
std::vector<Item> unifiedItems() {
  // The endpoints in the cases refer to these rows by index, and the comment row takes up index 2,
  // so adding or moving a row shifts the expected ranges. The bodies are 12, 9, 8, 0 and 6
  // characters long with their prefixes, which gives the upper bounds of fully covered rows.
  return {lineItem("  alpha beta"), lineItem("- removed", Kind::removed), commentItem(2, DiffSide::new_),
          lineItem("+ added!", Kind::added), lineItem(""), lineItem("  tail")};
}

/// Split rows 0-2: a pair, a removed line facing an empty side, context.
std::vector<Item> splitItems() {
  AlignmentRow pair;
  pair.left = AlignmentRow::Side{Kind::removed, 1, std::nullopt, AttributedText("- old one"), {}, true, false};
  pair.right = AlignmentRow::Side{Kind::added, std::nullopt, 1, AttributedText("+ new one"), {}, true, false};
  AlignmentRow lonely;
  lonely.left = AlignmentRow::Side{Kind::removed, 2, std::nullopt, AttributedText("- gone"), {}, true, false};
  // The facing side is present but has no text, no numbers and no anchor, unlike the absent side
  // of a unified row. A selection down the new column has to pass over it.
  lonely.right = AlignmentRow::Side{Kind::context, std::nullopt, std::nullopt, AttributedText(), {}, false, false};
  return {pair, lonely, lineItem("  same", Kind::context, true)};
}

/// The ranges map as "row:side:lower-upper" sorted by key order.
std::string describe(const DiffTextSelection::RangesMap& map) {
  std::vector<DiffTextSelection::Key> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  // Sorting makes the text independent of the order in which the map yields its keys, so it can be
  // compared with a fixed string.
  std::sort(keys.begin(), keys.end(), DiffTextSelection::Key::precedes);
  std::ostringstream out;
  for (const auto& key : keys) {
    // The write position is 0 until the first key is printed, so spaces come only between entries.
    if (out.tellp() > 0) out << ' ';
    out << key.rowIndex << ':' << diffSideName(key.side) << ':';
    for (const auto& r : map.at(key)) out << r.lowerBound << '-' << r.upperBound;
  }
  return out.str();
}

// The three optionals fill the selection's pane, anchor and extent in that order. An empty ranges
// string stands for an empty map, and text is what copying the same selection gives.
struct SelectionCase {
  const char* name;
  DiffRenderMode mode;
  std::optional<Pane> pane;
  std::optional<Endpoint> anchor;
  std::optional<Endpoint> extent;
  const char* ranges;
  const char* text;
};

class DiffTextSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(DiffTextSelectionTest, RangesAndCopiedText) {
  const auto& c = GetParam();
  // The mode picks the rows as well as the way they are read, so row 2 is a comment in unified
  // cases and the "same" line in split ones.
  const auto items = c.mode == DiffRenderMode::unified ? unifiedItems() : splitItems();
  const DiffTextSelection selection{c.pane, c.anchor, c.extent};
  EXPECT_EQ(describe(selection.ranges(items, c.mode)), c.ranges);
  EXPECT_EQ(selection.selectedText(items, c.mode), c.text);
}

constexpr auto kNew = DiffSide::new_;
constexpr auto kOld = DiffSide::old;

// Offsets count from the start of the body, prefix included: 4-9 of "  alpha beta" is "pha b",
// whichever endpoint is the anchor. The pane and the row decide the side, not the endpoint:
// SplitOldColumn ends on an endpoint marked new, yet takes "- g" from the old side. Endpoints
// outside the list move to its ends, so {-4, -3} acts as row 0, offset 0, and {40, 99} as row 5,
// offset 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffTextSelectionTest,
    ::testing::Values(
        SelectionCase{"Empty", DiffRenderMode::unified, std::nullopt, std::nullopt, std::nullopt, "", ""},
        SelectionCase{"AnchorOnly", DiffRenderMode::unified, Pane::unified(), Endpoint{0, kNew, 2}, std::nullopt, "", ""},
        SelectionCase{"SplitPaneInUnifiedMode", DiffRenderMode::unified, Pane::split(kNew), Endpoint{0, kNew, 0},
                      Endpoint{3, kNew, 4}, "", ""},
        SelectionCase{"UnifiedPaneInSplitMode", DiffRenderMode::split, Pane::unified(), Endpoint{0, kNew, 0},
                      Endpoint{2, kNew, 4}, "", ""},
        SelectionCase{"WithinOneRowBackwards", DiffRenderMode::unified, Pane::unified(), Endpoint{0, kNew, 9},
                      Endpoint{0, kNew, 4}, "0:new:4-9", "pha b"},
        SelectionCase{"AnchorEqualsExtent", DiffRenderMode::unified, Pane::unified(), Endpoint{0, kNew, 3},
                      Endpoint{0, kNew, 3}, "", ""},
        // Removed rows give their left side, the others their right; the comment row and the empty
        // body contribute nothing and leave no empty line.
        SelectionCase{"AcrossRowsTopDown", DiffRenderMode::unified, Pane::unified(), Endpoint{0, kNew, 8},
                      Endpoint{5, kNew, 3}, "0:new:8-12 1:old:0-9 3:new:0-8 5:new:0-3",
                      "beta\n- removed\n+ added!\n  t"},
        SelectionCase{"AcrossRowsBottomUpIsTheSame", DiffRenderMode::unified, Pane::unified(), Endpoint{5, kNew, 3},
                      Endpoint{0, kOld, 8}, "0:new:8-12 1:old:0-9 3:new:0-8 5:new:0-3",
                      "beta\n- removed\n+ added!\n  t"},
        SelectionCase{"EndAtOffsetZeroAddsNoLine", DiffRenderMode::unified, Pane::unified(), Endpoint{0, kNew, 0},
                      Endpoint{3, kNew, 0}, "0:new:0-12 1:old:0-9", "  alpha beta\n- removed"},
        SelectionCase{"EndpointsOutsideAreClamped", DiffRenderMode::unified, Pane::unified(), Endpoint{-4, kNew, -3},
                      Endpoint{40, kNew, 99}, "0:new:0-12 1:old:0-9 3:new:0-8 5:new:0-6",
                      "  alpha beta\n- removed\n+ added!\n  tail"},
        SelectionCase{"SplitNewColumnSkipsTheEmptySide", DiffRenderMode::split, Pane::split(kNew), Endpoint{0, kNew, 2},
                      Endpoint{2, kNew, 4}, "0:new:2-9 2:new:0-4", "new one\n  sa"},
        SelectionCase{"SplitOldColumn", DiffRenderMode::split, Pane::split(kOld), Endpoint{0, kOld, 6},
                      Endpoint{1, kNew, 3}, "0:old:6-9 1:old:0-3", "one\n- g"}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(DiffTextSelectionTest, SideOfARow) {
  const auto unified = unifiedItems();
  const auto& removed = *alignmentRow(unified[1]);
  const auto& added = *alignmentRow(unified[3]);
  EXPECT_EQ(DiffTextSelection::side(removed, Pane::unified(), DiffRenderMode::unified), DiffSide::old);
  EXPECT_EQ(DiffTextSelection::side(added, Pane::unified(), DiffRenderMode::unified), DiffSide::new_);
  // A split pane has no side in unified mode, which is why the SplitPaneInUnifiedMode case selects
  // nothing.
  EXPECT_EQ(DiffTextSelection::side(added, Pane::split(kOld), DiffRenderMode::unified), std::nullopt);
  // In split mode the pane's own side comes back even though this row has nothing on the left;
  // whether there is text to select is a separate question.
  EXPECT_EQ(DiffTextSelection::side(added, Pane::split(kOld), DiffRenderMode::split), DiffSide::old);
  // With neither side present there is nothing for the unified pane to choose.
  EXPECT_EQ(DiffTextSelection::side(AlignmentRow{}, Pane::unified(), DiffRenderMode::unified), std::nullopt);
}

TEST(DiffTextSelectionTest, KeysOrderByRowThenOldFirst) {
  using Key = DiffTextSelection::Key;
  // The row index outranks the side: new on row 1 comes before old on row 2. The side matters only
  // within a row.
  EXPECT_TRUE(Key::precedes(Key{1, kNew}, Key{2, kOld}));
  EXPECT_TRUE(Key::precedes(Key{2, kOld}, Key{2, kNew}));
  EXPECT_FALSE(Key::precedes(Key{2, kNew}, Key{2, kOld}));
  // A key must not precede itself, since std::sort in describe() needs a strict ordering.
  EXPECT_FALSE(Key::precedes(Key{2, kNew}, Key{2, kNew}));
}

TEST(DiffTextSelectionTest, OffsetsCountCharacters) {
  // Two spaces, "e" with a combining accent, a flag and "!": 5 characters, more bytes than that.
  const std::vector<Item> items{lineItem("  e\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!")};
  // Characters 2 to 4 are the accented "e" and the flag, which take 3 and 8 bytes. Counted in code
  // points the same offsets would cover only the "e" and its accent, and counted in bytes they
  // would cut the accent in half.
  const DiffTextSelection selection{Pane::unified(), Endpoint{0, kNew, 2}, Endpoint{0, kNew, 4}};
  EXPECT_EQ(describe(selection.ranges(items, DiffRenderMode::unified)), "0:new:2-4");
  EXPECT_EQ(selection.selectedText(items, DiffRenderMode::unified), "e\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
}

}  // namespace
}  // namespace quorvex
