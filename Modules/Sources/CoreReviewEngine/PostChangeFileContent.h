// The post-change (new-side) lines of a review's changed files, and the texts the provider prompt
// shows of them: the whole file, windows of 30 lines around its hunks, or a code-aware skeleton.
// Every text numbers its lines as "[%4d] " of the new-file line number, so a model can cite new
// line numbers from any of them; windows are separated by the line "@@ ... @@".
//
// Loading reads from Git at the review's head ref, or from disk for a working-tree review; a
// working-tree file whose path resolves outside the repository (a committed symbolic link to
// ~/.aws/credentials, say) is never read and counts as missing. Loading never fails: an unreadable
// file is skipped and counted in an error line of the log, a failed bookmark access or repository
// open gives an empty map and an error line.
//
//   PostChangeLines lines = PostChangeFileContent::load(diff, review, bookmarks, repo.bookmark, git, reader);
//   PromptFileContents texts = PostChangeFileContent::promptContents(diff, lines, lighten, compress);
//
// load() blocks the calling thread on its reads: one batch read from Git for all files, or the disk
// reads one file after another; everything else is pure.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Review.h"
#include "CoreReviewEngine/CodeAwareCompressor.h"
#include "CoreReviewEngine/DiffReviewPrompt.h"
#include "CoreReviewPromptSupport/ReviewedDiffCommentAnchors.h"
#include "GitKit/GitService.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/Logger.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex {

class PostChangeFileContent {
 public:
  PostChangeFileContent() = delete;

  /// A closed range of line numbers; a range whose upper bound is below its lower bound is empty.
  struct LineRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    friend bool operator==(const LineRange&, const LineRange&) = default;
  };

  /// A file with more lines is sent as windows, not whole.
  static constexpr std::int64_t maxFullFileLines = 1500;
  /// Lines of context on each side of a change.
  static constexpr std::int64_t windowRadius = 30;
  /// Category "ReviewEngine.PostChangeContent".
  [[nodiscard]] static const Logger& logger();

  /// The new-side lines of every changed file that is neither removed nor binary and has at least
  /// one line, by path.
  [[nodiscard]] static PostChangeLines load(const Diff& diff, const Review& review, const BookmarkStore& bookmarks,
                                            const BookmarkData& bookmark, GitService& git,
                                            const FileContentReader& reader);
  /// load() rendered by the size rule alone (whole up to 1500 lines, else windows), never compressed.
  [[nodiscard]] static PromptFileContents loadPromptContents(const Diff& diff, const Review& review,
                                                             const BookmarkStore& bookmarks,
                                                             const BookmarkData& bookmark, GitService& git,
                                                             const FileContentReader& reader);

  /// One text per file with lines: the skeleton when `compress`; else windows when `lighten` or the
  /// file has more than 1500 lines; else the whole file. A file whose diff the prompt's renderer
  /// leaves out as too large (ReviewDiffRenderer's largeFile) gets no text either.
  [[nodiscard]] static PromptFileContents promptContents(const Diff& diff, const PostChangeLines& fileLines,
                                                         bool lighten, bool compress);
  /// Windows when `lighten` or the file has more than `lineThreshold` lines, else the whole file.
  [[nodiscard]] static std::string renderedText(const DiffFile& file, const std::vector<std::string>& lines,
                                                bool lighten, std::int64_t lineThreshold, std::int64_t radius);

  [[nodiscard]] static std::string numberedText(const std::vector<std::string>& lines);
  [[nodiscard]] static std::string windowedText(const DiffFile& file, const std::vector<std::string>& lines,
                                                std::int64_t radius);
  [[nodiscard]] static std::string skeletonText(const DiffFile& file, const std::vector<std::string>& lines,
                                                const CodeAwareCompressor& compressor);

  /// Empty ranges dropped, the rest ordered by start and joined where they overlap or touch.
  [[nodiscard]] static std::vector<LineRange> mergedRanges(std::vector<LineRange> ranges);
  /// The numbered lines of the merged ranges, "@@ ... @@" between ranges.
  [[nodiscard]] static std::string windowsText(const std::vector<LineRange>& merged, const std::vector<std::string>& lines);
};

}  // namespace quorvex
