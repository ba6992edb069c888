/*
 * Renders a diff once and keeps, for each changed file, its line counts, rendered size, token
 * estimate and omission reason. The counts and sums walk that list again on every call and cache
 * nothing, so a change to the public list shows in the next answer. A file counts as included
 * exactly when it has no omission reason. Equality and hashing cover the same fields and both
 * treat texts canonically, so a field added to one belongs in the other.
 */
#include "CoreReviewPromptSupport/ReviewScopePreview.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

// The switch has no default, so compilers that check enum switches can point out a renderer reason
// added without a case here. The return after it covers only a value outside the enumerators.
ReviewScopePreview::OmissionReason reviewScopeOmissionReason(ReviewDiffRenderer::OmissionReason reason) noexcept {
  using From = ReviewDiffRenderer::OmissionReason;
  using To = ReviewScopePreview::OmissionReason;
  switch (reason) {
    case From::userExcludedPath: return To::userExcludedPath;
    case From::wholeFileDeletion: return To::deletedFile;
    case From::binary: return To::binaryFile;
    case From::lockFile: return To::lowValueFileType;
    case From::largeFile: return To::largeFile;
    case From::diffBudget: return To::diffBudget;
  }
  return To::diffBudget;
}

// The id is copied from the parameter before the path is moved out of it. This relies on id being
// declared before path in the struct, because members are initialised in declaration order.
ReviewScopePreview::File::File(std::string path, DiffFile::Status status, std::int64_t addedLineCount,
                               std::int64_t removedLineCount, std::int64_t sourceChars,
                               std::int64_t estimatedSourceTokens, std::optional<OmissionReason> omissionReason)
    : id(path),
      path(std::move(path)),
      status(status),
      addedLineCount(addedLineCount),
      removedLineCount(removedLineCount),
      sourceChars(sourceChars),
      estimatedSourceTokens(estimatedSourceTokens),
      omissionReason(omissionReason) {}

bool operator==(const ReviewScopePreview::File& a, const ReviewScopePreview::File& b) {
  return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.path, b.path) && a.status == b.status &&
         a.addedLineCount == b.addedLineCount && a.removedLineCount == b.removedLineCount &&
         a.sourceChars == b.sourceChars && a.estimatedSourceTokens == b.estimatedSourceTokens &&
         a.omissionReason == b.omissionReason;
}

ReviewScopePreview::ReviewScopePreview(const Diff& diff, const ReviewDiffRenderer::Options& options,
                                       const PromptTokenEstimator& estimator) {
  const ReviewDiffRenderer::RenderedDiff rendered = ReviewDiffRenderer::render(diff, options, estimator);
  files.reserve(diff.files.size());
  for (std::size_t i = 0; i < diff.files.size(); ++i) {
    const DiffFile& file = diff.files[i];
    // Rendered files are paired with diff files by index, so the renderer has to return one entry
    // per diff file, in diff order.
    const ReviewDiffRenderer::RenderedFile& r = rendered.files[i];
    const DiffFile::LineCounts counts = file.lineCounts();
    std::optional<OmissionReason> reason;
    if (r.omissionReason) reason = reviewScopeOmissionReason(*r.omissionReason);
    // Size and token estimate are stored for omitted files too; the omitted totals depend on that.
    files.emplace_back(file.path, file.status, counts.added, counts.removed, r.sourceChars, r.estimatedSourceTokens,
                       reason);
  }
}

std::vector<ReviewScopePreview::File> ReviewScopePreview::includedFiles() const {
  std::vector<File> out;
  for (const File& f : files) {
    if (f.isIncluded()) out.push_back(f);
  }
  return out;
}

std::vector<ReviewScopePreview::File> ReviewScopePreview::omittedFiles() const {
  std::vector<File> out;
  for (const File& f : files) {
    if (!f.isIncluded()) out.push_back(f);
  }
  return out;
}

std::int64_t ReviewScopePreview::includedFileCount() const noexcept {
  std::int64_t n = 0;
  for (const File& f : files) n += f.isIncluded() ? 1 : 0;
  return n;
}

// Derived by subtraction, so included and omitted add up to the file count: 5 files with 3
// included give 2.
std::int64_t ReviewScopePreview::omittedFileCount() const noexcept { return fileCount() - includedFileCount(); }

std::int64_t ReviewScopePreview::totalChangedLineCount() const noexcept {
  std::int64_t n = 0;
  for (const File& f : files) n += f.changedLineCount();
  return n;
}

std::int64_t ReviewScopePreview::includedChangedLineCount() const noexcept {
  std::int64_t n = 0;
  for (const File& f : files) n += f.isIncluded() ? f.changedLineCount() : 0;
  return n;
}

// With 14 changed lines in total, 10 of them in included files, this gives 4. It walks the list
// twice.
std::int64_t ReviewScopePreview::omittedChangedLineCount() const noexcept {
  return totalChangedLineCount() - includedChangedLineCount();
}

// Sums omitted files as well, so this is the estimate for the whole diff and not for what the
// prompt carries.
std::int64_t ReviewScopePreview::totalEstimatedSourceTokens() const noexcept {
  std::int64_t n = 0;
  for (const File& f : files) n += f.estimatedSourceTokens;
  return n;
}

std::int64_t ReviewScopePreview::omittedEstimatedSourceTokens() const noexcept {
  std::int64_t n = 0;
  for (const File& f : files) n += f.isIncluded() ? 0 : f.estimatedSourceTokens;
  return n;
}

std::size_t hashValue(const ReviewScopePreview::File& value) {
  std::size_t seed = text::canonicalHash(value.id);
  hashCombine(seed, text::canonicalHash(value.path));
  hashCombine(seed, static_cast<std::size_t>(value.status));
  hashCombine(seed, std::hash<std::int64_t>{}(value.addedLineCount));
  hashCombine(seed, std::hash<std::int64_t>{}(value.removedLineCount));
  hashCombine(seed, std::hash<std::int64_t>{}(value.sourceChars));
  hashCombine(seed, std::hash<std::int64_t>{}(value.estimatedSourceTokens));
  // The reason is shifted by one so that no reason (0) differs from the first enumerator:
  // userExcludedPath gives 1, diffBudget gives 6.
  hashCombine(seed, value.omissionReason ? 1 + static_cast<std::size_t>(*value.omissionReason) : 0);
  return seed;
}

std::size_t hashValue(const ReviewScopePreview& value) {
  // Starting from the size lets lists of different lengths begin from different seeds.
  std::size_t seed = value.files.size();
  for (const auto& f : value.files) hashCombine(seed, hashValue(f));
  return seed;
}

}  // namespace quorvex
