// The reduction of a review's activity events into what the timeline draws: one group per reviewer
// (in the order of the event that created it) holding timeline nodes (progress lines, runs of
// reasoning text, tool calls kept current, the agent's plan), and the phase each group is shown in.
//
// `ReviewActivityFeed` is a plain value: `apply` reduces one event in place and raises `revision` by one
// for every change it makes; nothing else changes it except `reset`. Nodes are only appended or changed
// in place, never removed or reordered. No threads, no Qt: the main-thread model wraps it.
//
//   ReviewActivityFeed feed;
//   feed.apply(ReviewActivityEvent{ReviewerID("acp/codex"), AgentSessionEvent::thought("Looking")});
//   feed.groups[0].nodes[0].identity() == "r:thought-acp/codex-0";
#pragma once

#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentSessionEvent.h"
#include "CoreReviewEngine/ReviewEngineValues.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// One row of the timeline.
struct ReviewActivityNode {
  enum class Kind { status, reasoning, tool, plan };

  Kind kind = Kind::status;
  /// The stored id of a status, reasoning or plan node; empty for a tool node (its activity has one).
  std::string id;
  /// The progress line or the reasoning text.
  std::string text;
  std::vector<AgentPlanStep> steps;
  AgentToolActivity activity;

  [[nodiscard]] static ReviewActivityNode status(std::string id, std::string text);
  [[nodiscard]] static ReviewActivityNode reasoning(std::string id, std::string text);
  [[nodiscard]] static ReviewActivityNode tool(AgentToolActivity activity);
  [[nodiscard]] static ReviewActivityNode plan(std::string id, std::vector<AgentPlanStep> steps);

  /// "s:", "r:", "p:" + the stored id, or "t:" + the tool activity's id.
  [[nodiscard]] std::string identity() const;

  friend bool operator==(const ReviewActivityNode&, const ReviewActivityNode&) = default;
};

/// The nodes of one reviewer, or of the events without reviewer (the solo group).
struct ReviewActivityGroup {
  /// The group's identity when it has no reviewer.
  static constexpr std::string_view soloIdentity = "__solo__";

  std::optional<ReviewerID> reviewer;
  std::vector<ReviewActivityNode> nodes;
  /// Set by a stop event, never cleared.
  bool isFinished = false;

  /// The reviewer id's raw value, or "__solo__".
  [[nodiscard]] std::string identity() const;

  friend bool operator==(const ReviewActivityGroup&, const ReviewActivityGroup&) = default;
};

/// The bracketed progress lines of a text and what is left of it.
struct StatusMarkerSplit {
  std::vector<std::string> markers;
  std::string remainder;

  friend bool operator==(const StatusMarkerSplit&, const StatusMarkerSplit&) = default;
};

/// A trimmed line "[text]" whose inner text, trimmed, is 1 to 120 characters (grapheme clusters) with
/// no "[" or "]": that trimmed inner text. Anything else: none.
[[nodiscard]] std::optional<std::string> statusMarker(std::string_view trimmedLine);

/// Lines split at line feeds (a CRLF pair does not split); each trimmed line that is a marker goes to
/// `markers`, every other line, untrimmed, to the remainder, joined again with line feeds. Text
/// without markers comes back unchanged.
[[nodiscard]] StatusMarkerSplit splitStatusMarkers(std::string_view text);

/// The identity of the last group, in order, that is not finished; none when there is none.
[[nodiscard]] std::optional<std::string> lastUnfinishedGroupKey(const std::vector<ReviewActivityGroup>& groups);

/// Where a node was appended or changed: the position of its group and its own.
struct ReviewActivityNodeChange {
  std::size_t group = 0;
  std::size_t node = 0;

  friend bool operator==(const ReviewActivityNodeChange&, const ReviewActivityNodeChange&) = default;
};

/// The reduced activity of one run.
struct ReviewActivityFeed {
  std::vector<ReviewActivityGroup> groups;
  std::int64_t revision = 0;
  /// Every node appended or changed since the last reset, in order. A reader keeps its place in it and
  /// reads what a batch changed without looking at the nodes before.
  std::vector<ReviewActivityNodeChange> changes;
  /// How many times the feed was reset; a reader's place in `changes` holds only within one run.
  std::int64_t resets = 0;

  /// Reduces one event (see the table in ReviewActivity.cpp); ignored events change nothing.
  void apply(const ReviewActivityEvent& event);
  /// Empties the groups and raises the revision.
  void reset();

  /// True when some group holds a node.
  [[nodiscard]] bool hasContent() const noexcept;
  [[nodiscard]] bool isEmpty() const noexcept { return !hasContent(); }
  /// The identity of the last unfinished group; none when every group is finished or there are none.
  [[nodiscard]] std::optional<std::string> activeReviewerKey() const;

 private:
  std::size_t groupIndex(const std::optional<ReviewerID>& reviewer);
  void appendStatus(std::string_view text, const std::optional<ReviewerID>& reviewer);
  void applyToolActivity(const AgentToolActivity& update, const std::optional<ReviewerID>& reviewer);
};

/// How a group is shown: waiting for its turn, at work, or done.
enum class ReviewActivityPhase { queued, running, finished };

/// A finished group is `finished`. Otherwise, in a sequential run the group named by
/// `activeReviewerKey` (the last unfinished one) is `running` and every other is `queued`; in a
/// parallel run every unfinished group that has nodes is `running` and one without nodes is `queued`
/// (the reviewers of a parallel panel work at once, so the last one is not the only one at work).
[[nodiscard]] ReviewActivityPhase activityPhase(const ReviewActivityGroup& group, ReviewMode mode,
                                                const std::optional<std::string>& activeReviewerKey);

/// The phase of every reviewer group, in group order (the solo group is left out).
struct ReviewerActivity {
  ReviewerID reviewer;
  ReviewActivityPhase phase;

  friend bool operator==(const ReviewerActivity&, const ReviewerActivity&) = default;
};
[[nodiscard]] std::vector<ReviewerActivity> reviewerActivity(const std::vector<ReviewActivityGroup>& groups,
                                                             ReviewMode mode);

}  // namespace quorvex
