// The nine review tools as "tools/list" shows them: names, descriptions and input schemas. The
// schemas are advisory; the tools enforce their own argument checks.
#pragma once

#include "PlatformMCPServer/Protocol/MCPServiceValues.h"

#include <string_view>
#include <vector>

namespace quorvex {

/// The tool names, in catalogue order.
namespace MCPWriteToolName {
inline constexpr std::string_view repoList = "quorvex.repo.list";
inline constexpr std::string_view reviewersList = "quorvex.reviewers.list";
inline constexpr std::string_view reviewStart = "quorvex.review.start";
inline constexpr std::string_view reviewDiff = "quorvex.review.diff";
inline constexpr std::string_view reviewResults = "quorvex.review.results";
inline constexpr std::string_view reviewCancel = "quorvex.review.cancel";
inline constexpr std::string_view commentAppend = "quorvex.comment.append";
inline constexpr std::string_view annotationAppend = "quorvex.annotation.append";
inline constexpr std::string_view reviewFinalize = "quorvex.review.finalize";
}  // namespace MCPWriteToolName

/// The catalogue, built once on first use (safe from several threads) and never changed: nine
/// descriptors in the order above, each with a description and an input schema and none with a title.
[[nodiscard]] const std::vector<MCPToolDescriptor>& mcpWriteToolCatalogue();

}  // namespace quorvex
