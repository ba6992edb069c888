/*
 * Reduces review events to timeline groups and derives the display phase from them. apply() picks
 * a branch by event kind, and each branch that records something gets its group through
 * groupIndex(), which creates it on first use. Appending or changing a node adds an entry to
 * changes and raises revision in the same step, so both must stay together in new branches; a stop
 * raises revision alone. The free functions at the end read the groups without changing them.
 */
#include "CoreStreaming/ReviewActivity.h"

#include "PlatformFoundation/Text.h"

#include <utility>

namespace quorvex {

namespace {

constexpr std::size_t maxMarkerLength = 120;

// The reviewer part of stored node ids: the raw id, or "solo" (not the group identity "__solo__").
std::string nodeKey(const std::optional<ReviewerID>& reviewer) { return reviewer ? reviewer->rawValue : "solo"; }

}  // namespace

ReviewActivityNode ReviewActivityNode::status(std::string id, std::string text) {
  ReviewActivityNode node;
  node.kind = Kind::status;
  node.id = std::move(id);
  node.text = std::move(text);
  return node;
}

ReviewActivityNode ReviewActivityNode::reasoning(std::string id, std::string text) {
  ReviewActivityNode node;
  node.kind = Kind::reasoning;
  node.id = std::move(id);
  node.text = std::move(text);
  return node;
}

ReviewActivityNode ReviewActivityNode::tool(AgentToolActivity activity) {
  ReviewActivityNode node;
  node.kind = Kind::tool;
  node.activity = std::move(activity);
  return node;
}

ReviewActivityNode ReviewActivityNode::plan(std::string id, std::vector<AgentPlanStep> steps) {
  ReviewActivityNode node;
  node.kind = Kind::plan;
  node.id = std::move(id);
  node.steps = std::move(steps);
  return node;
}

// The prefix keeps kinds apart when raw ids coincide: a tool call with the id "plan-solo" gives
// "t:plan-solo", the solo plan node "p:plan-solo".
std::string ReviewActivityNode::identity() const {
  switch (kind) {
    case Kind::status:
      return "s:" + id;
    case Kind::reasoning:
      return "r:" + id;
    case Kind::tool:
      return "t:" + activity.id;
    case Kind::plan:
      return "p:" + id;
  }
  return id;
}

std::string ReviewActivityGroup::identity() const {
  return reviewer ? reviewer->rawValue : std::string(soloIdentity);
}

std::optional<std::string> statusMarker(std::string_view trimmedLine) {
  // The length test must come first, since front() and back() need a non-empty view. "[]" passes
  // here and is turned down by the empty check on the inner text.
  if (trimmedLine.size() < 2 || trimmedLine.front() != '[' || trimmedLine.back() != ']') return std::nullopt;
  const std::string_view inner =
      text::trim(trimmedLine.substr(1, trimmedLine.size() - 2), text::TrimSet::whitespacesAndNewlines);
  if (inner.empty()) return std::nullopt;
  // This also rejects "[a] [b]", where the outer brackets belong to different pairs and the inner
  // text is "a] [b".
  if (inner.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  if (text::graphemeCount(inner) > maxMarkerLength) return std::nullopt;
  return std::string(inner);
}

StatusMarkerSplit splitStatusMarkers(std::string_view text) {
  StatusMarkerSplit split;
  std::vector<std::string_view> rest;
  bool anyMarker = false;
  std::size_t start = 0;
  // Running i up to and including text.size() closes the last line, which has no line feed after
  // it. "[A]\r\nfoo" counts as one line and, as it doesn't end in "]", yields no marker.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // A CRLF pair is one character that is not a line feed, so only a bare line feed ends a line.
    const bool lineEnds = i == text.size() || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
    if (!lineEnds) continue;
    const std::string_view line = text.substr(start, i - start);
    if (auto marker = statusMarker(text::trim(line, text::TrimSet::whitespacesAndNewlines))) {
      split.markers.push_back(std::move(*marker));
      anyMarker = true;
    } else {
      rest.push_back(line);
    }
    start = i + 1;
  }
  if (!anyMarker) {
    split.remainder = std::string(text);
    return split;
  }
  // A marker takes one line break with it: "a\n[x]\nb" leaves "a\nb", and "[x]\n" leaves an empty
  // remainder.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) split.remainder += '\n';
    split.remainder += rest[i];
  }
  return split;
}

