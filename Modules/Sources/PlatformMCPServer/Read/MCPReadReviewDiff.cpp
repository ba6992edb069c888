#include "PlatformMCPServer/Read/MCPReadReviewDiff.h"

#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "PlatformMCPServer/Read/MCPReadPayloads.h"

#include <unordered_map>
#include <utility>

namespace quorvex {

MCPReadModelFacingFiles modelFacingFiles(const Diff& diff, const DiffSnapshot::LanguagesByPath& languages) {
  MCPReadModelFacingFiles result{DiffSnapshot(diff.files, languages, {}).files, 0};
  // Only the verdicts are used; the rendered text is dropped. A later file of the same path wins.
  std::unordered_map<std::string, ReviewDiffRenderer::OmissionReason> reasons;
  for (auto& rendered : ReviewDiffRenderer::render(diff).files) {
    if (rendered.omissionReason) reasons.insert_or_assign(std::move(rendered.path), *rendered.omissionReason);
    else reasons.erase(rendered.path);
  }
  for (auto& entry : result.files) {
    const auto reason = reasons.find(entry.path);
    if (reason == reasons.end()) continue;
    ++result.omittedCount;
    entry.omissionReason = std::string(rawValue(reason->second));
    entry.hunks.clear();
    entry.postChangeLines.reset();
  }
  return result;
}

std::optional<std::string> omittedFilesHint(std::int64_t count) {
  if (count < 1) return std::nullopt;
  return std::to_string(count) +
         " file(s) were omitted from the model-facing diff because they are binary, lock, deleted, oversized, or "
         "beyond the diff budget.";
}

std::string reviewDiffJSON(const Diff& diff, const DiffSnapshot::LanguagesByPath& languages, std::int64_t maxBytes) {
  auto facing = modelFacingFiles(diff, languages);
  DiffPayload payload{false, omittedFilesHint(facing.omittedCount), std::move(facing.files)};
  std::string text = encodePayloadJSON(payload);
  if (static_cast<std::int64_t>(text.size()) <= maxBytes) return text;
  for (auto& entry : payload.files) {
    entry.hunks.clear();
    entry.postChangeLines.reset();
  }
  payload.truncated = true;
  payload.hint = "Diff exceeds " + std::to_string(maxBytes) +
                 " bytes. Fetch per-file diffs via quorvex://review/{reviewId}/diff/{filePath}.";
  return encodePayloadJSON(payload);
}

std::string fileDiffJSON(const DiffFile& file, const DiffSnapshot::LanguagesByPath& languages) {
  auto facing = modelFacingFiles(Diff({file}), languages);
  return encodePayloadJSON(DiffPayload{false, omittedFilesHint(facing.omittedCount), std::move(facing.files)});
}

std::optional<std::string> fileDiffJSON(const std::vector<DiffFile>& files, std::string_view path,
                                        const DiffSnapshot::LanguagesByPath& languages) {
  for (const auto& file : files) {
    if (file.path == path) return fileDiffJSON(file, languages);
  }
  return std::nullopt;
}

}  // namespace quorvex
