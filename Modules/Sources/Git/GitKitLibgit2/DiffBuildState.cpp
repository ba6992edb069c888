/*
 * Turns the flat callback sequence of git_diff_foreach into nested file, hunk and line values.
 * Callbacks must come in the order file, hunk, line: a hunk records the index of its first line,
 * and a line records its place in one growing text. The next file callback closes the open file,
 * and takeHunks() then cuts its lines from shared copies of that text. finish() has to come last,
 * because no later file closes the final one.
 */
#include "GitKitLibgit2/DiffBuildState.h"

#include "GitKit/GitError.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"

#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

namespace quorvex {
namespace {

// Untracked files count as added and copies as renamed, so a copy can carry its old path too.
// Statuses not listed, such as a type change, come out as modified.
DiffFile::Status statusOf(git_delta_t status) {
  switch (status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_UNTRACKED: return DiffFile::Status::added;
    case GIT_DELTA_DELETED: return DiffFile::Status::removed;
    case GIT_DELTA_RENAMED:
    case GIT_DELTA_COPIED: return DiffFile::Status::renamed;
    default: return DiffFile::Status::modified;
  }
}

// Most diff text is ASCII: checking eight bytes at a time lets such lines skip UTF-8 validation.
bool isASCII(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 8) {
    std::uint64_t word;
    // Copying the bytes keeps the read valid at any alignment. Byte order does not matter, since
    // the mask tests the top bit of each byte alike.
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080ULL) != 0) return false;
    p += 8;
    n -= 8;
  }
  unsigned char any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return (any & 0x80) == 0;
}

std::optional<std::string> pathText(const char* path) {
  if (path == nullptr) return std::nullopt;
  std::string_view bytes(path);
  if (isASCII(bytes)) return std::string(bytes);
  // Reversible, so that names differing only in bytes that are not UTF-8 stay two files.
  return pathFromBytes(bytes);
}

// The callbacks must not let an exception cross libgit2's C frames: it is kept and rethrown once
// git_diff_foreach has unwound.
struct Payload {
  // Not owned: the state and this payload both live on the stack of files() while the iteration
  // runs.
  DiffBuildState* state;
  std::exception_ptr error;
};

int onFile(const git_diff_delta* delta, float, void* raw) {
  auto* payload = static_cast<Payload*>(raw);
  try {
    payload->state->fileStarted(*delta);
    return 0;
  } catch (...) {
    payload->error = std::current_exception();
    // A nonzero result makes libgit2 stop the iteration, so no further callback runs after the
    // failure.
    return -1;
  }
}

int onHunk(const git_diff_delta*, const git_diff_hunk* hunk, void* raw) {
  auto* payload = static_cast<Payload*>(raw);
  try {
    payload->state->hunkStarted(*hunk);
    return 0;
  } catch (...) {
    payload->error = std::current_exception();
    return -1;
  }
}

int onLine(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* raw) {
  auto* payload = static_cast<Payload*>(raw);
  try {
    payload->state->lineReceived(*line);
    return 0;
  } catch (...) {
    payload->error = std::current_exception();
    return -1;
  }
}

}  // namespace

std::vector<DiffFile> DiffBuildState::files(git_diff* diff) {
  DiffBuildState state;
  Payload payload{&state, nullptr};
  // Clears an earlier message, which would otherwise be reported if this iteration failed without
  // setting one.
  clearLibgit2Error();
  const int code = git_diff_foreach(diff, onFile, nullptr, onHunk, onLine, &payload);
  // Checked before the code: a callback that failed also makes the code nonzero, and its own
  // exception would be lost behind diffFailed.
  if (payload.error) std::rethrow_exception(payload.error);
  if (code != 0) {
    throw GitError::diffFailed(libgit2ErrorOr("git_diff_foreach failed (code " + std::to_string(code) + ")"));
  }
  return state.finish();
}

namespace {

std::string_view withoutTerminator(std::string_view content) {
  if (!content.empty() && content.back() == '\n') {
    content.remove_suffix(1);
    // Only one carriage return goes with the line feed: "a\r\r\n" becomes "a\r".
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  } else if (!content.empty() && content.back() == '\r') {
    content.remove_suffix(1);
  }
  return content;
}

}  // namespace

std::string DiffBuildState::lineText(std::string_view content) {
  std::string text;
  appendLineText(content, text);
  return text;
}

void DiffBuildState::appendLineText(std::string_view content, std::string& out) {
  // A line feed or carriage return never belongs to a multi-byte sequence, so cutting the
  // terminator before decoding gives the same text as cutting it after.
  content = withoutTerminator(content);
  if (isASCII(content)) {
    out.append(content);
  } else {
    out += text::decodeUTF8Lossy(content);
  }
}

