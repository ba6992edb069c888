// Line pairing for side-by-side hunks.
//
// Scoring dominates the cost, so each line of a block is prepared once (trimmed, normalised for the
// equality test, split into characters numbered so that canonically equivalent characters share a
// number) and distances run bit-parallel over those numbers, eight removed lines at a time in the
// lanes of a vector and two added lines at a time (a group of four or fewer removed lines takes the
// two added lines in one vector, a half each). Only distances that can still reach the
// threshold are measured, and only as far as they can; the candidates come out in their sorted
// order lazily, one heap per removed line. The results are exactly those of the plain two-row
// distance, the full sort and the greedy selection; only the work differs.
#include "CoreDomain/HunkAligner.h"

#include "CoreDomain/DiffTextSupport.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>

namespace quorvex {

namespace {

using difftext::CanonicalInterner;

/// One line of a block, ready for scoring.
struct PreparedLine {
  /// The trimmed text in a form where canonical equivalence is byte equality: NFC for non-ASCII
  /// text, the trimmed bytes themselves otherwise (then `normal` stays empty and `key` views the hunk).
  std::string normal;
  std::string_view key;
  std::size_t keyHash = 0;
  /// The trimmed text's characters, as interned numbers.
  std::vector<std::uint32_t> characters;
};

std::string_view trimSpacesAndTab(std::string_view s, bool ascii) {
  if (!ascii) return text::trim(s, text::TrimSet::spacesAndTab);
  // The only ASCII scalars of the set are the space (Zs) and the tab.
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
  while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
  return s.substr(begin, end - begin);
}

void prepare(std::string_view text, PreparedLine& line, CanonicalInterner& interner,
             std::vector<text::GraphemeRange>& scratch) {
  const bool ascii = difftext::isAscii(text);
  const std::string_view trimmed = trimSpacesAndTab(text, ascii);
  if (ascii) {
    line.key = trimmed;
  } else {
    line.normal = text::nfc(trimmed);
    line.key = line.normal;
  }
  line.keyHash = std::hash<std::string_view>{}(line.key);
  difftext::graphemeRanges(trimmed, scratch);
  line.characters.reserve(scratch.size());
  for (const auto& g : scratch) line.characters.push_back(interner.intern(trimmed.substr(g.offset, g.length)));
}

/// Bit-parallel Levenshtein distance (Myers/Hyyrö) of several sequences at once, the patterns,
/// against one text: each pattern runs in one lane of a vector (eight lanes, on AVX-512 one register),
/// in words of 64 pattern positions. The patterns' match masks are interleaved, so that one vector
/// load gives every lane's mask of a text character.
constexpr int kLanes = 8;
using LaneWords = std::uint64_t __attribute__((vector_size(8 * kLanes)));

/// Every how many columns a distance checks whether it can still end within its limit.
constexpr std::int64_t kStopCheckInterval = 32;

/// Ones in the low `bits` bits (0 to 64).
std::uint64_t lowBits(std::int64_t bits) {
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

/// The lengths of a lane group's patterns (all of the group's word count).
struct LaneLengths {
  std::int64_t length[kLanes] = {};
};

/// A run of texts against a lane group: lanes below `split` read `low`, the others `high` (one text
/// for all lanes when split is kLanes), with each lane's text length, the largest distance of interest
/// per lane (-1 for a lane whose result is not wanted) and the column state carried from column to
/// column (`words` vectors each of vp and vn, and the last row's values).
struct TextRun {
  const std::uint32_t* low = nullptr;
  const std::uint32_t* high = nullptr;
  int split = kLanes;
  std::int64_t column = 0;
  std::int64_t length[kLanes] = {};
  std::int64_t maxDistance[kLanes] = {};
  LaneWords* vp = nullptr;
  LaneWords* vn = nullptr;
  LaneWords* score = nullptr;
};

/// True when no lane of the run from `first` to before `last` can end within its limit. Cells on one
/// diagonal never decrease, so the cell of the current column on the diagonal that ends in the last
/// cell bounds the distance from below: D[c + m - n][c] = c + (the vertical deltas above that row).
bool cannotReach(const TextRun& run, const LaneLengths& lengths, std::size_t words, int first, int last) {
  for (int k = first; k < last; ++k) {
    if (run.maxDistance[k] < 0) continue;
    const std::int64_t row = run.column + lengths.length[k] - run.length[k];
    if (row < 0) return false;
    std::int64_t cell = run.column;
    std::int64_t bits = row;
    for (std::size_t w = 0; w < words && bits > 0; ++w, bits -= 64) {
      const std::uint64_t mask = lowBits(bits);
      cell += std::popcount(run.vp[w][k] & mask) - std::popcount(run.vn[w][k] & mask);
    }
    if (cell <= run.maxDistance[k]) return false;
  }
  return true;
}

/// One column of the distance for one run: `textMasks` is the text character's masks in word w, the
/// carries enter the word at its top and leave it at bit 63, or at the pattern's last bit in the last word.
[[gnu::always_inline]] inline void columnStep(const LaneWords& textMasks, LaneWords& vp, LaneWords& vn,
                                              LaneWords& hpCarry, LaneWords& hnCarry, bool lastWord,
                                              const LaneWords& lastBit) {
  // A negative horizontal delta entering the block's top acts as a match in its first row.
  const LaneWords x = textMasks | hnCarry;
  const LaneWords d0 = (((x & vp) + vp) ^ vp) | x | vn;
  LaneWords hp = vn | ~(d0 | vp);
  LaneWords hn = d0 & vp;
  const LaneWords hpIn = hpCarry;
  const LaneWords hnIn = hnCarry;
  if (lastWord) {
    hpCarry = (hp >> lastBit) & 1;
    hnCarry = (hn >> lastBit) & 1;
  } else {
    hpCarry = hp >> 63;
    hnCarry = hn >> 63;
  }
  hp = (hp << 1) | hpIn;  // the top row of the matrix grows by one per column
  hn = (hn << 1) | hnIn;
  vp = hn | ~(d0 | hp);
  vn = hp & d0;
}

/// Advances T runs by `columns` columns each. The runs' dependency chains are independent, so running
/// two texts together keeps the processor busy while one waits on its chain. With a word count W
/// known at compile time (patterns of one or two words) the state stays in registers; with W = 0 it
/// stays in memory, for any number of words. A Split run reads two texts, one per half of the lanes.
template <int T, std::size_t W, bool Split = false>
[[gnu::always_inline]] inline void advanceRunsOf(const LaneWords* masks, std::size_t anyWords,
                                                 const std::int32_t* slotOf, const LaneWords& lastBit,
                                                 TextRun* const* runs, std::int64_t columns) {
  const std::size_t words = W > 0 ? W : anyWords;
  LaneWords lowLanes = LaneWords{};
  const std::uint32_t* high = nullptr;
  if constexpr (Split) {
    for (int k = 0; k < runs[0]->split; ++k) lowLanes[k] = ~std::uint64_t{0};
    high = runs[0]->high + runs[0]->column;
  }
  LaneWords localVp[T][W > 0 ? W : 1];
  LaneWords localVn[T][W > 0 ? W : 1];
  // Locals also so that the state's stores cannot be taken to change the runs' fields.
  LaneWords* vp[T];
  LaneWords* vn[T];
  LaneWords score[T];
  const std::uint32_t* text[T];
  for (int t = 0; t < T; ++t) {
    vp[t] = W > 0 ? localVp[t] : runs[t]->vp;
    vn[t] = W > 0 ? localVn[t] : runs[t]->vn;
    for (std::size_t w = 0; w < W; ++w) {
      localVp[t][w] = runs[t]->vp[w];
      localVn[t][w] = runs[t]->vn[w];
    }
    score[t] = *runs[t]->score;
    text[t] = runs[t]->low + runs[t]->column;
  }
  for (std::int64_t j = 0; j < columns; ++j) {
    const LaneWords* row[T];
    const LaneWords* highRow = nullptr;
    if constexpr (Split) highRow = masks + static_cast<std::size_t>(slotOf[high[j]]) * words;
    LaneWords hpCarry[T];
    LaneWords hnCarry[T];
    for (int t = 0; t < T; ++t) {
      row[t] = masks + static_cast<std::size_t>(slotOf[text[t][j]]) * words;
      hpCarry[t] = LaneWords{} + 1;
      hnCarry[t] = LaneWords{};
    }
    for (std::size_t w = 0; w < words; ++w) {
      for (int t = 0; t < T; ++t) {
        LaneWords x = row[t][w];
        if constexpr (Split) x = (x & lowLanes) | (highRow[w] & ~lowLanes);
        columnStep(x, vp[t][w], vn[t][w], hpCarry[t], hnCarry[t], w + 1 == words, lastBit);
      }
    }
    for (int t = 0; t < T; ++t) score[t] += hpCarry[t] - hnCarry[t];
  }
  for (int t = 0; t < T; ++t) {
    for (std::size_t w = 0; w < W; ++w) {
      runs[t]->vp[w] = localVp[t][w];
      runs[t]->vn[w] = localVn[t][w];
    }
    *runs[t]->score = score[t];
    runs[t]->column += columns;
  }
}

template <int T, bool Split = false>
[[gnu::always_inline]] inline void advanceRuns(const LaneWords* masks, std::size_t words, const std::int32_t* slotOf,
                                               const LaneWords& lastBit, TextRun* const* runs, std::int64_t columns) {
  if (words == 1) return advanceRunsOf<T, 1, Split>(masks, words, slotOf, lastBit, runs, columns);
  if (words == 2) return advanceRunsOf<T, 2, Split>(masks, words, slotOf, lastBit, runs, columns);
  advanceRunsOf<T, 0, Split>(masks, words, slotOf, lastBit, runs, columns);
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void advanceOneRun(const LaneWords* masks, std::size_t words, const std::int32_t* slotOf, const LaneWords* lastBit,
                   TextRun* const* runs, std::int64_t columns) {
  advanceRuns<1>(masks, words, slotOf, *lastBit, runs, columns);
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void advanceTwoRuns(const LaneWords* masks, std::size_t words, const std::int32_t* slotOf, const LaneWords* lastBit,
                    TextRun* const* runs, std::int64_t columns) {
  advanceRuns<2>(masks, words, slotOf, *lastBit, runs, columns);
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void advanceSplitRun(const LaneWords* masks, std::size_t words, const std::int32_t* slotOf, const LaneWords* lastBit,
                     TextRun* const* runs, std::int64_t columns) {
  advanceRuns<1, true>(masks, words, slotOf, *lastBit, runs, columns);
}

/// Up to kLanes patterns of the same word count, measured against texts one or two at a time. The
/// patterns' characters get slots in `slotOf` (shared between the groups of a block: all zero
/// between them; slot 0 is a character no pattern has), cleared again on destruction.
class LaneGroup {
 public:
  static constexpr int kTextsAtOnce = 2;
  static constexpr int kHalf = kLanes / 2;

  LaneGroup(const std::vector<const std::vector<std::uint32_t>*>& patterns, std::vector<std::int32_t>& slotOf)
      : slotOf_(slotOf) {
    std::size_t longest = 0;
    for (const auto* p : patterns) longest = std::max(longest, p->size());
    words_ = std::max<std::size_t>(1, (longest + 63) / 64);
    for (const auto* p : patterns) {
      for (std::uint32_t c : *p) {
        if (slotOf_[c] == 0) {
          slotOf_[c] = static_cast<std::int32_t>(used_.size() + 1);
          used_.push_back(c);
        }
      }
    }
    // Room for the masks (slot 0 included), the last-bit positions and each text's state, aligned
    // to the vector's size (the wider instruction sets expect it; std::vector does not give it).
    const std::size_t maskVectors = (used_.size() + 1) * words_;
    const std::size_t vectors = maskVectors + 1 + kTextsAtOnce * (2 * words_ + 1);
    storage_.assign((vectors + 1) * kLanes, 0);
    auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    address = (address + sizeof(LaneWords) - 1) & ~std::uintptr_t{sizeof(LaneWords) - 1};
    masks_ = reinterpret_cast<LaneWords*>(address);
    lastBit_ = masks_ + maskVectors;
    LaneWords* state = lastBit_ + 1;
    for (auto& run : runs_) {
      run.vp = state;
      run.vn = state + words_;
      run.score = state + 2 * words_;
      state += 2 * words_ + 1;
    }
    // A group of at most half the lanes repeats its patterns in the upper half, so that two texts can
    // share one run; other missing lanes repeat the first pattern. Their results are never asked for.
    patterns_ = static_cast<int>(patterns.size());
    for (int k = 0; k < kLanes; ++k) {
      const int lane = patterns_ <= kHalf ? k % kHalf : k;
      const auto& p = *patterns[static_cast<std::size_t>(lane < patterns_ ? lane : 0)];
      lengths_.length[k] = static_cast<std::int64_t>(p.size());
      (*lastBit_)[k] = static_cast<std::uint64_t>(lengths_.length[k] - static_cast<std::int64_t>(words_ - 1) * 64 - 1);
      for (std::size_t i = 0; i < p.size(); ++i) {
        masks_[static_cast<std::size_t>(slotOf_[p[i]]) * words_ + i / 64][k] |= std::uint64_t{1} << (i % 64);
      }
    }
  }
  ~LaneGroup() {
    for (std::uint32_t c : used_) slotOf_[c] = 0;
  }
  LaneGroup(const LaneGroup&) = delete;
  LaneGroup& operator=(const LaneGroup&) = delete;

  /// The distances against `count` (1 or 2) non-empty texts: lane k of text t is wanted when
  /// maxDistance[t][k] >= 0, and then out[t][k] is exact up to that limit and above it otherwise.
  /// A text's work stops once none of its wanted lanes can end within its limit.
  void distances(const std::vector<std::uint32_t>* const* texts, int count,
                 const std::int64_t (*maxDistance)[kLanes], std::int64_t (*out)[kLanes]) {
    // A part is a text's lanes in a run: lanes first ..< last, holding patterns 0 ..< last - first.
    struct Part {
      TextRun* run;
      int text;
      int first;
      int last;
    };
    Part parts[kTextsAtOnce];
    int partCount = 0;
    // Two texts against a group of at most half the lanes share one run, a half each.
    const bool split = count == 2 && patterns_ <= kHalf;
    for (int t = 0; t < count; ++t) {
      TextRun& run = runs_[static_cast<std::size_t>(split ? 0 : t)];
      const int first = split && t == 1 ? kHalf : 0;
      const int last = split && t == 0 ? kHalf : kLanes;
      if (first == 0) {
        run.low = texts[t]->data();
        run.high = texts[t]->data();
        run.split = kLanes;
        run.column = 0;
        for (std::size_t w = 0; w < words_; ++w) {
          run.vp[w] = LaneWords{} + ~std::uint64_t{0};
          run.vn[w] = LaneWords{};
        }
        for (int k = 0; k < kLanes; ++k) (*run.score)[k] = static_cast<std::uint64_t>(lengths_.length[k]);
      } else {
        run.high = texts[t]->data();
        run.split = kHalf;
      }
      for (int k = first; k < last; ++k) {
        run.length[k] = static_cast<std::int64_t>(texts[t]->size());
        run.maxDistance[k] = k - first < patterns_ ? maxDistance[t][k - first] : -1;
      }
      parts[partCount++] = {&run, t, first, last};
    }
    // Stretches end at every check and at the end of the shorter text.
    while (partCount > 0) {
      TextRun* const run0 = parts[0].run;
      std::int64_t stretch = kStopCheckInterval - run0->column % kStopCheckInterval;
      for (int p = 0; p < partCount; ++p) {
        stretch = std::min(stretch, parts[p].run->length[parts[p].first] - parts[p].run->column);
      }
      TextRun* runs[kTextsAtOnce] = {run0, partCount > 1 ? parts[1].run : nullptr};
      if (split) {
        advanceSplitRun(masks_, words_, slotOf_.data(), lastBit_, runs, stretch);
      } else if (partCount == 2) {
        advanceTwoRuns(masks_, words_, slotOf_.data(), lastBit_, runs, stretch);
      } else {
        advanceOneRun(masks_, words_, slotOf_.data(), lastBit_, runs, stretch);
      }
      int kept = 0;
      for (int p = 0; p < partCount; ++p) {
        const Part part = parts[p];
        TextRun& run = *part.run;
        const bool ended = run.column == run.length[part.first];
        if (!ended && !(run.column % kStopCheckInterval == 0 &&
                        cannotReach(run, lengths_, words_, part.first, part.last))) {
          parts[kept++] = part;
          continue;
        }
        for (int k = part.first; k < part.last; ++k) {
          const std::int64_t result = ended ? static_cast<std::int64_t>((*run.score)[k]) : run.maxDistance[k] + 1;
          out[part.text][k - part.first] = result;
        }
        // The lanes of a finished half go on reading the other text, which is still running.
        for (int k = part.first; k < part.last; ++k) run.maxDistance[k] = -1;
        if (part.first == 0) {
          run.low = run.high;
        } else {
          run.high = run.low;
        }
      }
      partCount = kept;
    }
  }

 private:
  std::vector<std::int32_t>& slotOf_;
  std::vector<std::uint32_t> used_;
  std::size_t words_ = 1;
  std::vector<std::uint64_t> storage_;
  LaneWords* masks_ = nullptr;
  LaneWords* lastBit_ = nullptr;
  LaneLengths lengths_;
  int patterns_ = 0;
  std::array<TextRun, kTextsAtOnce> runs_;
};

double scoreFromDistance(std::int64_t distance, std::int64_t longer) {
  return 1.0 - static_cast<double>(distance) / static_cast<double>(longer);
}

/// The largest distance that still scores at least `threshold` when the longer line has `longer`
/// (> 0) characters, or -1 when none does. The score falls as the distance grows, so exactly the
/// distances 0 … this one are kept.
std::int64_t maxKeptDistance(std::int64_t longer, double threshold) {
  const double guess = std::floor((1.0 - threshold) * static_cast<double>(longer));
  std::int64_t d = -1;
  if (guess >= static_cast<double>(longer)) {
    d = longer;
  } else if (guess >= 0) {
    d = static_cast<std::int64_t>(guess);
  }
  while (d < longer && scoreFromDistance(d + 1, longer) >= threshold) ++d;
  while (d >= 0 && scoreFromDistance(d, longer) < threshold) --d;
  return d;
}

void emitUnpaired(std::int64_t r0, std::int64_t r1, std::int64_t a0, std::int64_t a1,
                  std::vector<HunkAlignment::Row>& rows) {
  for (std::int64_t r = r0; r < r1; ++r) rows.emplace_back(HunkAlignment::RemovedOnly{r});
  for (std::int64_t a = a0; a < a1; ++a) rows.emplace_back(HunkAlignment::AddedOnly{a});
}

/// A kept candidate of one removed line: the added line (position in the block) and the score.
struct RowCandidate {
  std::int32_t added = 0;
  double score = 0;
};

/// Scores every combination of a block and keeps those at or above the threshold, per removed line.
/// Combinations whose lengths alone rule the threshold out are never measured, and a distance stops
/// once it can no longer stay within the threshold.
std::vector<std::vector<RowCandidate>> scoreBlock(const std::vector<PreparedLine>& removed,
                                                  const std::vector<PreparedLine>& added, std::uint32_t bound,
                                                  double threshold) {
  std::vector<std::vector<RowCandidate>> candidates(removed.size());
  for (auto& row : candidates) row.reserve(added.size());
  // Removed lines by ascending length, so that the patterns sharing a lane group are alike in
  // length (and so in which added lines they can reach); an empty removed line scores alone.
  std::vector<std::int32_t> byLength;
  for (std::size_t i = 0; i < removed.size(); ++i) byLength.push_back(static_cast<std::int32_t>(i));
  std::stable_sort(byLength.begin(), byLength.end(), [&](std::int32_t p, std::int32_t q) {
    return removed[static_cast<std::size_t>(p)].characters.size() < removed[static_cast<std::size_t>(q)].characters.size();
  });

  // The distance limit depends only on the longer length; worked out once per length.
  std::vector<std::int64_t> limits;
  auto limitFor = [&](std::int64_t longer) {
    const auto at = static_cast<std::size_t>(longer);
    if (at >= limits.size()) limits.resize(at + 1, std::numeric_limits<std::int64_t>::min());
    if (limits[at] == std::numeric_limits<std::int64_t>::min()) limits[at] = maxKeptDistance(longer, threshold);
    return limits[at];
  };
  std::vector<std::int32_t> slotOf(bound, 0);
  std::vector<const std::vector<std::uint32_t>*> patterns;
  std::size_t next = 0;
  while (next < byLength.size()) {
    // A group: up to kLanes removed lines of the same word count.
    std::vector<std::int32_t> lanes;
    auto wordsOf = [&](std::int32_t i) { return (removed[static_cast<std::size_t>(i)].characters.size() + 63) / 64; };
    const std::size_t words = wordsOf(byLength[next]);
    while (next < byLength.size() && lanes.size() < static_cast<std::size_t>(kLanes) &&
           wordsOf(byLength[next]) == words) {
      lanes.push_back(byLength[next++]);
    }
    // The added lines to measure against the group, with the limit of each lane (-1: not wanted).
    std::vector<std::int32_t> wanted;
    std::vector<std::array<std::int64_t, kLanes>> wantedLimits;
    for (std::size_t j = 0; j < added.size(); ++j) {
      const PreparedLine& y = added[j];
      const auto n = static_cast<std::int64_t>(y.characters.size());
      std::array<std::int64_t, kLanes> maxDistance;
      maxDistance.fill(-1);
      bool any = false;
      for (std::size_t k = 0; k < lanes.size(); ++k) {
        const auto i = static_cast<std::size_t>(lanes[k]);
        const PreparedLine& x = removed[i];
        if (x.keyHash == y.keyHash && x.key == y.key) {
          if (1.0 >= threshold) candidates[i].push_back({static_cast<std::int32_t>(j), 1.0});
          continue;
        }
        // Texts that differ have at least one character. The distance is at least the difference
        // in length, and exactly the longer length when one side is empty.
        const auto m = static_cast<std::int64_t>(x.characters.size());
        const std::int64_t longer = std::max(m, n);
        const std::int64_t limit = limitFor(longer);
        if (std::abs(m - n) > limit) continue;
        if (m == 0 || n == 0) {
          candidates[i].push_back({static_cast<std::int32_t>(j), scoreFromDistance(longer, longer)});
          continue;
        }
        maxDistance[k] = limit;
        any = true;
      }
      if (!any) continue;
      wanted.push_back(static_cast<std::int32_t>(j));
      wantedLimits.push_back(maxDistance);
    }
    if (wanted.empty()) continue;
    patterns.clear();
    for (std::int32_t i : lanes) patterns.push_back(&removed[static_cast<std::size_t>(i)].characters);
    LaneGroup group(patterns, slotOf);
    for (std::size_t w = 0; w < wanted.size(); w += LaneGroup::kTextsAtOnce) {
      const int count = static_cast<int>(std::min<std::size_t>(LaneGroup::kTextsAtOnce, wanted.size() - w));
      const std::vector<std::uint32_t>* texts[LaneGroup::kTextsAtOnce];
      std::int64_t limits[LaneGroup::kTextsAtOnce][kLanes];
      std::int64_t distances[LaneGroup::kTextsAtOnce][kLanes];
      for (int t = 0; t < count; ++t) {
        texts[t] = &added[static_cast<std::size_t>(wanted[w + static_cast<std::size_t>(t)])].characters;
        std::copy(wantedLimits[w + static_cast<std::size_t>(t)].begin(), wantedLimits[w + static_cast<std::size_t>(t)].end(),
                  limits[t]);
      }
      group.distances(texts, count, limits, distances);
      for (int t = 0; t < count; ++t) {
        const std::int32_t j = wanted[w + static_cast<std::size_t>(t)];
        const auto n = static_cast<std::int64_t>(added[static_cast<std::size_t>(j)].characters.size());
        for (std::size_t k = 0; k < lanes.size(); ++k) {
          if (limits[t][k] < 0 || distances[t][k] > limits[t][k]) continue;
          const auto i = static_cast<std::size_t>(lanes[k]);
          const std::int64_t longer = std::max(static_cast<std::int64_t>(removed[i].characters.size()), n);
          candidates[i].push_back({j, scoreFromDistance(distances[t][k], longer)});
        }
      }
    }
  }
  return candidates;
}

/// The full distance of two sequences whose character numbers are below `bound`.
std::int64_t distance(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::uint32_t bound) {
  if (a.empty()) return static_cast<std::int64_t>(b.size());
  if (b.empty()) return static_cast<std::int64_t>(a.size());
  std::vector<std::int32_t> slotOf(bound, 0);
  LaneGroup group({&a}, slotOf);
  const std::vector<std::uint32_t>* texts[] = {&b};
  std::int64_t limits[1][kLanes];
  std::fill(limits[0], limits[0] + kLanes, -1);
  limits[0][0] = std::numeric_limits<std::int64_t>::max() - 1;
  std::int64_t distances[1][kLanes];
  group.distances(texts, 1, limits, distances);
  return distances[0][0];
}

/// Pairs one block: removed lines [r0, r1) followed by added lines [a0, a1), both non-empty.
void alignBlock(const std::vector<DiffLine>& lines, std::int64_t r0, std::int64_t r1, std::int64_t a0,
                std::int64_t a1, double threshold, std::vector<HunkAlignment::Row>& rows) {
  const std::int64_t removedCount = r1 - r0;
  const std::int64_t addedCount = a1 - a0;
  if (removedCount > HunkAligner::maxBlockCombinations / addedCount) {
    emitUnpaired(r0, r1, a0, a1, rows);
    return;
  }

  CanonicalInterner interner;
  std::vector<text::GraphemeRange> scratch;
  std::vector<PreparedLine> removed(static_cast<std::size_t>(removedCount));
  std::vector<PreparedLine> added(static_cast<std::size_t>(addedCount));
  std::int64_t removedCharacters = 0;
  std::int64_t addedCharacters = 0;
  for (std::int64_t r = r0; r < r1; ++r) {
    auto& line = removed[static_cast<std::size_t>(r - r0)];
    prepare(lines[static_cast<std::size_t>(r)].text, line, interner, scratch);
    removedCharacters += static_cast<std::int64_t>(line.characters.size());
  }
  for (std::int64_t a = a0; a < a1; ++a) {
    auto& line = added[static_cast<std::size_t>(a - a0)];
    prepare(lines[static_cast<std::size_t>(a)].text, line, interner, scratch);
    addedCharacters += static_cast<std::int64_t>(line.characters.size());
  }
  if (removedCharacters > 0 && addedCharacters > HunkAligner::maxBlockCharacterProduct / removedCharacters) {
    emitUnpaired(r0, r1, a0, a1, rows);
    return;
  }

  std::vector<std::vector<RowCandidate>> candidates =
      scoreBlock(removed, added, interner.bound(), threshold);

  // Candidates are taken in one total order: higher score first, then nearer the block's diagonal,
  // then generation order (removed index, then added index). Each removed line's candidates form a
  // heap in that order, and a heap of removed lines hands out the best of their best, so candidates
  // come out exactly in the sorted order; a removed line leaves the heap once it is paired, since
  // all its remaining candidates would be skipped anyway.
  auto before = [](std::int32_t rp, const RowCandidate& p, std::int32_t rq, const RowCandidate& q) {
    if (p.score != q.score) return p.score > q.score;
    const std::int32_t dp = std::abs(rp - p.added);
    const std::int32_t dq = std::abs(rq - q.added);
    if (dp != dq) return dp < dq;
    if (rp != rq) return rp < rq;
    return p.added < q.added;
  };
  auto rowOrder = [&](std::int32_t i) {
    return [&before, i](const RowCandidate& p, const RowCandidate& q) { return before(i, q, i, p); };
  };
  // Most removed lines are paired with their best candidate, so a line's candidates are only made a
  // heap once its best has been turned down; until then the best just stands first.
  std::vector<std::int32_t> rowHeap;
  std::vector<bool> isHeap(static_cast<std::size_t>(removedCount), false);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(removedCount); ++i) {
    auto& row = candidates[static_cast<std::size_t>(i)];
    if (row.empty()) continue;
    std::iter_swap(row.begin(), std::min_element(row.begin(), row.end(), [i, &before](const RowCandidate& p, const RowCandidate& q) {
                     return before(i, p, i, q);
                   }));
    rowHeap.push_back(i);
  }
  auto rowAfter = [&](std::int32_t p, std::int32_t q) {
    return before(q, candidates[static_cast<std::size_t>(q)].front(), p, candidates[static_cast<std::size_t>(p)].front());
  };
  std::make_heap(rowHeap.begin(), rowHeap.end(), rowAfter);

  // Greedy selection of non-crossing pairs, kept ordered by removed index (positions in the block).
  struct Selected {
    std::int64_t r = 0;
    std::int64_t a = 0;
  };
  std::vector<Selected> selected;
  std::vector<bool> addedUsed(static_cast<std::size_t>(addedCount), false);
  const std::size_t maxPairs = static_cast<std::size_t>(std::min(removedCount, addedCount));
  while (!rowHeap.empty() && selected.size() < maxPairs) {
    std::pop_heap(rowHeap.begin(), rowHeap.end(), rowAfter);
    const std::int32_t i = rowHeap.back();
    auto& row = candidates[static_cast<std::size_t>(i)];
    if (isHeap[static_cast<std::size_t>(i)]) {
      std::pop_heap(row.begin(), row.end(), rowOrder(i));
    } else {
      std::iter_swap(row.begin(), row.end() - 1);
    }
    const std::int64_t a = row.back().added;
    row.pop_back();
    bool accepted = false;
    if (!addedUsed[static_cast<std::size_t>(a)]) {
      auto at = std::upper_bound(selected.begin(), selected.end(), std::int64_t{i},
                                 [](std::int64_t r, const Selected& s) { return r < s.r; });
      const std::int64_t lower = at == selected.begin() ? std::numeric_limits<std::int64_t>::min() : std::prev(at)->a;
      const std::int64_t upper = at == selected.end() ? std::numeric_limits<std::int64_t>::max() : at->a;
      if (lower < a && a < upper) {
        selected.insert(at, {i, a});
        addedUsed[static_cast<std::size_t>(a)] = true;
        accepted = true;
      }
    }
    if (accepted || row.empty()) {
      rowHeap.pop_back();
      continue;
    }
    if (!isHeap[static_cast<std::size_t>(i)]) {
      std::make_heap(row.begin(), row.end(), rowOrder(i));
      isHeap[static_cast<std::size_t>(i)] = true;
    }
    std::push_heap(rowHeap.begin(), rowHeap.end(), rowAfter);
  }

  std::int64_t removedCursor = r0;
  std::int64_t addedCursor = a0;
  for (const Selected& s : selected) {
    for (; removedCursor < r0 + s.r; ++removedCursor) rows.emplace_back(HunkAlignment::RemovedOnly{removedCursor});
    for (; addedCursor < a0 + s.a; ++addedCursor) rows.emplace_back(HunkAlignment::AddedOnly{addedCursor});
    rows.emplace_back(HunkAlignment::Pair{r0 + s.r, a0 + s.a});
    removedCursor = r0 + s.r + 1;
    addedCursor = a0 + s.a + 1;
  }
  emitUnpaired(removedCursor, r1, addedCursor, a1, rows);
}

}  // namespace

HunkAlignment HunkAligner::align(const Hunk& hunk, double threshold) {
  const auto& lines = hunk.lines;
  const auto count = static_cast<std::int64_t>(lines.size());
  auto kindAt = [&](std::int64_t i) { return lines[static_cast<std::size_t>(i)].kind; };

  HunkAlignment alignment;
  alignment.rows.reserve(lines.size());
  // Blocks big enough to score are aligned after the scan, side by side when several are, and their
  // rows spliced in where they belong.
  struct Block {
    std::int64_t r0, r1, a0, a1;
    std::size_t at;
    std::vector<HunkAlignment::Row> rows;
  };
  std::vector<Block> blocks;
  std::int64_t i = 0;
  while (i < count) {
    if (kindAt(i) == DiffLine::Kind::context) {
      alignment.rows.emplace_back(HunkAlignment::Context{i});
      ++i;
      continue;
    }
    const std::int64_t r0 = i;
    while (i < count && kindAt(i) == DiffLine::Kind::removed) ++i;
    const std::int64_t r1 = i;
    while (i < count && kindAt(i) == DiffLine::Kind::added) ++i;
    const std::int64_t a0 = r1;
    const std::int64_t a1 = i;
    if (r0 == r1 || a0 == a1) {
      emitUnpaired(r0, r1, a0, a1, alignment.rows);
    } else if (r1 - r0 == 1 && a1 - a0 == 1) {
      // One line against one line is always paired, however different.
      alignment.rows.emplace_back(HunkAlignment::Pair{r0, a0});
    } else {
      blocks.push_back(Block{r0, r1, a0, a1, alignment.rows.size(), {}});
    }
  }
  if (blocks.empty()) return alignment;

  // Small blocks are not worth a thread of their own: each joins the piece of the big block before it.
  constexpr std::int64_t kParallelCombinations = 20'000;
  std::vector<std::vector<std::size_t>> pieces(1);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const Block& block = blocks[b];
    const bool big = (block.r1 - block.r0) * (block.a1 - block.a0) >= kParallelCombinations;
    if (big && !pieces.back().empty()) pieces.emplace_back();
    pieces.back().push_back(b);
  }
  parallelFor(pieces.size(), [&](std::size_t p) {
    for (std::size_t b : pieces[p]) {
      Block& block = blocks[b];
      alignBlock(lines, block.r0, block.r1, block.a0, block.a1, threshold, block.rows);
    }
  });

  std::size_t total = alignment.rows.size();
  for (const Block& block : blocks) total += block.rows.size();
  std::vector<HunkAlignment::Row> rows;
  rows.reserve(total);
  std::size_t from = 0;
  for (Block& block : blocks) {
    rows.insert(rows.end(), alignment.rows.begin() + static_cast<std::ptrdiff_t>(from),
                alignment.rows.begin() + static_cast<std::ptrdiff_t>(block.at));
    rows.insert(rows.end(), std::make_move_iterator(block.rows.begin()), std::make_move_iterator(block.rows.end()));
    from = block.at;
  }
  rows.insert(rows.end(), alignment.rows.begin() + static_cast<std::ptrdiff_t>(from), alignment.rows.end());
  alignment.rows = std::move(rows);
  return alignment;
}

double HunkAligner::similarity(std::string_view removed, std::string_view added) {
  CanonicalInterner interner;
  std::vector<text::GraphemeRange> scratch;
  PreparedLine x;
  PreparedLine y;
  prepare(removed, x, interner, scratch);
  prepare(added, y, interner, scratch);
  if (x.key == y.key) return 1.0;
  const std::int64_t longer = static_cast<std::int64_t>(std::max(x.characters.size(), y.characters.size()));
  if (longer == 0) return 1.0;
  return scoreFromDistance(distance(x.characters, y.characters, interner.bound()), longer);
}

std::int64_t HunkAligner::levenshtein(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::uint32_t bound = 0;
  for (std::uint32_t c : a) bound = std::max(bound, c + 1);
  for (std::uint32_t c : b) bound = std::max(bound, c + 1);
  return distance(a, b, bound);
}

std::size_t hashValue(const HunkAlignment::Row& row) {
  std::size_t seed = 0;
  hashCombine(seed, row.index());
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, HunkAlignment::Pair>) {
          hashCombine(seed, std::hash<std::int64_t>{}(r.removedIndex));
          hashCombine(seed, std::hash<std::int64_t>{}(r.addedIndex));
        } else {
          hashCombine(seed, std::hash<std::int64_t>{}(r.lineIndex));
        }
      },
      row);
  return seed;
}

std::size_t hashValue(const HunkAlignment& alignment) {
  std::size_t seed = 0;
  hashCombine(seed, alignment.rows.size());
  for (const auto& row : alignment.rows) hashCombine(seed, hashValue(row));
  return seed;
}

}  // namespace quorvex
