// Intra-line change marks: for every removed line the hunk aligner pairs with an added line, the
// stretches of characters that actually changed, computed per hunk and cached.
//
// A line pair is split into tokens (runs of letters, digits and "_", or single other characters), the
// token sequences are compared with Myers' difference, and the changed tokens' ranges are merged when
// they touch. Offsets count extended grapheme clusters of the full line (offset 0 is the first
// character); converting them to a text view's units is the view's business.
//
//   HunkRefiner refiner(256);                   // the diff screen keeps one for its lifetime
//   IntraLineLookup lookup = refiner.lookup(file);
//   for (const CharacterRange& r : lookup.ranges(hunkIndex, lineIndex)) tint(r);
//
// Thread safety: refine() and lookup() may be called from any thread; they run one at a time (one
// lock held for the whole call, so a lookup never sees the cache half-updated). The values returned
// are plain copies.
//
// Limits: a line pair whose token difference needs more than maxEdits edits is left unmarked (the
// difference's time and memory grow with the square of the edits); every other pair is marked
// exactly. A block the aligner leaves unpaired has no pairs to mark.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/HunkAligner.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

/// Half-open range of character offsets in a line: lowerBound ..< upperBound.
struct CharacterRange {
  std::int64_t lowerBound = 0;
  std::int64_t upperBound = 0;
  friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

/// A changed stretch of one line of a hunk.
struct IntraLineSpan {
  /// Index of the line in its hunk's `lines` (0-based).
  std::int64_t lineIndex = 0;
  CharacterRange range;
  friend bool operator==(const IntraLineSpan&, const IntraLineSpan&) = default;
};

/// The marks of one file: hunk index -> line index -> ascending ranges that neither overlap nor touch.
/// Hunks and lines without marks have no entry.
struct IntraLineLookup {
  using LineRanges = std::map<std::int64_t, std::vector<CharacterRange>>;

  std::map<std::int64_t, LineRanges> perHunk;

  /// The ranges of one line; empty when the hunk or the line has none.
  [[nodiscard]] const std::vector<CharacterRange>& ranges(std::int64_t hunk, std::int64_t line) const;
  /// True when no hunk of the file has marks.
  [[nodiscard]] bool isEmpty() const noexcept { return perHunk.empty(); }

  friend bool operator==(const IntraLineLookup&, const IntraLineLookup&) = default;
};

[[nodiscard]] std::size_t hashValue(const CharacterRange& range);
[[nodiscard]] std::size_t hashValue(const IntraLineSpan& span);
[[nodiscard]] std::size_t hashValue(const IntraLineLookup& lookup);

class HunkRefiner {
 public:
  /// One token of a line: its text and its character range.
  struct Token {
    std::string text;
    CharacterRange range;
    friend bool operator==(const Token&, const Token&) = default;
  };

  /// A line pair whose token difference is longer than this many edits (removed plus inserted
  /// tokens) is left unmarked: the search keeps every pass, so time and memory grow with the square
  /// of the edits (2,000 edits take about 10 ms and 8 MB).
  static constexpr std::int64_t maxEdits = 2'000;

  /// `maxCacheSize` must be greater than 0; anything else stops the process.
  explicit HunkRefiner(std::int64_t maxCacheSize);
  HunkRefiner(const HunkRefiner&) = delete;
  HunkRefiner& operator=(const HunkRefiner&) = delete;

  /// The spans of a hunk, from the cache or computed and stored (evicting one entry when full).
  [[nodiscard]] std::vector<IntraLineSpan> refine(const Hunk& hunk);
  /// The same, computed from the hunk's alignment when it is not cached: a caller that has aligned
  /// the hunk already (HunkAligner::align at the default threshold) spares the refiner doing it again.
  [[nodiscard]] std::vector<IntraLineSpan> refine(const Hunk& hunk, const HunkAlignment& alignment);
  /// The marks of every hunk of a file, hunk by hunk as refine() gets them, under one lock.
  [[nodiscard]] IntraLineLookup lookup(const DiffFile& file);
  /// The same with the alignments of the file's hunks, in hunk order, as refine(hunk, alignment)
  /// uses them; a hunk without one (the list is shorter) is aligned here.
  [[nodiscard]] IntraLineLookup lookup(const DiffFile& file, const std::vector<HunkAlignment>& alignments);

  [[nodiscard]] std::int64_t maxCacheSize() const noexcept { return maxCacheSize_; }
  /// How many hunks the cache holds now.
  [[nodiscard]] std::int64_t cachedHunkCount() const;
  [[nodiscard]] bool isCached(const Hunk& hunk) const;

  /// The spans of a hunk, computed without any cache: removed-line spans then added-line spans for
  /// each pair the aligner (threshold 0.4) returns, in row order.
  [[nodiscard]] static std::vector<IntraLineSpan> spans(const Hunk& hunk);
  /// The same from the hunk's alignment, which must be HunkAligner::align(hunk) at the default
  /// threshold. An alignment that does not fit the hunk (rows that do not cover its lines, or a pair
  /// that is not a removed and an added line of it) is not used: the hunk is aligned here instead.
  [[nodiscard]] static std::vector<IntraLineSpan> spans(const Hunk& hunk, const HunkAlignment& alignment);
  /// The spans of one line pair (removed text at line `removedIndex`, added text at `addedIndex`).
  [[nodiscard]] static std::vector<IntraLineSpan> lineSpans(std::string_view removed, std::int64_t removedIndex,
                                                            std::string_view added, std::int64_t addedIndex);
  [[nodiscard]] static std::vector<Token> tokenize(std::string_view text);

 private:
  [[nodiscard]] const std::vector<IntraLineSpan>& spansLocked(const Hunk& hunk, const HunkAlignment* alignment);
  [[nodiscard]] IntraLineLookup lookupLocked(const DiffFile& file, const std::vector<HunkAlignment>* alignments);

  mutable std::mutex mutex_;
  std::unordered_map<Hunk, std::vector<IntraLineSpan>> cache_;
  std::int64_t maxCacheSize_;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::CharacterRange> {
  std::size_t operator()(const quorvex::CharacterRange& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::IntraLineSpan> {
  std::size_t operator()(const quorvex::IntraLineSpan& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::IntraLineLookup> {
  std::size_t operator()(const quorvex::IntraLineLookup& v) const { return quorvex::hashValue(v); }
};
