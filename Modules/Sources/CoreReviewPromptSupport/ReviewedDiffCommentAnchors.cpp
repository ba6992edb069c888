/*
 * Turns a diff into a list of files and lines that says where a review comment may sit, and
 * resolves a path written by the model to one of those files. Construction first settles one
 * omission reason per path, then keeps hold of the diff's text buffers, then fills in each line
 * with its side, numbers, texts and commentability. The line texts are views, so the shared
 * holders of the buffers and of the post-change lines must live as long as the anchors. Replacing
 * the post-change lines means looking up every line's post-change text again.
 */
#include "CoreReviewPromptSupport/ReviewedDiffCommentAnchors.h"

#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

namespace {

ReviewedDiffLineStatus lineStatus(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::context: return ReviewedDiffLineStatus::context;
    case DiffLine::Kind::added: return ReviewedDiffLineStatus::added;
    case DiffLine::Kind::removed: return ReviewedDiffLineStatus::removed;
  }
  return ReviewedDiffLineStatus::context;
}

// The checks run from strongest to weakest and the first hit wins: a removed binary file is
// reported as binary, and a deleted file as deleted even if it also has an omission reason. Only a
// file that passes all three is judged by its missing hunks.
ReviewedDiffFileAnchorStatus anchorStatus(const DiffFile& file, const std::optional<ReviewedDiffOmissionReason>& omission) {
  if (file.isBinary) return ReviewedDiffFileAnchorStatus::binary();
  if (file.status == DiffFile::Status::removed) return ReviewedDiffFileAnchorStatus::deleted();
  if (omission) return ReviewedDiffFileAnchorStatus::omitted(*omission);
  if (file.hunks.empty()) {
    switch (file.status) {
      case DiffFile::Status::modified: return ReviewedDiffFileAnchorStatus::modeOnly();
      case DiffFile::Status::renamed: return ReviewedDiffFileAnchorStatus::renameOnly();
      case DiffFile::Status::added: return ReviewedDiffFileAnchorStatus::noTextualHunks();
      // Removed files have already returned above; the case just keeps the switch complete.
      case DiffFile::Status::removed: break;
    }
  }
  return ReviewedDiffFileAnchorStatus::textual();
}

/// The lines of `path` in `lines`; null when it has none.
const std::vector<std::string>* linesOf(const PostChangeLines& lines, const std::string& path) {
  // The pointer refers into the map, so it holds only while the map lives and keeps this entry.
  const auto it = lines.find(path);
  return it == lines.end() ? nullptr : &it->second;
}

/// The line at `newLine` when the file has lines and it lies inside them.
std::optional<std::string_view> postChangeTextAt(const std::vector<std::string>* fileLines,
                                                 const std::optional<std::int64_t>& newLine) {
  // Line numbers count from 1. In a file of 3 lines, number 3 reads index 2, while 0 and 4 give
  // nothing. The null checks come first because the size is read through the pointer.
  if (!newLine || !fileLines || *newLine < 1 || *newLine > static_cast<std::int64_t>(fileLines->size())) {
    return std::nullopt;
  }
  // This is a view of the stored string, not a copy, so the vector must outlive whoever keeps it.
  return (*fileLines)[static_cast<std::size_t>(*newLine - 1)];
}

}  // namespace

std::string_view rawValue(ReviewedDiffLineStatus status) noexcept {
  switch (status) {
    case ReviewedDiffLineStatus::added: return "added";
    case ReviewedDiffLineStatus::context: return "context";
    case ReviewedDiffLineStatus::removed: return "removed";
  }
  return {};
}

std::string_view rawValue(ReviewedDiffOmissionReason reason) noexcept {
  switch (reason) {
    case ReviewedDiffOmissionReason::userExcludedPath: return "user_excluded_path";
    case ReviewedDiffOmissionReason::deletedFile: return "deleted_file";
    case ReviewedDiffOmissionReason::binaryFile: return "binary_file";
    case ReviewedDiffOmissionReason::lockFile: return "lock_file";
    case ReviewedDiffOmissionReason::largeFile: return "large_file";
    case ReviewedDiffOmissionReason::diffBudget: return "diff_budget";
  }
  return {};
}

