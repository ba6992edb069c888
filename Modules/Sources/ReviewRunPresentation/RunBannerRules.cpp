/*
 * Stateless text and layout rules for the banner, computed afresh from the values passed in. The
 * outcome rules share one convention: while a run is in progress the outcomes are ignored,
 * whatever the vector holds, so the title falls back to the plain reviewer count. Times come in as
 * arguments and no clock is read here.
 */
#include "ReviewRunPresentation/RunBannerRules.h"

#include "PlatformFoundation/Text.h"
#include "ReviewPresentation/ReviewLabels.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quorvex {

namespace {

std::int64_t countOf(const std::vector<ReviewerOutcome>& outcomes, ReviewerOutcome::Case which) {
  return std::count_if(outcomes.begin(), outcomes.end(), [which](const auto& o) { return o.which == which; });
}

}  // namespace

std::int64_t succeededCount(const std::vector<ReviewerOutcome>& outcomes, bool running) {
  return running ? 0 : countOf(outcomes, ReviewerOutcome::Case::succeeded);
}

std::int64_t failedCount(const std::vector<ReviewerOutcome>& outcomes, bool running) {
  return running ? 0 : countOf(outcomes, ReviewerOutcome::Case::failed);
}

std::optional<ReviewerOutcome> outcomeForOrdinal(const std::vector<ReviewerOutcome>& outcomes, bool running,
                                                 std::int64_t ordinal) {
  // The range check must come before the subtraction and the cast to an unsigned index: ordinal 0
  // would otherwise wrap to a huge one. With three outcomes, ordinals 1 to 3 map to indexes 0 to
  // 2.
  if (running || ordinal < 1 || ordinal > static_cast<std::int64_t>(outcomes.size())) return std::nullopt;
  return outcomes[static_cast<std::size_t>(ordinal - 1)];
}

std::string bannerTitle(std::size_t slotCount, const std::vector<ReviewerOutcome>& outcomes, bool running) {
  const auto n = static_cast<std::int64_t>(slotCount);
  const std::int64_t s = succeededCount(outcomes, running);
  // With three slots, two successes give "2 of 3 reviewers", while three give "3 reviewers".
  if (!running && !outcomes.empty() && s < n) return std::to_string(s) + " of " + std::to_string(n) + " reviewers";
  return std::to_string(n) + " reviewers";
}

std::string failureBadgeText(std::int64_t failed) {
  return failed == 1 ? "1 failed" : std::to_string(failed) + " failed";
}

std::optional<std::string> shownGatewayTag(const ReviewerSlot& slot) {
  if (slot.gatewayTag.empty() || text::lowercased(slot.gatewayTag) == text::lowercased(slot.makerName)) {
    return std::nullopt;
  }
  return slot.gatewayTag;
}

std::vector<std::size_t> chipRowSizes(std::size_t n) { return chipRowSizes(n, 3); }

std::vector<std::size_t> chipRowSizes(std::size_t n, std::size_t columns) {
  // Zero columns would divide by zero below.
  columns = std::max<std::size_t>(columns, 1);
  if (n == 0) return {};
  if (n <= columns) return {n};
  // Rounds up, so the rows are as few as the column limit allows. The remainder is then spread one
  // chip each over the first rows: 7 chips in 3 columns give 3, 2, 2 rather than 3, 3, 1.
  const std::size_t rows = (n + columns - 1) / columns;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < rows; ++i) sizes.push_back(n / rows + (i < n % rows ? 1 : 0));
  return sizes;
}

std::string elapsedText(Timestamp startedAt, Timestamp at) {
  // The cast drops fractions of a second. Minutes don't roll over into hours: 125 seconds read
  // "2:05" and 3700 read "61:40".
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(at - startedAt).count());
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld elapsed", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return std::string("Reviewing\u2026 ") + buffer;
}

std::optional<std::string> tokenText(const ReviewSummary& summary) {
  // One missing count is taken as 0 in the sum; only when both are missing is there no text.
  // Counts present but zero still give "0 tokens".
  if (!summary.promptTokens && !summary.completionTokens) return std::nullopt;
  const std::int64_t sum = summary.promptTokens.value_or(0) + summary.completionTokens.value_or(0);
  return QLocale().toString(static_cast<qlonglong>(sum)).toStdString() + " tokens";
}

std::string summaryMeta(const ReviewSummary& summary, Timestamp at) {
  const std::string age = relativeAgeText(summary.generatedAt, at);
  if (auto tokens = tokenText(summary)) return *tokens + " \u00B7 " + age;
  return age;
}

}  // namespace quorvex
