// The display rules of the activity timeline: which groups are shown, the tool and thought counts, the
// state text of a group header, and the pinning of the scroll position to the bottom.
#pragma once

#include "CoreDomain/Reviewer.h"
#include "CoreStreaming/ReviewActivity.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// Whether the group is one of `omitReviewer` (never the solo group).
[[nodiscard]] bool isOmitted(const ReviewActivityGroup& group, const std::optional<ReviewerID>& omitReviewer);

/// The groups in order, without those of `omitReviewer` (the solo group is always kept).
[[nodiscard]] std::vector<ReviewActivityGroup> visibleGroups(const std::vector<ReviewActivityGroup>& groups,
                                                             const std::optional<ReviewerID>& omitReviewer);

/// "1 tool" / "N tools", then (only with raw thoughts shown) "1 thought" / "N thoughts", joined by
/// " · "; none when neither part applies. Status and plan nodes are never counted.
[[nodiscard]] std::optional<std::string> activitySummary(const std::vector<ReviewActivityGroup>& groups,
                                                         bool showRawThoughts);
/// The summary of `tools` tool nodes and `thoughts` reasoning nodes; the empty string when there is no part.
[[nodiscard]] std::string activityCountSummary(std::size_t tools, std::size_t thoughts, bool showRawThoughts);
/// The same over one group; the empty string when there is no part.
[[nodiscard]] std::string groupSummary(const ReviewActivityGroup& group, bool showRawThoughts);

/// The text of a group header's state: the summary when finished, "queued", or "running" (with
/// " · " and the summary when there is one).
[[nodiscard]] std::string groupStateText(ReviewActivityPhase phase, const std::string& summary);

/// The scroll position: the offset and how far the visible area's bottom is from the content's end.
struct ScrollSnapshot {
  double offsetY = 0;
  double distanceFromBottom = 0;

  friend bool operator==(const ScrollSnapshot&, const ScrollSnapshot&) = default;
};

[[nodiscard]] ScrollSnapshot scrollSnapshot(double contentHeight, double offsetY, double containerHeight);

/// Within 20 points of the end: pinned. Farther away: stays pinned only when it was and the offset did
/// not move up by more than 1 point.
[[nodiscard]] bool updatedPinning(bool wasPinned, const ScrollSnapshot& before, const ScrollSnapshot& after);

}  // namespace quorvex