// Events without a reviewer compare equal here and so share one group. The result is an index
// because push_back may move the groups; callers take their reference only after this call.
std::size_t ReviewActivityFeed::groupIndex(const std::optional<ReviewerID>& reviewer) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].reviewer == reviewer) return i;
  }
  groups.push_back(ReviewActivityGroup{reviewer, {}, false});
  return groups.size() - 1;
}

// Blank text returns before groupIndex(), so it creates no group. The id ends in the node count
// before the append, which stays unique because nodes are never removed: the third node of the
// solo group, if a status, is "status-solo-2".
void ReviewActivityFeed::appendStatus(std::string_view line, const std::optional<ReviewerID>& reviewer) {
  const std::string_view trimmed = text::trim(line, text::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return;
  const std::size_t index = groupIndex(reviewer);
  auto& group = groups[index];
  group.nodes.push_back(ReviewActivityNode::status(
      "status-" + nodeKey(reviewer) + "-" + std::to_string(group.nodes.size()), std::string(trimmed)));
  changes.push_back(ReviewActivityNodeChange{index, group.nodes.size() - 1});
  ++revision;
}

// progressPreamble: one status line of the whole text.  message: its markers as status lines, the rest
// dropped.  thought: its markers, then the rest extends the group's last reasoning node or starts one.
// plan: replaces the steps of the group's plan node or appends one.  toolActivity: merged into the
// node of the same call or appended.  stopped: finishes the group.  permissionRequested: a request the
// connection declined marks its tool call failed and adds the line saying so; any other is ignored.
void ReviewActivityFeed::apply(const ReviewActivityEvent& event) {
  const auto& reviewer = event.reviewer;
  const AgentSessionEvent& e = event.event;
  switch (e.kind()) {
    case AgentSessionEvent::Kind::progressPreamble:
      appendStatus(e.text(), reviewer);
      return;
    case AgentSessionEvent::Kind::message: {
      for (const auto& marker : splitStatusMarkers(e.text()).markers) appendStatus(marker, reviewer);
      return;
    }
    case AgentSessionEvent::Kind::thought: {
      StatusMarkerSplit split = splitStatusMarkers(e.text());
      // Markers go in before the remaining text, wherever they stood in the thought. Any marker
      // therefore makes a status node the last one, and the remainder starts a new reasoning node
      // instead of extending the earlier one.
      for (const auto& marker : split.markers) appendStatus(marker, reviewer);
      // Not trimmed: a remainder of blanks still extends the reasoning text.
      if (split.remainder.empty()) return;
      const std::size_t index = groupIndex(reviewer);
      auto& group = groups[index];
      // Only the very last node is extended: "Look" then "ing" become one node "Looking", while a
      // tool call appended between them leaves two.
      if (!group.nodes.empty() && group.nodes.back().kind == ReviewActivityNode::Kind::reasoning) {
        group.nodes.back().text += split.remainder;
      } else {
        group.nodes.push_back(ReviewActivityNode::reasoning(
            "thought-" + nodeKey(reviewer) + "-" + std::to_string(group.nodes.size()), std::move(split.remainder)));
      }
      changes.push_back(ReviewActivityNodeChange{index, group.nodes.size() - 1});
      ++revision;
      return;
    }
    case AgentSessionEvent::Kind::plan: {
      // An empty plan is ignored, so steps shown earlier stay.
      if (e.planSteps().empty()) return;
      const std::size_t index = groupIndex(reviewer);
      auto& group = groups[index];
      // The node count stands for "not found"; after the append below it is also the new node's
      // index, so the change entry is right either way.
      std::size_t at = group.nodes.size();
      for (std::size_t i = 0; i < group.nodes.size(); ++i) {
        if (group.nodes[i].kind != ReviewActivityNode::Kind::plan) continue;
        group.nodes[i].steps = e.planSteps();
        at = i;
        break;
      }
      if (at == group.nodes.size()) group.nodes.push_back(ReviewActivityNode::plan("plan-" + nodeKey(reviewer), e.planSteps()));
      changes.push_back(ReviewActivityNodeChange{index, at});
      ++revision;
      return;
    }
    case AgentSessionEvent::Kind::toolActivity:
      applyToolActivity(e.activity(), reviewer);
      return;
    case AgentSessionEvent::Kind::permissionRequested: {
      const AgentPermissionRequest& request = e.permissionRequest();
      const std::optional<std::string> line = declinedPermissionText(request);
      if (!line) return;
      // The tool node is updated before the status line is added, so a newly created one sits
      // above its explanation. Without a tool activity the line is still added.
      if (auto activity = declinedToolActivity(request)) applyToolActivity(*activity, reviewer);
      appendStatus(*line, reviewer);
      return;
    }
    case AgentSessionEvent::Kind::stopped:
      // A stop may be a reviewer's first event and then creates a finished group without nodes.
      // Later events can still add nodes to a finished group.
      groups[groupIndex(reviewer)].isFinished = true;
      ++revision;
      return;
  }
}

void ReviewActivityFeed::applyToolActivity(const AgentToolActivity& update, const std::optional<ReviewerID>& reviewer) {
  const std::size_t index = groupIndex(reviewer);
  auto& group = groups[index];
  // A group holds one node per call, and the call an update is for is nearly always a recent one.
  std::size_t at = group.nodes.size();
  // Testing before decrementing visits the last index down to 0 without wrapping the unsigned
  // counter.
  for (std::size_t i = group.nodes.size(); i-- > 0;) {
    ReviewActivityNode& node = group.nodes[i];
    if (node.kind != ReviewActivityNode::Kind::tool || node.activity.id != update.id) continue;
    // Merging in place keeps the call at its position in the timeline.
    node.activity = node.activity.merging(update);
    at = i;
    break;
  }
  if (at == group.nodes.size()) group.nodes.push_back(ReviewActivityNode::tool(update));
  changes.push_back(ReviewActivityNodeChange{index, at});
  ++revision;
}

// The entries in changes are positions in groups, so both are cleared together. revision keeps
// rising instead of restarting, so comparing it with an earlier value reveals the reset.
void ReviewActivityFeed::reset() {
  groups.clear();
  changes.clear();
  ++resets;
  ++revision;
}

// A group created by a stop alone holds no node and doesn't count as content.
bool ReviewActivityFeed::hasContent() const noexcept {
  for (const auto& group : groups) {
    if (!group.nodes.empty()) return true;
  }
  return false;
}

std::optional<std::string> lastUnfinishedGroupKey(const std::vector<ReviewActivityGroup>& groups) {
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    if (!it->isFinished) return it->identity();
  }
  return std::nullopt;
}

