// What a review will actually send, before it starts: per changed file its line counts, the size and
// token estimate of its full rendering, and why the prompt leaves it out, if it does. Computed with
// the diff renderer's own rules, so preview and prompt agree file by file.
//
//   ReviewScopePreview preview(diff, ReviewDiffRenderer::Options::default_(), CharacterPromptTokenEstimator(4));
//   preview.omittedFileCount();
//
// A plain value; pure computation.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreReviewPromptSupport/PromptTokenEstimator.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class ReviewScopePreview {
 public:
  /// The renderer's reasons under the names the user sees.
  enum class OmissionReason { userExcludedPath, deletedFile, binaryFile, lowValueFileType, largeFile, diffBudget };

  struct File {
    /// Equal to path.
    std::string id;
    std::string path;
    DiffFile::Status status = DiffFile::Status::modified;
    std::int64_t addedLineCount = 0;
    std::int64_t removedLineCount = 0;
    std::int64_t sourceChars = 0;
    std::int64_t estimatedSourceTokens = 0;
    std::optional<OmissionReason> omissionReason;

    File(std::string path, DiffFile::Status status, std::int64_t addedLineCount, std::int64_t removedLineCount,
         std::int64_t sourceChars, std::int64_t estimatedSourceTokens, std::optional<OmissionReason> omissionReason);

    [[nodiscard]] std::int64_t changedLineCount() const noexcept { return addedLineCount + removedLineCount; }
    [[nodiscard]] bool isIncluded() const noexcept { return !omissionReason.has_value(); }

    friend bool operator==(const File& a, const File& b);
  };

  /// Renders the diff with the options and estimator and describes each file.
  ReviewScopePreview(const Diff& diff, const ReviewDiffRenderer::Options& options, const PromptTokenEstimator& estimator);
  explicit ReviewScopePreview(std::vector<File> files) : files(std::move(files)) {}

  /// In diff order.
  std::vector<File> files;

  [[nodiscard]] std::int64_t fileCount() const noexcept { return static_cast<std::int64_t>(files.size()); }
  [[nodiscard]] std::vector<File> includedFiles() const;
  [[nodiscard]] std::vector<File> omittedFiles() const;
  [[nodiscard]] std::int64_t includedFileCount() const noexcept;
  [[nodiscard]] std::int64_t omittedFileCount() const noexcept;
  [[nodiscard]] std::int64_t totalChangedLineCount() const noexcept;
  [[nodiscard]] std::int64_t includedChangedLineCount() const noexcept;
  [[nodiscard]] std::int64_t omittedChangedLineCount() const noexcept;
  [[nodiscard]] std::int64_t totalEstimatedSourceTokens() const noexcept;
  [[nodiscard]] std::int64_t omittedEstimatedSourceTokens() const noexcept;

  friend bool operator==(const ReviewScopePreview& a, const ReviewScopePreview& b) { return a.files == b.files; }
};

/// The preview reason for a renderer reason (same position).
[[nodiscard]] ReviewScopePreview::OmissionReason reviewScopeOmissionReason(ReviewDiffRenderer::OmissionReason reason) noexcept;

[[nodiscard]] std::size_t hashValue(const ReviewScopePreview::File& value);
[[nodiscard]] std::size_t hashValue(const ReviewScopePreview& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::ReviewScopePreview::File> {
  std::size_t operator()(const quorvex::ReviewScopePreview::File& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ReviewScopePreview> {
  std::size_t operator()(const quorvex::ReviewScopePreview& v) const { return quorvex::hashValue(v); }
};
