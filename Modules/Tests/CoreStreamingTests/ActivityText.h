// A compact text of activity groups for test expectations:
//   group identity, "!" when finished, then "[" nodes joined by " | " "]"; groups joined by " ; ".
// A node is its identity, "=" and its payload: the text (line feeds as "⏎"), a tool's
// "title,status", or a plan's step summaries joined by ",".
#pragma once

#include "CoreStreaming/ReviewActivity.h"

#include <string>
#include <vector>

namespace quorvex::testing {

inline std::string describe(const ReviewActivityNode& node) {
  std::string out = node.identity() + "=";
  switch (node.kind) {
    case ReviewActivityNode::Kind::status:
    case ReviewActivityNode::Kind::reasoning:
      for (char c : node.text) out += c == '\n' ? std::string("⏎") : std::string(1, c);
      break;
    case ReviewActivityNode::Kind::tool:
      out += node.activity.title.value_or("-") + "," +
             (node.activity.status ? std::string(rawValue(*node.activity.status)) : std::string("-"));
      break;
    case ReviewActivityNode::Kind::plan:
      for (std::size_t i = 0; i < node.steps.size(); ++i) out += (i ? "," : "") + node.steps[i].summary;
      break;
  }
  return out;
}

inline std::string describe(const std::vector<ReviewActivityGroup>& groups) {
  std::string out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) out += " ; ";
    out += groups[g].identity() + (groups[g].isFinished ? "!" : "") + "[";
    for (std::size_t n = 0; n < groups[g].nodes.size(); ++n) out += (n ? " | " : "") + describe(groups[g].nodes[n]);
    out += "]";
  }
  return out;
}

}  // namespace quorvex::testing
