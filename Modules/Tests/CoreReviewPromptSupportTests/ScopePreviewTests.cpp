/*
 * Checks that a preview of a diff reports, file by file, what the prompt renderer includes or
 * leaves out, with the same reasons, sizes and token estimates. The tests build a diff in memory,
 * pass it through previewOf and compare the result with literal counts or with the output of
 * ReviewDiffRenderer. They share no state, so they can run in any order.
 */
#include "CoreReviewPromptSupport/ReviewScopePreview.h"

#include "DiffBuilders.h"
#include "PlatformFoundation/TextUnits.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace scope_preview_tests {

using namespace quorvex::testing;
using Reason = ReviewScopePreview::OmissionReason;

ReviewScopePreview previewOf(const Diff& diff) {
  // These settings must agree with what ReviewDiffRenderer::render(diff) uses by default, because
  // a test below compares token estimates from both.
  return ReviewScopePreview(diff, ReviewDiffRenderer::Options::default_(), CharacterPromptTokenEstimator(4));
}

TEST(ReviewScopePreview, EmptyDiffHasNoFilesAndZeroCounts) {
  const auto p = previewOf(Diff{});
  EXPECT_EQ(p.fileCount(), 0);
  EXPECT_EQ(p.includedFileCount(), 0);
  EXPECT_EQ(p.omittedFileCount(), 0);
  EXPECT_EQ(p.totalChangedLineCount(), 0);
  EXPECT_EQ(p.totalEstimatedSourceTokens(), 0);
}

TEST(ReviewScopePreview, DescribesEachFileWithTheRenderersReasons) {
  const DiffFile lock = file("yarn.lock", {Hunk(1, 1, {add(1, "a"), del(1, "b")})});
  const DiffFile removedBinary = file("img.png", {}, DiffFile::Status::removed, true);
  const DiffFile renamed = file("b.c", {}, DiffFile::Status::renamed, false, "a.c");
  const DiffFile source = file("src/x.c", {Hunk(1, 1, {add(1, "one"), add(2, "two"), del(1, "old")})});
  // Two files are omitted and two included. yarn.lock has 2 changed lines and src/x.c has 3, which
  // gives 5 in total, 3 included and 2 omitted.
  const Diff diff({lock, removedBinary, renamed, source});
  const auto p = previewOf(diff);
  ASSERT_EQ(p.files.size(), 4U);
  const auto rendered = ReviewDiffRenderer::render(diff);

  EXPECT_EQ(p.files[0].omissionReason, Reason::lowValueFileType);
  EXPECT_EQ(p.files[0].sourceChars, rendered.files[0].sourceChars);
  EXPECT_EQ(p.files[0].estimatedSourceTokens, rendered.files[0].estimatedSourceTokens);
  EXPECT_GT(p.files[0].sourceChars, 0);
  EXPECT_EQ(p.files[1].omissionReason, Reason::deletedFile);
  EXPECT_TRUE(p.files[2].isIncluded());
  EXPECT_EQ(p.files[2].changedLineCount(), 0);
  // A pure rename has no hunks, so its header line of 17 characters is its whole source text.
  EXPECT_EQ(p.files[2].sourceChars, textunits::characterCount("--- b.c (renamed)"));
  EXPECT_EQ(p.files[3].id, "src/x.c");
  EXPECT_EQ(p.files[3].addedLineCount, 2);
  EXPECT_EQ(p.files[3].removedLineCount, 1);

  EXPECT_EQ(p.includedFileCount() + p.omittedFileCount(), p.fileCount());
  EXPECT_EQ(p.includedFiles().size(), 2U);
  EXPECT_EQ(p.omittedFiles()[0].path, "yarn.lock");
  EXPECT_EQ(p.totalChangedLineCount(), 5);
  EXPECT_EQ(p.includedChangedLineCount(), 3);
  EXPECT_EQ(p.omittedChangedLineCount(), 2);
  EXPECT_EQ(p.totalEstimatedSourceTokens(), rendered.totalEstimatedSourceTokens());
  EXPECT_EQ(p.omittedEstimatedSourceTokens(), rendered.files[0].estimatedSourceTokens + rendered.files[1].estimatedSourceTokens);
}

TEST(ReviewScopePreview, FilesOverTheTotalBudgetAreMarkedWhileSmallerOnesStillFit) {
  std::vector<DiffFile> files;
  for (const char* path : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) files.push_back(addedFile(path, 2000, 10));
  files.push_back(addedFile("small.txt", 3));
  const auto p = previewOf(Diff(files));
  // Four files of about 38000 characters fit the default 160000; the fifth does not, the small one does.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(p.files[i].isIncluded()) << i;
  // Four large files take about 152000 characters, so a fifth would pass 160000. The overflow does
  // not end the selection: small.txt still fits in what remains.
  EXPECT_EQ(p.files[4].omissionReason, Reason::diffBudget);
  EXPECT_TRUE(p.files[5].isIncluded());
  EXPECT_EQ(p, previewOf(Diff(files)));
  // Previews built separately from equal diffs must also hash alike, as equal keys in a hashed
  // container have to.
  EXPECT_EQ(std::hash<ReviewScopePreview>{}(p), std::hash<ReviewScopePreview>{}(previewOf(Diff(files))));
}

}  // namespace
}  // namespace quorvex