std::vector<Hunk> DiffBuildState::takeHunks() {
  std::vector<Hunk> hunks;
  hunks.reserve(pendingHunks_.size());
  // One buffer per file unless its text is too large for one; then each buffer takes as many whole
  // lines as fit (at least one).
  std::optional<DiffLineText::SharedBuffer> buffer;
  // The part of pendingText_ that the current buffer holds, end excluded. Line offsets count from
  // the start of the file's text, so bufferStart is subtracted before they are used on the buffer.
  std::size_t bufferStart = 0;
  std::size_t bufferEnd = 0;
  for (std::size_t h = 0; h < pendingHunks_.size(); ++h) {
    const std::size_t first = pendingHunks_[h].firstLine;
    const std::size_t end = h + 1 < pendingHunks_.size() ? pendingHunks_[h + 1].firstLine : pendingLines_.size();
    // The lines are packed while their texts are parts of one buffer, as a hunk's are unless the
    // file's text took more than one.
    std::optional<DiffLines::Packer> packer;
    std::vector<DiffLine> lines;
    for (std::size_t i = first; i < end; ++i) {
      const PendingLine& line = pendingLines_[i];
      if (!buffer || line.textOffset + line.textSize > bufferEnd) {
        bufferStart = line.textOffset;
        bufferEnd = pendingText_.size();
        if (bufferEnd - bufferStart > maxSharedText_) {
          // With a limit of 10 and three lines of 4 bytes, the first buffer ends at 8, since the
          // third line would need 12; that line then opens a buffer covering 8 to 12.
          std::size_t last = i;
          while (last + 1 < pendingLines_.size() &&
                 pendingLines_[last + 1].textOffset + pendingLines_[last + 1].textSize - bufferStart <= maxSharedText_) {
            ++last;
          }
          bufferEnd = pendingLines_[last].textOffset + pendingLines_[last].textSize;
        }
        buffer.emplace(std::string_view(pendingText_).substr(bufferStart, bufferEnd - bufferStart));
        // The hunk runs on into another buffer, so the lines packed so far become separate values
        // and the rest of the hunk is appended to them.
        if (packer) {
          lines = packer->finish().view();
          packer.reset();
        }
      }
      // Created after the buffer is chosen, as it packs lines of that one buffer, and only at the
      // first line, so a hunk that lost its packer gets no second one.
      if (i == first) packer.emplace(*buffer, end - first);
      if (packer) {
        packer->add(line.kind, line.textOffset - bufferStart, line.textSize, line.oldLine, line.newLine);
      } else {
        lines.emplace_back(line.kind, buffer->text(line.textOffset - bufferStart, line.textSize), line.oldLine,
                           line.newLine);
      }
    }
    // A hunk without lines never gets a packer and takes the empty list.
    hunks.emplace_back(pendingHunks_[h].oldStart, pendingHunks_[h].newStart,
                       packer ? packer->finish() : DiffLines(std::move(lines)));
  }
  pendingHunks_.clear();
  pendingLines_.clear();
  pendingText_.clear();
  return hunks;
}

void DiffBuildState::closeFile() {
  if (!currentPath_) return;
  files_.emplace_back(std::move(*currentPath_), std::move(currentOldPath_), takeHunks(), currentStatus_,
                      currentIsBinary_);
  // Moving out of an optional leaves it engaged; without the reset the next closeFile() would add
  // this file again.
  currentPath_.reset();
  currentOldPath_.reset();
}

void DiffBuildState::fileStarted(const git_diff_delta& delta) {
  // Must run before the fields below are overwritten, since it still needs the previous file's
  // paths, status and binary flag.
  closeFile();
  // Hunks reported before any file belong to none.
  pendingHunks_.clear();
  pendingLines_.clear();
  pendingText_.clear();
  currentPath_ = pathText(delta.new_file.path);
  if (!currentPath_) currentPath_ = pathText(delta.old_file.path);
  currentStatus_ = statusOf(delta.status);
  currentOldPath_.reset();
  if (currentStatus_ == DiffFile::Status::renamed && currentPath_) {
    auto oldPath = pathText(delta.old_file.path);
    // The old path is kept only when it differs from the current one.
    if (oldPath && *oldPath != *currentPath_) currentOldPath_ = std::move(oldPath);
  }
  currentIsBinary_ = (delta.flags & GIT_DIFF_FLAG_BINARY) != 0;
}

void DiffBuildState::hunkStarted(const git_diff_hunk& hunk) {
  // The number of lines so far is the index that the hunk's first line will get.
  pendingHunks_.push_back({hunk.old_start, hunk.new_start, pendingLines_.size()});
}

void DiffBuildState::lineReceived(const git_diff_line& line) {
  // A binary file still appears in the result, with its flag set but no lines.
  if (currentIsBinary_) return;
  DiffLine::Kind kind = DiffLine::Kind::context;
  if (line.origin == GIT_DIFF_LINE_ADDITION) {
    kind = DiffLine::Kind::added;
  } else if (line.origin == GIT_DIFF_LINE_DELETION) {
    kind = DiffLine::Kind::removed;
  }
  DiffLineNumber oldLine;
  DiffLineNumber newLine;
  // libgit2 gives -1 for a side the line does not exist on, such as the old side of an added line;
  // that number then stays unset.
  if (line.old_lineno >= 0) oldLine = line.old_lineno;
  if (line.new_lineno >= 0) newLine = line.new_lineno;
  const std::size_t offset = pendingText_.size();
  appendLineText(std::string_view(line.content, line.content_len), pendingText_);
  // The size is measured after decoding, as it can differ from content_len: the terminator is
  // gone, and U+FFFD takes three bytes.
  pendingLines_.push_back({kind, oldLine, newLine, offset, pendingText_.size() - offset});
}

std::vector<DiffFile> DiffBuildState::finish() {
  closeFile();
  // closeFile() returns early when no file is open, so hunks and lines received without one are
  // dropped here.
  pendingHunks_.clear();
  pendingLines_.clear();
  pendingText_.clear();
  currentIsBinary_ = false;
  return std::exchange(files_, {});
}

}  // namespace quorvex