// Inverts rawValue by trying each status, so the spellings live in one place. The match is exact:
// "added" is found, "Added" gives nothing. A new status must also join this list, since the
// compiler does not check it for completeness.
std::optional<ReviewedDiffLineStatus> reviewedDiffLineStatusFromRawValue(std::string_view text) noexcept {
  for (auto s : {ReviewedDiffLineStatus::added, ReviewedDiffLineStatus::context, ReviewedDiffLineStatus::removed}) {
    if (rawValue(s) == text) return s;
  }
  return std::nullopt;
}

// Works like the status lookup above: a reason missing from this list could be written by rawValue
// but not read back.
std::optional<ReviewedDiffOmissionReason> reviewedDiffOmissionReasonFromRawValue(std::string_view text) noexcept {
  using R = ReviewedDiffOmissionReason;
  for (auto r : {R::userExcludedPath, R::deletedFile, R::binaryFile, R::lockFile, R::largeFile, R::diffBudget}) {
    if (rawValue(r) == text) return r;
  }
  return std::nullopt;
}

// Lock files keep their own reason here, whereas the scope preview reports them as
// lowValueFileType. The final return is reached only for a value outside the enumerators.
ReviewedDiffOmissionReason reviewedDiffOmissionReason(ReviewDiffRenderer::OmissionReason reason) noexcept {
  using From = ReviewDiffRenderer::OmissionReason;
  switch (reason) {
    case From::userExcludedPath: return ReviewedDiffOmissionReason::userExcludedPath;
    case From::wholeFileDeletion: return ReviewedDiffOmissionReason::deletedFile;
    case From::binary: return ReviewedDiffOmissionReason::binaryFile;
    case From::lockFile: return ReviewedDiffOmissionReason::lockFile;
    case From::largeFile: return ReviewedDiffOmissionReason::largeFile;
    case From::diffBudget: return ReviewedDiffOmissionReason::diffBudget;
  }
  return ReviewedDiffOmissionReason::diffBudget;
}

ReviewedDiffIdentity::ReviewedDiffIdentity(const Review& review)
    : baseRef(review.branchBase), headRef(review.branchHead), baseSha(review.baseSha), headSha(review.headSha) {}

bool operator==(const ReviewedDiffIdentity& a, const ReviewedDiffIdentity& b) {
  return text::canonicallyEqual(a.baseRef, b.baseRef) && text::canonicallyEqual(a.headRef, b.headRef) &&
         textEqual(a.baseSha, b.baseSha) && textEqual(a.headSha, b.headSha);
}

const ReviewedDiffCommentAnchoringPolicy& ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines() {
  // A function-local static is built once, on first use, and lives until the program ends, so
  // callers may keep the reference.
  static const ReviewedDiffCommentAnchoringPolicy policy{"local_pre_push_context_lines", true};
  return policy;
}

// Removed lines are refused whatever the policy says; only context lines depend on its setting.
bool ReviewedDiffCommentAnchoringPolicy::isCommentable(ReviewedDiffLineStatus status) const noexcept {
  switch (status) {
    case ReviewedDiffLineStatus::added: return true;
    case ReviewedDiffLineStatus::context: return allowsContextLines;
    case ReviewedDiffLineStatus::removed: return false;
  }
  return false;
}

bool operator==(const ReviewedDiffCommentAnchoringPolicy& a, const ReviewedDiffCommentAnchoringPolicy& b) {
  return text::canonicallyEqual(a.id, b.id) && a.allowsContextLines == b.allowsContextLines;
}

bool operator==(const ReviewedDiffCommentLine& a, const ReviewedDiffCommentLine& b) {
  return a.side == b.side && a.status == b.status && a.oldLine == b.oldLine && a.newLine == b.newLine &&
         text::canonicallyEqual(a.text, b.text) && textEqual(a.postChangeText, b.postChangeText) &&
         a.isCommentable == b.isCommentable;
}

