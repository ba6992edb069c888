// Heights of rendered items at a column width: measured once per (what the item shows, quantised
// width), kept in a bounded least-recently-used store, with cheap estimates for items not measured.
//
// Keys hold the drawn plain characters of a line row's sides and their whole lengths (attributes such
// as syntax colours take no part; a line too long to draw whole is keyed by its drawn part) or the whole comment row (its id and every comment), plus the width rounded down to a
// multiple of 4 pt, so a live resize or a re-render with unchanged text does not measure again. The
// measuring itself is the widget layer's: line rows through `MeasureSideText` (the height of a side's
// drawn text wrapped at a text width, from the toolkit's text layout), comment rows through
// `MeasureCommentRow`. The arithmetic around them (gutter, one-line minimum, rounding, padding) is
// here.
//
// Bounded: at most `capacity` entries; storing one more evicts the least recently used. `invalidate`
// empties the store (the row layout calls it for a new render mode and for another file's items).
//
// One cache belongs to one row layout and is used on one thread (the UI thread); it is not
// thread-safe. The callbacks are called synchronously from height() and remeasure().
#pragma once

#include "PlatformDiffText/DiffRenderedItems.h"

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

namespace quorvex {

/// The body font's vertical metrics (descender negative), from the toolkit's font metrics.
struct LineMetrics {
  double ascender = 0;
  double descender = 0;
  double leading = 0;

  /// ascender − descender + leading.
  [[nodiscard]] double lineHeight() const noexcept { return ascender - descender + leading; }
  friend bool operator==(const LineMetrics&, const LineMetrics&) = default;
};

struct SideMeasurementIdentity {
  /// The plain characters of the side's body that are drawn (`drawnBodyBytes`: all of them but for a
  /// line too long to draw whole).
  std::string text;
  /// The bytes of the whole body, which a shortened line's note counts.
  std::size_t length = 0;
  friend bool operator==(const SideMeasurementIdentity&, const SideMeasurementIdentity&) = default;
};

/// What an item shows, as far as its height goes: the texts of a line row's sides, or a whole
/// comment row. The variant's index is the case (alignment 0, comment 1).
struct MeasurementIdentity {
  struct Alignment {
    std::optional<SideMeasurementIdentity> left;
    std::optional<SideMeasurementIdentity> right;
    friend bool operator==(const Alignment&, const Alignment&) = default;
  };
  std::variant<Alignment, PlatformDiffText::CommentRow> value;
  friend bool operator==(const MeasurementIdentity&, const MeasurementIdentity&) = default;
};

struct CacheKey {
  MeasurementIdentity itemIdentity;
  /// Quantised.
  double columnWidth = 0;
  friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

[[nodiscard]] std::size_t hashValue(const MeasurementIdentity& identity);
[[nodiscard]] std::size_t hashValue(const CacheKey& key);

class MeasurementCache {
 public:
  /// A comment row's height at a quantised column width.
  using MeasureCommentRow = std::function<double(const PlatformDiffText::CommentRow&, double columnWidth)>;
  /// The height of a side's drawn text (body characters in the body font, with its highlight colours)
  /// wrapped at a text width greater than 0.
  using MeasureSideText = std::function<double(const AlignmentRow::Side&, double textWidth)>;

  /// Ample for every row of several screens at a few widths; small enough that a long session stays
  /// small.
  static constexpr std::size_t defaultCapacity = 20'000;
  static constexpr double widthQuantum = 4;

  /// `capacity` must be at least 1; a smaller one is taken as 1.
  MeasurementCache(LineMetrics font, double verticalPadding, double commentRowEstimate,
                   MeasureCommentRow measureCommentRow, MeasureSideText measureSideText,
                   std::size_t capacity = defaultCapacity);
  MeasurementCache(const MeasurementCache&) = delete;
  MeasurementCache& operator=(const MeasurementCache&) = delete;

  /// The stored height at the quantised width (marked most recently used), else measured and stored.
  [[nodiscard]] double height(const PlatformDiffText::Item& item, double columnWidth);
  /// The stored height (marked most recently used), or nothing; never measures.
  [[nodiscard]] std::optional<double> cachedHeight(const PlatformDiffText::Item& item, double columnWidth);
  /// Measures whether or not an entry exists, and stores the result.
  double remeasure(const PlatformDiffText::Item& item, double columnWidth);
  /// Stores the larger of the stored height (0 when none) and ceil(height): never shrinks an entry.
  void recordCommentHeight(const PlatformDiffText::Item& item, double height, double columnWidth);
  /// `commentRowEstimate` for a comment row, ceil(line height) + padding for a line row; ignores
  /// the store.
  [[nodiscard]] double estimatedHeight(const PlatformDiffText::Item& item) const noexcept;
  /// Removes every entry.
  void invalidate();
  [[nodiscard]] std::size_t entryCount() const noexcept { return entries_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

  /// The height of a line row at a quantised width: each present side's text height (at least one
  /// line; one line when the text column has no width), the taller side, rounded up, plus padding.
  [[nodiscard]] double measureAlignmentRow(const AlignmentRow& row, double quantizedColumnWidth) const;
  [[nodiscard]] static MeasurementIdentity identity(const PlatformDiffText::Item& item);
  [[nodiscard]] static double quantizedWidth(double width) noexcept;

  [[nodiscard]] const LineMetrics& font() const noexcept { return font_; }
  /// Changing the metrics, padding or estimate does not clear the store.
  void setFont(LineMetrics font) noexcept { font_ = font; }
  [[nodiscard]] double verticalPadding() const noexcept { return verticalPadding_; }
  void setVerticalPadding(double value) noexcept { verticalPadding_ = value; }
  [[nodiscard]] double commentRowEstimate() const noexcept { return commentRowEstimate_; }
  void setCommentRowEstimate(double value) noexcept { commentRowEstimate_ = value; }
  void setMeasureCommentRow(MeasureCommentRow measure) { measureCommentRow_ = std::move(measure); }
  void setMeasureSideText(MeasureSideText measure) { measureSideText_ = std::move(measure); }

 private:
  using Entry = std::pair<CacheKey, double>;
  using Order = std::list<Entry>;
  // A lookup by item and width without building a key.
  struct Probe {
    const PlatformDiffText::Item* item;
    double columnWidth;
    std::size_t hash;
  };
  struct EntryHash {
    using is_transparent = void;
    std::size_t operator()(Order::iterator it) const;
    std::size_t operator()(const Probe& probe) const { return probe.hash; }
  };
  struct EntryEqual {
    using is_transparent = void;
    bool operator()(Order::iterator a, Order::iterator b) const { return a->first == b->first; }
    bool operator()(const Probe& p, Order::iterator e) const;
    bool operator()(Order::iterator e, const Probe& p) const { return (*this)(p, e); }
  };

  [[nodiscard]] static Probe probe(const PlatformDiffText::Item& item, double quantized);
  [[nodiscard]] double measure(const PlatformDiffText::Item& item, double quantized) const;
  // The entry of a probe, marked most recently used; null when absent.
  double* find(const Probe& probe);
  void store(const PlatformDiffText::Item& item, double quantized, double height);

  LineMetrics font_;
  double verticalPadding_;
  double commentRowEstimate_;
  MeasureCommentRow measureCommentRow_;
  MeasureSideText measureSideText_;
  std::size_t capacity_;
  // Most recently used first.
  Order order_;
  std::unordered_set<Order::iterator, EntryHash, EntryEqual> entries_;
};

}  // namespace quorvex
