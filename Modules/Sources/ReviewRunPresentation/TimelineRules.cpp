/*
 * Rules for the activity timeline: which groups are shown, how their nodes are summed up in words,
 * and whether the scroll view stays pinned to its end. Both summaries use the same counter and
 * wording, and an empty text means there is nothing to report.
 */
#include "ReviewRunPresentation/TimelineRules.h"

namespace quorvex {

// Two tools and one thought give "2 tools · 1 thought", or "2 tools" when raw thoughts are hidden.
std::string activityCountSummary(std::size_t tools, std::size_t thoughts, bool showRawThoughts) {
  std::string out;
  if (tools >= 1) out = tools == 1 ? "1 tool" : std::to_string(tools) + " tools";
  if (showRawThoughts && thoughts >= 1) {
    if (!out.empty()) out += " \u00B7 ";
    out += thoughts == 1 ? "1 thought" : std::to_string(thoughts) + " thoughts";
  }
  return out;
}

namespace {

// Adds to the caller's totals without resetting them, which lets activitySummary accumulate over
// groups. Callers must start from zero; nodes of other kinds are not counted.
void count(const ReviewActivityGroup& group, std::size_t& tools, std::size_t& thoughts) {
  for (const auto& node : group.nodes) {
    if (node.kind == ReviewActivityNode::Kind::tool) ++tools;
    if (node.kind == ReviewActivityNode::Kind::reasoning) ++thoughts;
  }
}

}  // namespace

bool isOmitted(const ReviewActivityGroup& group, const std::optional<ReviewerID>& omitReviewer) {
  // A group without a reviewer is kept whatever the filter.
  return omitReviewer && group.reviewer && group.reviewer->rawValue == omitReviewer->rawValue;
}

std::vector<ReviewActivityGroup> visibleGroups(const std::vector<ReviewActivityGroup>& groups,
                                               const std::optional<ReviewerID>& omitReviewer) {
  std::vector<ReviewActivityGroup> out;
  for (const auto& group : groups) {
    if (isOmitted(group, omitReviewer)) continue;
    out.push_back(group);
  }
  return out;
}

std::optional<std::string> activitySummary(const std::vector<ReviewActivityGroup>& groups, bool showRawThoughts) {
  std::size_t tools = 0;
  std::size_t thoughts = 0;
  for (const auto& group : groups) count(group, tools, thoughts);
  std::string text = activityCountSummary(tools, thoughts, showRawThoughts);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string groupSummary(const ReviewActivityGroup& group, bool showRawThoughts) {
  std::size_t tools = 0;
  std::size_t thoughts = 0;
  count(group, tools, thoughts);
  return activityCountSummary(tools, thoughts, showRawThoughts);
}

std::string groupStateText(ReviewActivityPhase phase, const std::string& summary) {
  switch (phase) {
    case ReviewActivityPhase::finished:
      return summary;
    case ReviewActivityPhase::queued:
      return "queued";
    case ReviewActivityPhase::running:
      // The separator is added only before a summary, so it never dangles.
      return summary.empty() ? "running" : "running \u00B7 " + summary;
  }
  return summary;
}

ScrollSnapshot scrollSnapshot(double contentHeight, double offsetY, double containerHeight) {
  // With content 1000, offset 700 and container 280, the distance is 20, just outside the limit
  // that pins below.
  return ScrollSnapshot{offsetY, contentHeight - offsetY - containerHeight};
}

bool updatedPinning(bool wasPinned, const ScrollSnapshot& before, const ScrollSnapshot& after) {
  if (after.distanceFromBottom < 20) return true;
  // Growing content raises the distance but not the offset, so a pinned view stays pinned.
  // Scrolling up by more than 1 releases it: 500 to 499.5 holds, 500 to 490 doesn't. Once
  // released, only coming within 20 of the bottom pins it again.
  return wasPinned && after.offsetY >= before.offsetY - 1;
}

}  // namespace quorvex
