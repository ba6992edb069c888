// A drag selection across the diff's text, in one column (the old or the new column in split mode,
// the single column in unified mode), and what follows from it: the selected character ranges of each
// row side, and the text that "copy" produces.
//
// A plain value: the pane, where the drag started (anchor) and where it ends now (extent). It selects
// something only when all three are present. Offsets count characters of a side's body, sign prefix
// included, and are clamped into the body; comment rows, absent sides and empty bodies contribute
// nothing. The copied text joins the selected piece of each row side with "\n", without a final line
// break; the sign prefix is part of it wherever the selection covers it.
//
//   DiffTextSelection s{DiffTextSelection::Pane::unified(), Endpoint{3, DiffSide::new_, 2}, Endpoint{9, DiffSide::new_, 5}};
//   std::string copied = s.selectedText(rendered.items, DiffRenderMode::unified);
#pragma once

#include "CoreDomain/HunkRefiner.h"
#include "CoreDomain/UserComment.h"
#include "PlatformDiffText/DiffRenderedItems.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvex {

struct DiffTextSelection {
  /// `split`(side) or `unified`.
  struct Pane {
    /// The column of a split pane; absent for the unified pane.
    std::optional<DiffSide> splitSide;

    [[nodiscard]] static Pane split(DiffSide side) { return Pane{side}; }
    [[nodiscard]] static Pane unified() { return Pane{std::nullopt}; }
    [[nodiscard]] bool isSplit() const noexcept { return splitSide.has_value(); }
    friend bool operator==(const Pane&, const Pane&) = default;
  };

  struct Endpoint {
    /// Position of the row in the document's items.
    std::int64_t rowIndex = 0;
    /// The side whose text the point lies in (the pane decides the side that is selected).
    DiffSide side = DiffSide::new_;
    /// Characters of that side's body before the point; 0 and 1 fall on the sign prefix.
    std::int64_t characterOffset = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
  };

  struct Key {
    std::int64_t rowIndex = 0;
    DiffSide side = DiffSide::new_;

    /// By row, and on one row the old side first.
    [[nodiscard]] static bool precedes(const Key& a, const Key& b) noexcept;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  /// Each entry holds exactly one non-empty range; a row side with nothing selected has no entry.
  using RangesMap = std::unordered_map<Key, std::vector<CharacterRange>, KeyHash>;

  std::optional<Pane> pane;
  std::optional<Endpoint> anchor;
  std::optional<Endpoint> extent;

  /// True when pane, anchor and extent are all present.
  [[nodiscard]] bool isActive() const noexcept { return pane && anchor && extent; }

  /// The side whose text a pane covers in a row, or none when the pane does not belong to the mode
  /// (or, in unified mode, the row has no side).
  [[nodiscard]] static std::optional<DiffSide> side(const AlignmentRow& row, const Pane& pane, DiffRenderMode mode);

  [[nodiscard]] RangesMap ranges(const std::vector<PlatformDiffText::Item>& items, DiffRenderMode mode) const;
  [[nodiscard]] std::string selectedText(const std::vector<PlatformDiffText::Item>& items, DiffRenderMode mode) const;

  friend bool operator==(const DiffTextSelection&, const DiffTextSelection&) = default;
};

}  // namespace quorvex
