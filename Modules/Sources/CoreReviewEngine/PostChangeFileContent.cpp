/*
 * Gathers the lines that changed files have after the change and renders them as numbered text for
 * the prompt. load reads them from disk or from Git into a map keyed by path, and promptContents
 * matches that map against the diff and renders each file whole, as windows around its hunks, or
 * as a skeleton. loadPromptContents runs the two in that order. A file that can't be read is
 * simply absent from the map and so from the prompt, while a cancellation is passed on to the
 * caller.
 */
#include "CoreReviewEngine/PostChangeFileContent.h"

#include "CoreReviewPromptSupport/PromptLineNumbers.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "CoreReviewTools/ToolSupport.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/TextUnits.h"

#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

// Whole files and windows both write their lines through here, so a given line looks the same in
// either form.
void appendNumberedLine(std::string& out, std::int64_t number, std::string_view line) {
  appendLineNumberField(out, number);
  out += ' ';
  out += line;
}

// Fewer files per thread than this are numbered quicker by fewer threads.
constexpr std::size_t kFilesPerNumberingThread = 64;
// Reached from 192 files on, as 192 / 64 + 1 = 4.
constexpr std::size_t kMaxNumberingThreads = 4;

/// The text after the last dot of the path's file name; empty when it has none.
std::string_view fileExtension(std::string_view path) {
  // The folders are cut off first so that a dot in one of them isn't taken for the extension:
  // "v1.2/Makefile" gives nothing, "a/b.tar.gz" gives "gz".
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

/// The prompt leaves the file's diff out as too large: its content stays out as well, whether the
/// file is tracked or not.
bool diffOmittedAsLarge(const DiffFile& file) {
  const ReviewDiffRenderer::Options& options = ReviewDiffRenderer::Options::default_();
  const std::string rendering = ReviewDiffRenderer::renderFile(file);
  // A character takes at least one byte: a rendering within the budget in bytes is within it.
  if (static_cast<std::int64_t>(rendering.size()) <= options.maxFileChars) return false;
  // Characters are counted only for renderings whose byte size exceeds the budget. An omission for
  // any other reason than size doesn't keep the content out.
  return ReviewDiffRenderer::omissionReason(file, textunits::characterCount(rendering), options) ==
         ReviewDiffRenderer::OmissionReason::largeFile;
}

}  // namespace

const Logger& PostChangeFileContent::logger() {
  static const Logger log(std::string(kLogSubsystem), "ReviewEngine.PostChangeContent");
  return log;
}

std::string PostChangeFileContent::numberedText(const std::vector<std::string>& lines) {
  std::string out;
  std::size_t bytes = 0;
  // The 8 allows for what is added to each line. It affects only the reservation: a longer result
  // still comes out right, at the cost of another allocation.
  for (const std::string& line : lines) bytes += line.size() + 8;
  out.reserve(bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    appendNumberedLine(out, static_cast<std::int64_t>(i) + 1, lines[i]);
  }
  return out;
}