bool operator==(const ReviewedDiffAnchorFile& a, const ReviewedDiffAnchorFile& b) {
  return text::canonicallyEqual(a.path, b.path) && textEqual(a.oldPath, b.oldPath) && a.status == b.status &&
         a.anchorStatus == b.anchorStatus && a.lines == b.lines;
}

// The shared holders of buffers and post-change lines are left out. Anchors built from separate
// copies of the same diff can therefore be equal, and different post-change lines matter only
// where they change a line's text.
bool operator==(const ReviewedDiffCommentAnchors& a, const ReviewedDiffCommentAnchors& b) {
  return a.identity == b.identity && a.policy == b.policy && a.files == b.files;
}

// The pointers refer to elements of this file's lines, so the map must not outlive the file or a
// change to that vector.
std::map<std::int64_t, const ReviewedDiffCommentLine*> ReviewedDiffAnchorFile::commentableLinesByNewLine() const {
  std::map<std::int64_t, const ReviewedDiffCommentLine*> map;
  for (const ReviewedDiffCommentLine& line : lines) {
    // The number is tested here as well because the flag is an ordinary field and the number is
    // dereferenced. If two commentable lines share a new line number, emplace keeps the first.
    if (line.isCommentable && line.newLine) map.emplace(*line.newLine, &line);
  }
  return map;
}

// Copies the caller's map into shared ownership, so the caller's own map may go away afterwards,
// and leaves the work to the constructor below.
ReviewedDiffCommentAnchors::ReviewedDiffCommentAnchors(const Diff& diff, ReviewedDiffIdentity identity,
                                                       ReviewedDiffCommentAnchoringPolicy policy,
                                                       const PostChangeLines& postChangeLines,
                                                       const std::optional<ReviewDiffRenderer::RenderedDiff>& renderedDiff)
    : ReviewedDiffCommentAnchors(diff, std::move(identity), std::move(policy),
                                 std::make_shared<const PostChangeLines>(postChangeLines), renderedDiff) {}