std::optional<std::string> ReviewActivityFeed::activeReviewerKey() const { return lastUnfinishedGroupKey(groups); }

// With two unfinished groups A and B, both holding nodes, a sequential run shows A queued and B
// running, a parallel run both running. The key must come from the same list as the group.
ReviewActivityPhase activityPhase(const ReviewActivityGroup& group, ReviewMode mode,
                                  const std::optional<std::string>& activeReviewerKey) {
  if (group.isFinished) return ReviewActivityPhase::finished;
  switch (mode) {
    case ReviewMode::sequential:
      return activeReviewerKey == group.identity() ? ReviewActivityPhase::running : ReviewActivityPhase::queued;
    case ReviewMode::parallel:
      return group.nodes.empty() ? ReviewActivityPhase::queued : ReviewActivityPhase::running;
  }
  return ReviewActivityPhase::queued;
}

std::vector<ReviewerActivity> reviewerActivity(const std::vector<ReviewActivityGroup>& groups, ReviewMode mode) {
  // The solo group takes part in this choice although it is left out of the result: if it is the
  // last unfinished one, a sequential run reports no reviewer as running.
  const std::optional<std::string> active = lastUnfinishedGroupKey(groups);
  std::vector<ReviewerActivity> out;
  for (const auto& group : groups) {
    if (group.reviewer) out.push_back(ReviewerActivity{*group.reviewer, activityPhase(group, mode, active)});
  }
  return out;
}

}  // namespace quorvex
