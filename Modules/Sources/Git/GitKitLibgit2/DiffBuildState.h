// DiffBuildState: collects libgit2's per-file, per-hunk and per-line callbacks into DiffFile values.
//
// One state lives for one diff. files() drives git_diff_foreach over a finished git_diff and hands
// back the files in libgit2's delta order; it throws GitError::diffFailed when the iteration fails
// and never returns a partial result. The three callbacks are public so tests can feed a state by hand.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class DiffBuildState {
 public:
  /// Runs the collector over `diff` (not consumed; the caller frees it).
  [[nodiscard]] static std::vector<DiffFile> files(git_diff* diff);

  /// The lines of one file share one text buffer of at most `maxSharedText` bytes; a file with more
  /// text gets several, each of whole lines (a line longer than DiffLineText::kMaxSize fails with
  /// std::length_error).
  explicit DiffBuildState(std::size_t maxSharedText = DiffLineText::kMaxSize) : maxSharedText_(maxSharedText) {}

  void fileStarted(const git_diff_delta& delta);
  void hunkStarted(const git_diff_hunk& hunk);
  void lineReceived(const git_diff_line& line);
  /// Closes the open hunk and file and gives every file collected; the state starts over.
  [[nodiscard]] std::vector<DiffFile> finish();

  /// A line's content as DiffLine text: one trailing CR LF, LF or CR removed, then decoded as UTF-8
  /// with each invalid sequence replaced by U+FFFD.
  [[nodiscard]] static std::string lineText(std::string_view content);
  /// The same, appended to `out`.
  static void appendLineText(std::string_view content, std::string& out);

 private:
  void closeFile();
  [[nodiscard]] std::vector<Hunk> takeHunks();

  std::size_t maxSharedText_;
  std::vector<DiffFile> files_;
  std::optional<std::string> currentPath_;
  std::optional<std::string> currentOldPath_;
  DiffFile::Status currentStatus_ = DiffFile::Status::modified;
  bool currentIsBinary_ = false;
  // The open file's hunks and lines are kept as plain records and its texts in one buffer until the
  // file closes; then each hunk gets its lines in an array of exactly their number, all viewing one
  // shared copy of the file's text (no allocation per line, no line moved twice).
  struct PendingHunk {
    std::int64_t oldStart = 0;
    std::int64_t newStart = 0;
    std::size_t firstLine = 0;
  };
  struct PendingLine {
    DiffLine::Kind kind = DiffLine::Kind::context;
    DiffLineNumber oldLine;
    DiffLineNumber newLine;
    std::size_t textOffset = 0;
    std::size_t textSize = 0;
  };
  std::vector<PendingHunk> pendingHunks_;
  std::vector<PendingLine> pendingLines_;
  std::string pendingText_;
};

}  // namespace quorvex