ReviewedDiffCommentAnchors::ReviewedDiffCommentAnchors(const Diff& diff, ReviewedDiffIdentity identity,
                                                       ReviewedDiffCommentAnchoringPolicy policy,
                                                       std::shared_ptr<const PostChangeLines> postChangeLines,
                                                       const std::optional<ReviewDiffRenderer::RenderedDiff>& renderedDiff)
    : identity(std::move(identity)), policy(std::move(policy)), postChangeLines_(std::move(postChangeLines)) {
  // A null pointer becomes an empty map, so the dereference below is valid and each line simply
  // gets no post-change text.
  if (!postChangeLines_) postChangeLines_ = std::make_shared<const PostChangeLines>();
  const PostChangeLines& lines = *postChangeLines_;
  // One reason per path; for a path listed twice the first reason stays.
  std::unordered_map<std::string, ReviewedDiffOmissionReason, text::CanonicalHash, text::CanonicalEqual> omissions;
  // A rendering passed in decides the reasons, so the anchors agree with what was actually
  // rendered. Without one, the renderer works them out from the diff alone, as a list parallel to
  // the diff's files.
  if (renderedDiff) {
    for (const auto& rendered : renderedDiff->files) {
      if (rendered.omissionReason) omissions.emplace(rendered.path, reviewedDiffOmissionReason(*rendered.omissionReason));
    }
  } else {
    const auto reasons = ReviewDiffRenderer::omissionReasons(diff);
    for (std::size_t i = 0; i < reasons.size(); ++i) {
      if (reasons[i]) omissions.emplace(diff.files[i].path, reviewedDiffOmissionReason(*reasons[i]));
    }
  }

  // The line texts stay in the diff's buffers: one text of each buffer keeps it, and the lines view it.
  auto texts = std::make_shared<std::vector<DiffLineText>>();
  for (const DiffFile& file : diff.files) {
    for (const Hunk& hunk : file.hunks) {
      for (const DiffLine& line : hunk.lines) {
        // Each text is compared only with the last one kept, which is enough when lines of one
        // buffer follow each other. Buffers met in the order A, A, B, A leave three entries: the
        // repeat costs a little space but loses nothing. Empty texts are skipped because they have
        // no characters to keep alive.
        if (!line.text.empty() && (texts->empty() || !line.text.sharesBufferWith(texts->back()))) {
          texts->push_back(line.text);
        }
      }
    }
  }
  lineTexts_ = texts;

  files.reserve(diff.files.size());
  for (const DiffFile& file : diff.files) {
    std::optional<ReviewedDiffOmissionReason> omission;
    // The lookup is by path, so files listed twice under one path share the same reason.
    if (auto it = omissions.find(file.path); it != omissions.end()) omission = it->second;
    const std::vector<std::string>* fileLines = linesOf(lines, file.path);

    ReviewedDiffAnchorFile anchorFile{.path = file.path,
                                      .oldPath = file.oldPath,
                                      .status = file.status,
                                      .anchorStatus = anchorStatus(file, omission),
                                      .lines = {}};
    // Counting the lines first lets the vector allocate once instead of growing while it is
    // filled.
    std::size_t lineCount = 0;
    for (const Hunk& hunk : file.hunks) lineCount += hunk.lines.size();
    anchorFile.lines.reserve(lineCount);
    for (const Hunk& hunk : file.hunks) {
      for (const DiffLine& line : hunk.lines) {
        ReviewedDiffCommentLine& out = anchorFile.lines.emplace_back();
        // Context lines exist on both sides and are placed on the new one; only removed lines go
        // to the old side.
        out.side = line.kind == DiffLine::Kind::removed ? DiffSide::old : DiffSide::new_;
        out.status = lineStatus(line.kind);
        out.oldLine = line.oldLine;
        out.newLine = line.newLine;
        out.text = line.text.view();
        out.postChangeText = postChangeTextAt(fileLines, line.newLine);
        // The member is named through this because the constructor parameter of the same name has
        // already been moved from. A line without a new line number is not commentable, even if
        // the policy accepts its status.
        out.isCommentable = line.newLine.has_value() && this->policy.isCommentable(out.status);
      }
    }
    files.push_back(std::move(anchorFile));
  }
}

// Reuses finished anchors with other post-change lines, without walking the diff again. Statuses,
// line numbers and commentability stay as they were.
ReviewedDiffCommentAnchors::ReviewedDiffCommentAnchors(ReviewedDiffCommentAnchors anchors,
                                                       std::shared_ptr<const PostChangeLines> postChangeLines)
    : ReviewedDiffCommentAnchors(std::move(anchors)) {
  // The new map must be in place before the texts are taken, because takePostChangeTexts reads it
  // through the member. The earlier texts were looked up in the map released here, so the refresh
  // has to follow at once.
  postChangeLines_ = postChangeLines ? std::move(postChangeLines) : std::make_shared<const PostChangeLines>();
  takePostChangeTexts();
}

void ReviewedDiffCommentAnchors::takePostChangeTexts() {
  for (ReviewedDiffAnchorFile& file : files) {
    const std::vector<std::string>* fileLines = linesOf(*postChangeLines_, file.path);
    // Every line is overwritten, also with nothing, so no text from the previous map stays behind
    // when the new one lacks the path or is shorter.
    for (ReviewedDiffCommentLine& line : file.lines) line.postChangeText = postChangeTextAt(fileLines, line.newLine);
  }
}

