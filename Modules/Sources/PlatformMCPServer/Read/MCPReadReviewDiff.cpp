/*
 * Builds the JSON text of a review's diff, or of one file, from snapshot entries marked with the
 * prompt renderer's omission verdicts. A whole review is encoded in up to three forms, each tried
 * only when the one before exceeds the byte cap: full hunks, entries without hunks, then a leading
 * part of the list. A single file goes through the same marking but is never measured.
 */
#include "PlatformMCPServer/Read/MCPReadReviewDiff.h"

#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "PlatformMCPServer/Read/MCPReadPayloads.h"

#include <unordered_map>
#include <utility>

namespace quorvex {

// Verdicts are joined to entries by path, so entries sharing a path share one verdict, and each of
// them adds to the count.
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
  DiffPayload payload{false, omittedFilesHint(facing.omittedCount), std::move(facing.files), std::nullopt};
  std::string text = encodePayloadJSON(payload);
  // Compared as signed numbers, so a negative cap counts as exceeded instead of turning into a
  // huge unsigned one.
  if (static_cast<std::int64_t>(text.size()) <= maxBytes) return text;
  for (auto& entry : payload.files) {
    entry.hunks.clear();
    entry.postChangeLines.reset();
  }
  payload.truncated = true;
  const std::string fetch = " Fetch per-file diffs via quorvex://review/{reviewId}/diff/{filePath}.";
  // Replaces the hint about omitted files; their reasons stay on the entries.
  payload.hint = "Diff exceeds " + std::to_string(maxBytes) + " bytes." + fetch;
  text = encodePayloadJSON(payload);
  if (static_cast<std::int64_t>(text.size()) <= maxBytes) return text;

  // Even the list of files is over the cap: the leading files that fit are listed, and the hint
  // says how many there are.
  const std::size_t total = payload.files.size();
  const auto hintFor = [&](std::size_t listed) {
    return "Diff exceeds " + std::to_string(maxBytes) + " bytes, and so does the list of its " + std::to_string(total) +
           " files: only the first " + std::to_string(listed) + " are listed." + fetch;
  };
  payload.fileCount = static_cast<std::int64_t>(total);
  // Measured with the total in the hint, the longest number it can show, so a smaller count never
  // makes the text longer than this estimate.
  std::int64_t used = static_cast<std::int64_t>(
      encodePayloadJSON(DiffPayload{true, hintFor(total), {}, payload.fileCount}).size());
  std::size_t listed = 0;
  while (listed < total) {
    const std::int64_t entry =
        static_cast<std::int64_t>(writePayloadJSON(JsonCoding<DiffSnapshotFile>::encode(payload.files[listed])).size()) +
        1;
    // With a cap of 1000, 300 bytes used and entries of 250, the sums 550 and 800 fit and 1050
    // does not, so two are listed. Stopping here keeps the list a leading part even if a later
    // entry is smaller.
    if (used + entry > maxBytes) break;
    used += entry;
    ++listed;
  }
  payload.files.resize(listed);
  // The sum was an estimate, so the real text is measured and entries are dropped from the end
  // until it fits. An empty list is returned whatever its size, which ends the loop.
  for (;;) {
    payload.hint = hintFor(payload.files.size());
    text = encodePayloadJSON(payload);
    if (static_cast<std::int64_t>(text.size()) <= maxBytes || payload.files.empty()) return text;
    payload.files.pop_back();
  }
}

std::string fileDiffJSON(const DiffFile& file, const DiffSnapshot::LanguagesByPath& languages) {
  auto facing = modelFacingFiles(Diff({file}), languages);
  return encodePayloadJSON(
      DiffPayload{false, omittedFilesHint(facing.omittedCount), std::move(facing.files), std::nullopt});
}

// An omitted file still yields text, with its reason and no hunks; nothing is returned only when
// the path is not found.
std::optional<std::string> fileDiffJSON(const std::vector<DiffFile>& files, std::string_view path,
                                        const DiffSnapshot::LanguagesByPath& languages) {
  for (const auto& file : files) {
    if (file.path == path) return fileDiffJSON(file, languages);
  }
  return std::nullopt;
}

}  // namespace quorvex
