// The diff a client reads: the model-facing diff as structured hunks. Files the review prompts'
// diff renderer leaves out (default limits) keep their entry with the reason and no hunks, and a hint
// counts them. The whole-review text is capped: above the cap only the file list is sent, with a hint
// to fetch files one by one; the per-file diff has no cap.
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/DiffSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The cap the resource provider puts on a whole-review diff text: 256 KiB of UTF-8.
inline constexpr std::int64_t mcpReadReviewDiffMaxBytes = 262144;

struct MCPReadModelFacingFiles {
  /// One entry per diff file, in diff order; never an old path or post-change lines.
  std::vector<DiffSnapshotFile> files;
  /// How many entries carry an omission reason.
  std::int64_t omittedCount = 0;
};

/// The file entries of a diff with the renderer's verdicts applied: a left-out file has its reason
/// word in `omissionReason` and no hunks.
[[nodiscard]] MCPReadModelFacingFiles modelFacingFiles(const Diff& diff, const DiffSnapshot::LanguagesByPath& languages);

/// Nothing below 1; otherwise "<count> file(s) were omitted from the model-facing diff because …".
[[nodiscard]] std::optional<std::string> omittedFilesHint(std::int64_t count);

/// The DiffPayload text of a whole review. When it is over `maxBytes` bytes, the truncated form: every
/// entry without hunks and a hint naming the per-file address shape (not measured again).
/// Throws what encodePayloadJSON throws.
[[nodiscard]] std::string reviewDiffJSON(const Diff& diff, const DiffSnapshot::LanguagesByPath& languages,
                                         std::int64_t maxBytes);

/// The DiffPayload text of one file, rendered alone, so only per-file reasons can leave it out.
[[nodiscard]] std::string fileDiffJSON(const DiffFile& file, const DiffSnapshot::LanguagesByPath& languages);

/// The DiffPayload text of the first file whose path is exactly `path` (an old path does not
/// match), rendered alone, so only per-file reasons can leave it out; nothing when no file has it.
[[nodiscard]] std::optional<std::string> fileDiffJSON(const std::vector<DiffFile>& files, std::string_view path,
                                                      const DiffSnapshot::LanguagesByPath& languages);

}  // namespace quorvex
