#include "GitKitLibgit2/DiffBuildState.h"

#include "GitKit/GitError.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "PlatformFoundation/Text.h"

#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

namespace quorvex {
namespace {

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
  return text::decodeUTF8Lossy(bytes);
}

// The callbacks must not let an exception cross libgit2's C frames: it is kept and rethrown once
// git_diff_foreach has unwound.
struct Payload {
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
  clearLibgit2Error();
  const int code = git_diff_foreach(diff, onFile, nullptr, onHunk, onLine, &payload);
  if (payload.error) std::rethrow_exception(payload.error);
  if (code != 0) {
    throw GitError::diffFailed(libgit2ErrorOr("git_diff_foreach failed (code " + std::to_string(code) + ")"));
  }
  return state.finish();
}

std::string DiffBuildState::lineText(std::string_view content) {
  if (!content.empty() && content.back() == '\n') {
    content.remove_suffix(1);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  } else if (!content.empty() && content.back() == '\r') {
    content.remove_suffix(1);
  }
  // A line feed or carriage return never belongs to a multi-byte sequence, so cutting the
  // terminator before decoding gives the same text as cutting it after.
  if (isASCII(content)) return std::string(content);
  return text::decodeUTF8Lossy(content);
}

void DiffBuildState::closeHunk() {
  if (!hasOpenHunk_) return;
  // The lines collect in one buffer that keeps its capacity; each hunk gets an array of exactly its
  // size, so a large diff holds no slack and the buffer is not reallocated per hunk.
  std::vector<DiffLine> lines(std::make_move_iterator(currentHunkLines_.begin()),
                              std::make_move_iterator(currentHunkLines_.end()));
  currentHunks_.emplace_back(currentHunkOldStart_, currentHunkNewStart_, std::move(lines));
  currentHunkLines_.clear();
  hasOpenHunk_ = false;
}

void DiffBuildState::closeFile() {
  if (!currentPath_) return;
  files_.emplace_back(*currentPath_, currentOldPath_, std::move(currentHunks_), currentStatus_, currentIsBinary_);
}

void DiffBuildState::fileStarted(const git_diff_delta& delta) {
  closeHunk();
  closeFile();
  currentHunks_ = {};
  currentPath_ = pathText(delta.new_file.path);
  if (!currentPath_) currentPath_ = pathText(delta.old_file.path);
  currentStatus_ = statusOf(delta.status);
  currentOldPath_.reset();
  if (currentStatus_ == DiffFile::Status::renamed && currentPath_) {
    auto oldPath = pathText(delta.old_file.path);
    if (oldPath && *oldPath != *currentPath_) currentOldPath_ = std::move(oldPath);
  }
  currentIsBinary_ = (delta.flags & GIT_DIFF_FLAG_BINARY) != 0;
}

void DiffBuildState::hunkStarted(const git_diff_hunk& hunk) {
  closeHunk();
  currentHunkOldStart_ = hunk.old_start;
  currentHunkNewStart_ = hunk.new_start;
  currentHunkLines_.clear();
  hasOpenHunk_ = true;
}

void DiffBuildState::lineReceived(const git_diff_line& line) {
  if (currentIsBinary_) return;
  DiffLine::Kind kind = DiffLine::Kind::context;
  if (line.origin == GIT_DIFF_LINE_ADDITION) {
    kind = DiffLine::Kind::added;
  } else if (line.origin == GIT_DIFF_LINE_DELETION) {
    kind = DiffLine::Kind::removed;
  }
  std::optional<std::int64_t> oldLine;
  std::optional<std::int64_t> newLine;
  if (line.old_lineno >= 0) oldLine = line.old_lineno;
  if (line.new_lineno >= 0) newLine = line.new_lineno;
  currentHunkLines_.emplace_back(kind, lineText(std::string_view(line.content, line.content_len)), oldLine, newLine);
}

std::vector<DiffFile> DiffBuildState::finish() {
  closeHunk();
  closeFile();
  currentPath_.reset();
  currentOldPath_.reset();
  currentHunks_ = {};
  currentIsBinary_ = false;
  return std::exchange(files_, {});
}

}  // namespace quorvex
