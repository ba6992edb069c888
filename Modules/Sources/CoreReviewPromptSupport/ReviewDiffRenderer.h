// The one text form of a diff in prompts, anchors, previews and MCP payloads: one block per changed
// file, in diff order, each the file's full rendering or a two-line stub saying why it was left out,
// held within a per-file and a total character budget.
//
// A full rendering is a header line "--- <path> (<status word>)", the path as promptLine writes it
// (no control, quote or angle bracket of a name reaches the text), and, per hunk, the header
// "@@ hunk N: lines a–b → c–d @@" followed by one line per diff line: "[%4d] " of the new-side line
// number (" ---" for removed lines), the kind mark (" ", "+" or "-") and the text. Blocks are joined
// by single line feeds. Lengths are characters (grapheme clusters).
//
// Budget rule: files omitted for a file-level reason (excluded path, deletion, binary, lock file,
// too large) always become stubs; every other file is rendered in full when the running total plus
// one separator plus its length stays within maxTotalChars, else stubbed as over budget. Stubs are
// always written, so the text may exceed the total budget by their lengths. Every file reports its
// full size and token estimate, also when omitted.
//
//   auto rendered = ReviewDiffRenderer::render(diff);      // default options, 4 characters per token
//   for (const auto& f : rendered.files) if (f.isOmitted()) ...
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreReviewPromptSupport/PromptTokenEstimator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class ReviewDiffRenderer {
 public:
  ReviewDiffRenderer() = delete;

  struct Options {
    /// Largest full rendering of one file that may appear in the text.
    std::int64_t maxFileChars = 40000;
    /// Budget of the whole text.
    std::int64_t maxTotalChars = 160000;
    /// Paths the user excluded from review, compared with a file's path exactly (canonical
    /// equivalence, no case folding).
    DiffPathSet userExcludedPaths;

    /// 40000 per file, 160000 in total, nothing excluded: what every caller uses.
    [[nodiscard]] static const Options& default_();

    friend bool operator==(const Options&, const Options&) = default;
  };

  enum class OmissionReason { userExcludedPath, wholeFileDeletion, binary, lockFile, largeFile, diffBudget };

  struct RenderedFile {
    std::string path;
    /// The full rendering, or the stub when omitted.
    std::string text;
    /// Length of the full rendering, also when omitted.
    std::int64_t sourceChars = 0;
    /// sourceChars when omitted, else 0.
    std::int64_t omittedSourceChars = 0;
    /// Estimate of the full rendering.
    std::int64_t estimatedSourceTokens = 0;
    /// estimatedSourceTokens when omitted, else 0.
    std::int64_t estimatedOmittedSourceTokens = 0;
    std::optional<OmissionReason> omissionReason;

    /// Length of `text` in characters.
    [[nodiscard]] std::int64_t renderedChars() const;
    [[nodiscard]] bool isOmitted() const noexcept { return omissionReason.has_value(); }

    friend bool operator==(const RenderedFile& a, const RenderedFile& b);
  };

  struct RenderedDiff {
    std::string text;
    /// One per diff file, in diff order.
    std::vector<RenderedFile> files;

    [[nodiscard]] std::int64_t totalSourceChars() const noexcept;
    [[nodiscard]] std::int64_t totalOmittedSourceChars() const noexcept;
    [[nodiscard]] std::int64_t totalEstimatedSourceTokens() const noexcept;
    [[nodiscard]] std::int64_t totalEstimatedOmittedSourceTokens() const noexcept;
    [[nodiscard]] std::int64_t omittedFileCount() const noexcept;

    friend bool operator==(const RenderedDiff& a, const RenderedDiff& b);
  };

  /// The 22 lower-case lock-file names (".terraform.lock.hcl" … "yarn.lock").
  [[nodiscard]] static const DiffPathSet& lockFileNames();

  /// Renders every file in full, estimates it, and keeps it or stubs it by the budget rule.
  [[nodiscard]] static RenderedDiff render(const Diff& diff, const Options& options, const PromptTokenEstimator& estimator);
  /// render() with the default options and 4 characters per token.
  [[nodiscard]] static RenderedDiff render(const Diff& diff);
  /// The omission reason of each file, in diff order, as render(diff) gives it, without keeping the
  /// renderings.
  [[nodiscard]] static std::vector<std::optional<OmissionReason>> omissionReasons(const Diff& diff);
  /// The full rendering of one file.
  [[nodiscard]] static std::string renderFile(const DiffFile& file);
  /// The file-level reason to omit a file whose full rendering has `renderedChars` characters; reads
  /// only maxFileChars and userExcludedPaths; never diffBudget.
  [[nodiscard]] static std::optional<OmissionReason> omissionReason(const DiffFile& file, std::int64_t renderedChars,
                                                                    const Options& options);
  /// The stub: the header line, then "[diff omitted] <message> Summary: +A -R, H hunk(s), approx T
  /// diff tokens omitted."
  [[nodiscard]] static std::string omittedFileText(const DiffFile& file, OmissionReason reason,
                                                   std::int64_t estimatedTokens);
};

template <>
struct JsonEnumNames<ReviewDiffRenderer::OmissionReason> {
  static constexpr std::array names{"userExcludedPath", "wholeFileDeletion", "binary",
                                    "lockFile",         "largeFile",         "diffBudget"};
};

/// The case name ("lockFile").
[[nodiscard]] std::string_view rawValue(ReviewDiffRenderer::OmissionReason reason) noexcept;
/// The sentence an omitted file's stub carries ("Lock file omitted from AI review.").
[[nodiscard]] std::string_view stubMessage(ReviewDiffRenderer::OmissionReason reason) noexcept;

[[nodiscard]] std::size_t hashValue(const ReviewDiffRenderer::Options& value);
[[nodiscard]] std::size_t hashValue(const ReviewDiffRenderer::RenderedFile& value);
[[nodiscard]] std::size_t hashValue(const ReviewDiffRenderer::RenderedDiff& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::ReviewDiffRenderer::Options> {
  std::size_t operator()(const quorvex::ReviewDiffRenderer::Options& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ReviewDiffRenderer::RenderedFile> {
  std::size_t operator()(const quorvex::ReviewDiffRenderer::RenderedFile& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ReviewDiffRenderer::RenderedDiff> {
  std::size_t operator()(const quorvex::ReviewDiffRenderer::RenderedDiff& v) const { return quorvex::hashValue(v); }
};
