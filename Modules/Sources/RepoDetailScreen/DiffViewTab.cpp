/*
 * Supplies the titles, symbol names, order and badge texts of the tabs as pure lookups, for the
 * tab bar to draw.
 */
#include "RepoDetailScreen/DiffViewTab.h"

namespace quorvex {

std::string_view diffViewTabTitle(DiffViewTab tab) noexcept {
  switch (tab) {
    case DiffViewTab::diff: return "Diff";
    case DiffViewTab::selfReview: return "Self Review";
    case DiffViewTab::aiReview: return "AI Review";
  }
  // Reached only by a value outside the enumerators; the caller then gets an empty view.
  return {};
}

std::string_view diffViewTabSystemImage(DiffViewTab tab) noexcept {
  switch (tab) {
    case DiffViewTab::diff: return "chevron.left.forwardslash.chevron.right";
    case DiffViewTab::selfReview: return "checkmark.bubble";
    case DiffViewTab::aiReview: return "sparkles";
  }
  return {};
}

std::vector<DiffViewTab> shownDiffViewTabs(bool hasSelfReviewNoteCount) {
  // The order here is the order from left to right, and aiReview stays last in both lists.
  if (hasSelfReviewNoteCount) return {DiffViewTab::diff, DiffViewTab::selfReview, DiffViewTab::aiReview};
  return {DiffViewTab::diff, DiffViewTab::aiReview};
}

DiffLineCountTexts diffLineCountTexts(std::int64_t added, std::int64_t removed) {
  // Appended rather than prefixed: GCC 12's optimiser misreads the insert of `"…" + std::string&&` as an
  // overlapping copy (-Wrestrict) in Release builds.
  std::string addedText = "+";
  addedText += std::to_string(added);
  // The sign is put on here, so removed is passed as a positive count: 12 and 3 give "+12" and
  // "−3".
  std::string removedText = "\u2212";
  removedText += std::to_string(removed);
  return {std::move(addedText), std::move(removedText)};
}

std::string noteCountText(std::int64_t count) { return std::to_string(count); }

}  // namespace quorvex