// Tries current paths, then old paths, then paths as the prompt shows them, and moves on only when
// a stage finds nothing. If one file was renamed from a to b and another now sits at a, asking for
// a gives the latter. Several hits in one stage end the search as ambiguous, without consulting
// weaker stages. A matched pointer refers into files and lasts only as long as that vector is
// unchanged.
ReviewedDiffFileMatch ReviewedDiffCommentAnchors::fileMatch(std::string_view path) const {
  const auto collect = [&](auto&& matches) {
    const ReviewedDiffAnchorFile* found = nullptr;
    int count = 0;
    for (const ReviewedDiffAnchorFile& file : files) {
      if (matches(file)) {
        // Only the first hit is remembered; the count tells the caller whether it was the sole
        // one.
        if (count++ == 0) found = &file;
      }
    }
    return std::pair{found, count};
  };
  auto [byPath, pathCount] = collect([&](const ReviewedDiffAnchorFile& f) { return text::canonicallyEqual(f.path, path); });
  if (pathCount == 1) return {ReviewedDiffFileMatch::Case::matched, byPath};
  if (pathCount > 1) return {ReviewedDiffFileMatch::Case::ambiguous, nullptr};
  auto [byOldPath, oldCount] = collect(
      [&](const ReviewedDiffAnchorFile& f) { return f.oldPath.has_value() && text::canonicallyEqual(*f.oldPath, path); });
  if (oldCount == 1) return {ReviewedDiffFileMatch::Case::matched, byOldPath};
  if (oldCount > 1) return {ReviewedDiffFileMatch::Case::ambiguous, nullptr};
  // A path the model copied as the prompt wrote it (escaped entities, controls or bytes).
  auto [byShown, shownCount] = collect([&](const ReviewedDiffAnchorFile& f) { return isPromptLineOf(path, f.path); });
  if (shownCount == 1) return {ReviewedDiffFileMatch::Case::matched, byShown};
  if (shownCount > 1) return {ReviewedDiffFileMatch::Case::ambiguous, nullptr};
  return {ReviewedDiffFileMatch::Case::missing, nullptr};
}

std::size_t hashValue(const ReviewedDiffIdentity& value) {
  return Hasher().addText(value.baseRef).addText(value.headRef).addText(value.baseSha).addText(value.headSha).finish();
}

std::size_t hashValue(const ReviewedDiffCommentAnchoringPolicy& value) {
  std::size_t seed = text::canonicalHash(value.id);
  hashCombine(seed, value.allowsContextLines ? 1 : 0);
  return seed;
}

// The omission reason is mixed in only when there is one, so files omitted for different reasons
// feed different values into the hash.
std::size_t hashValue(const ReviewedDiffFileAnchorStatus& value) {
  std::size_t seed = static_cast<std::size_t>(value.which());
  if (value.omissionReason()) hashCombine(seed, static_cast<std::size_t>(*value.omissionReason()));
  return seed;
}

// Takes in the same seven fields that equality compares; a field added there may be added here,
// but one dropped there must be dropped here too, or equal lines could hash differently.
std::size_t hashValue(const ReviewedDiffCommentLine& value) {
  return Hasher()
      .addRaw(static_cast<std::size_t>(value.side))
      .addRaw(static_cast<std::size_t>(value.status))
      .add(value.oldLine)
      .add(value.newLine)
      .addText(value.text)
      .addText(value.postChangeText)
      .add(value.isCommentable)
      .finish();
}

std::size_t hashValue(const ReviewedDiffAnchorFile& value) {
  std::size_t seed = Hasher().addText(value.path).addText(value.oldPath).finish();
  hashCombine(seed, static_cast<std::size_t>(value.status));
  hashCombine(seed, hashValue(value.anchorStatus));
  // The number of lines goes in ahead of the lines themselves, which are then mixed in order, as
  // equality compares them.
  hashCombine(seed, value.lines.size());
  for (const auto& line : value.lines) hashCombine(seed, hashValue(line));
  return seed;
}

// Like equality, it leaves out the shared holders; hashing them by pointer would give equal
// anchors different hashes. The cost grows with the number of lines in all files, since nothing is
// cached.
std::size_t hashValue(const ReviewedDiffCommentAnchors& value) {
  std::size_t seed = hashValue(value.identity);
  hashCombine(seed, hashValue(value.policy));
  hashCombine(seed, value.files.size());
  for (const auto& file : value.files) hashCombine(seed, hashValue(file));
  return seed;
}

}  // namespace quorvex
