// The display rules of the run banner: outcome counts, the count line, the failure badge, the chip
// rows, the elapsed-time line and the summary line.
#pragma once

#include "CoreDomain/Review.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "PlatformFoundation/Time.h"
#include "ReviewPresentation/ReviewerSlot.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// The number of succeeded / failed outcomes; 0 while a run is in progress.
[[nodiscard]] std::int64_t succeededCount(const std::vector<ReviewerOutcome>& outcomes, bool running);
[[nodiscard]] std::int64_t failedCount(const std::vector<ReviewerOutcome>& outcomes, bool running);
/// Outcome ordinal − 1 when no run is in progress and the ordinal is in range; otherwise none.
[[nodiscard]] std::optional<ReviewerOutcome> outcomeForOrdinal(const std::vector<ReviewerOutcome>& outcomes,
                                                               bool running, std::int64_t ordinal);
/// "s of n reviewers" after a run with outcomes where not all succeeded, else "n reviewers".
[[nodiscard]] std::string bannerTitle(std::size_t slotCount, const std::vector<ReviewerOutcome>& outcomes, bool running);
/// "1 failed" or "N failed".
[[nodiscard]] std::string failureBadgeText(std::int64_t failed);
/// The gateway tag shown beside a reviewer's maker name: none where it only repeats that name (a
/// custom provider's "Scripted" beside "scripted").
[[nodiscard]] std::optional<std::string> shownGatewayTag(const ReviewerSlot& slot);
/// The sizes of balanced rows of at most three chips, in roster order.
[[nodiscard]] std::vector<std::size_t> chipRowSizes(std::size_t slotCount);
/// The sizes of balanced rows of at most `columns` chips (at least one), in roster order.
[[nodiscard]] std::vector<std::size_t> chipRowSizes(std::size_t slotCount, std::size_t columns);
/// "Reviewing… M:SS elapsed" for the whole seconds from `startedAt` to `at` (a negative span counts as 0).
[[nodiscard]] std::string elapsedText(Timestamp startedAt, Timestamp at);
/// The summed token counts with locale grouping and " tokens"; none without counts.
[[nodiscard]] std::optional<std::string> tokenText(const ReviewSummary& summary);
/// Token text, " · " and the age; or the age alone.
[[nodiscard]] std::string summaryMeta(const ReviewSummary& summary, Timestamp at);

}  // namespace quorvex
