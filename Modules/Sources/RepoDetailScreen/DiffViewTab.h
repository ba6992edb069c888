// The tabs of the repository screen (the diff, the user's self review, the AI review) and what the tab
// bar shows for each: symbol, title (shown verbatim) and the badge texts. Plain values and pure rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

enum class DiffViewTab { diff, selfReview, aiReview };

[[nodiscard]] std::string_view diffViewTabTitle(DiffViewTab tab) noexcept;
[[nodiscard]] std::string_view diffViewTabSystemImage(DiffViewTab tab) noexcept;

/// The tab bar's buttons from left to right: diff, selfReview only when the bar has a note count, aiReview.
[[nodiscard]] std::vector<DiffViewTab> shownDiffViewTabs(bool hasSelfReviewNoteCount);

/// The Diff tab's badge: "+" and the added count, the minus sign U+2212 and the removed count, each a
/// plain decimal (0 included, no grouping).
struct DiffLineCountTexts {
  std::string added;
  std::string removed;
  friend bool operator==(const DiffLineCountTexts&, const DiffLineCountTexts&) = default;
};
[[nodiscard]] DiffLineCountTexts diffLineCountTexts(std::int64_t added, std::int64_t removed);

/// The Self Review tab's badge: the plain decimal count.
[[nodiscard]] std::string noteCountText(std::int64_t count);

}  // namespace quorvex