std::vector<PostChangeFileContent::LineRange> PostChangeFileContent::mergedRanges(std::vector<LineRange> ranges) {
  // A hunk that starts well past the end of the file gives an inverted range: start 50 with radius
  // 3 in a file of 40 lines makes 47 to 40, which is dropped here.
  std::erase_if(ranges, [](const LineRange& r) { return r.upper < r.lower; });
  // With the ranges ordered by start, each one needs comparing with the last merged range only.
  std::stable_sort(ranges.begin(), ranges.end(), [](const LineRange& a, const LineRange& b) { return a.lower < b.lower; });
  std::vector<LineRange> merged;
  for (const LineRange& r : ranges) {
    if (!merged.empty() && r.lower <= merged.back().upper + 1) {
      // The maximum matters when one range lies inside another: 5-8 after 1-20 must not shorten it
      // to 8.
      merged.back().upper = std::max(merged.back().upper, r.upper);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

// Expects ranges as mergedRanges returns them, since it neither sorts nor joins them and would
// print an overlapping line twice.
std::string PostChangeFileContent::windowsText(const std::vector<LineRange>& merged,
                                               const std::vector<std::string>& lines) {
  std::string out;
  bool first = true;
  // Puts the break before every piece but the first, so the text neither starts nor ends with an
  // extra one.
  const auto newLine = [&] {
    if (!first) out += '\n';
    first = false;
  };
  for (std::size_t w = 0; w < merged.size(); ++w) {
    if (w > 0) {
      newLine();
      out += "@@ ... @@";
    }
    // Ranges are clamped to the file where they are made; a caller's range beyond it shows nothing there.
    const std::int64_t lower = std::max<std::int64_t>(merged[w].lower, 1);
    const std::int64_t upper = std::min(merged[w].upper, static_cast<std::int64_t>(lines.size()));
    for (std::int64_t n = lower; n <= upper; ++n) {
      newLine();
      // Line numbers start at 1 and the vector at 0. The clamping above keeps n - 1 a valid index.
      appendNumberedLine(out, n, lines[static_cast<std::size_t>(n - 1)]);
    }
  }
  return out;
}

std::string PostChangeFileContent::windowedText(const DiffFile& file, const std::vector<std::string>& lines,
                                                std::int64_t radius) {
  const auto count = static_cast<std::int64_t>(lines.size());
  std::vector<LineRange> ranges;
  for (const Hunk& hunk : file.hunks) {
    const std::int64_t n = hunk.newSideLineCount();
    // A hunk with no lines on the new side has nothing to show. A file made up of such hunks alone
    // gives an empty text.
    if (n == 0) continue;
    // Both ends are inclusive and kept within the file. A hunk of 5 lines at 40 with radius 10 in
    // a file of 50 gives 30 to 50, as 40 + 4 + 10 = 54 is cut to 50.
    ranges.push_back({std::max<std::int64_t>(1, hunk.newStart - radius),
                      std::min(hunk.newStart + std::max<std::int64_t>(n - 1, 0) + radius, count)});
  }
  return windowsText(mergedRanges(std::move(ranges)), lines);
}

std::string PostChangeFileContent::skeletonText(const DiffFile& file, const std::vector<std::string>& lines,
                                                const CodeAwareCompressor& compressor) {
  std::string out;
  bool first = true;
  for (const CodeAwareCompressor::Line& line : compressor.compress(lines, fileExtension(file.path))) {
    if (!first) out += '\n';
    first = false;
    // The number is the line's place in the file, not in the skeleton, so the numbering jumps
    // after a collapsed run.
    appendLineNumberField(out, line.fromLine);
    out += ' ';
    switch (line.which) {
      case CodeAwareCompressor::Line::Case::kept: out += line.text; break;
      case CodeAwareCompressor::Line::Case::collapsed:
        out += line.text;
        out += "// \u2026 (";
        out += std::to_string(line.toLine - line.fromLine + 1);
        out += " lines)";
        break;
    }
  }
  return out;
}

std::string PostChangeFileContent::renderedText(const DiffFile& file, const std::vector<std::string>& lines,
                                                bool lighten, std::int64_t lineThreshold, std::int64_t radius) {
  // The threshold itself still counts as small, so a file of exactly that many lines is shown
  // whole unless lighten is set.
  if (lighten || static_cast<std::int64_t>(lines.size()) > lineThreshold) return windowedText(file, lines, radius);
  return numberedText(lines);
}

PromptFileContents PostChangeFileContent::promptContents(const Diff& diff, const PostChangeLines& fileLines,
                                                         bool lighten, bool compress) {
  // Holds pointers into diff and fileLines, so neither may change until the texts are built. Files
  // without loaded lines are skipped.
  std::vector<std::pair<const DiffFile*, const std::vector<std::string>*>> taken;
  for (const DiffFile& file : diff.files) {
    const auto it = fileLines.find(file.path);
    if (it != fileLines.end()) taken.emplace_back(&file, &it->second);
  }
  // Sized up front so that each thread writes only to its own files' slots and no lock is needed.
  std::vector<std::string> texts(taken.size());
  // Must not become a vector<bool>: that packs several flags into one byte, and threads setting
  // neighbouring ones would race.
  std::vector<char> left(taken.size(), 0);
  const auto render = [&](std::size_t i) {
    const auto [file, lines] = taken[i];
    if (diffOmittedAsLarge(*file)) {
      left[i] = 1;
      return;
    }
    texts[i] = compress ? skeletonText(*file, *lines, CodeAwareCompressor::default_())
                        : renderedText(*file, *lines, lighten, maxFullFileLines, windowRadius);
  };
  if (compress) {
    for (std::size_t i = 0; i < taken.size(); ++i) render(i);
  } else {
    // Numbered texts are pure and independent: the files of a large change are numbered on a few
    // threads at once.
    const std::size_t pieces = std::min<std::size_t>(kMaxNumberingThreads, taken.size() / kFilesPerNumberingThread + 1);
    parallelFor(pieces, [&](std::size_t piece) {
      // Each thread takes every pieces-th file. With 3 pieces, the first handles 0, 3, 6 and so
      // on, so no index is rendered twice.
      for (std::size_t i = piece; i < taken.size(); i += pieces) render(i);
    });
  }
  PromptFileContents contents;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    // A file left out gets no key at all, rather than an empty text.
    if (left[i] == 0) contents.insert_or_assign(taken[i].first->path, std::move(texts[i]));
  }
  return contents;
}

PostChangeLines PostChangeFileContent::load(const Diff& diff, const Review& review, const BookmarkStore& bookmarks,
                                            const BookmarkData& bookmark, GitService& git,
                                            const FileContentReader& reader) {
  std::vector<const DiffFile*> taken;
  for (const DiffFile& file : diff.files) {
    // A removed file has no content after the change, and a binary one has no lines to number.
    if (file.status != DiffFile::Status::removed && !file.isBinary) taken.push_back(&file);
  }
  PostChangeLines loaded;
  if (taken.empty()) return loaded;

  const bool workingTree = review.branchHead == "working tree";
  try {
    bookmarks.withAccessAsync(bookmark, [&](const std::filesystem::path& folder) {
      const RepoHandle repo = git.open(folder);
      if (workingTree) {
        // Files on disk are read as Git sees them: a link is its own text, never the file it points
        // at (which may lie anywhere, and would go to the model).
        for (const DiffFile* file : taken) {
          std::optional<std::vector<std::string>> lines = reader.lines(folder, file->path);
          // Neither an unreadable nor an empty file is stored, so an entry in the map holds at
          // least one line.
          if (lines && !lines->empty()) loaded.insert_or_assign(file->path, std::move(*lines));
        }
        return;
      }
      std::vector<std::string> paths;
      paths.reserve(taken.size());
      for (const DiffFile* file : taken) paths.push_back(file->path);
      std::vector<FileLinesResult> results;
      try {
        // One read for all files: the repository is opened once, not once per file.
        results = git.fileLinesBatch(repo, review.branchHead, paths);
      } catch (const CancellationError&) {
        // Caught ahead of the general handler, which would otherwise swallow the cancellation and
        // let the run go on without content.
        throw;
      } catch (const std::exception&) {
        // Every file counts as unreadable below.
      }
      // Results belong to paths by position. After a failed batch read results is empty, and the
      // loop does nothing.
      for (std::size_t i = 0; i < results.size() && i < paths.size(); ++i) {
        // An unreadable file is counted below, not logged on its own.
        auto* lines = std::get_if<std::vector<std::string>>(&results[i]);
        if (lines && !lines->empty()) loaded.insert_or_assign(std::move(paths[i]), std::move(*lines));
      }
    });
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    logger().error("post-change content unavailable for review {}: {}", review.id.description(),
                   errorDescription(error));
    // Drops whatever was loaded before the failure, so the caller gets no partial map from a
    // folder access that broke off.
    return {};
  }
  // Missing files are logged as one total and the rest are still returned.
  if (loaded.size() < taken.size()) {
    logger().error("missing post-change content for {}/{} files in review {}", taken.size() - loaded.size(),
                   taken.size(), review.id.description());
  }
  return loaded;
}

PromptFileContents PostChangeFileContent::loadPromptContents(const Diff& diff, const Review& review,
                                                             const BookmarkStore& bookmarks,
                                                             const BookmarkData& bookmark, GitService& git,
                                                             const FileContentReader& reader) {
  // With both switches off, files up to maxFullFileLines appear whole and longer ones as windows.
  return promptContents(diff, load(diff, review, bookmarks, bookmark, git, reader), false, false);
}

}  // namespace quorvex
