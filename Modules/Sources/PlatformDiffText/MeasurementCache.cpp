/*
 * Answers height queries from a least-recently-used store and measures on a miss. The list order_
 * owns the entries, and the set entries_ indexes them by list iterator, so both must change
 * together. Lookups go through a Probe, which hashes and compares an item in place, and a full key
 * with copied text is built only when a new entry is stored. This works only while a probe and the
 * key of the same item and width hash alike and compare equal.
 */
#include "PlatformDiffText/MeasurementCache.h"

#include "PlatformDiffText/DiffTextGeometry.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace quorvex {
namespace {

using PlatformDiffText::CommentRow;
using PlatformDiffText::Item;

// What a side's height depends on: its drawn characters and its whole length (absent for no side).
struct SideText {
  // Borrowed characters: the row or key they come from must outlive this value.
  std::string_view drawn;
  std::size_t length = 0;
};

// Shared by keys and probes so that equal identities hash alike whichever form they come in.
std::size_t alignmentHash(const std::optional<SideText>& left, const std::optional<SideText>& right) {
  // The leading 0 sets line rows apart from comment rows, which start with 1. The flag per side
  // sets an absent side apart from an empty one, and a left-only row apart from a right-only row
  // with the same text.
  Hasher h;
  h.add(std::size_t{0});
  for (const auto* text : {&left, &right}) {
    h.add(text->has_value() ? 1 : 0);
    if (*text) h.add(std::hash<std::string_view>{}((*text)->drawn)).add((*text)->length);
  }
  return h.finish();
}

std::size_t commentHash(const CommentRow& row) { return Hasher().add(std::size_t{1}).addRaw(hashValue(row)).finish(); }

std::size_t widthHash(double width) {
  // -0 and 0 are one width.
  return std::hash<double>{}(width == 0 ? 0.0 : width);
}

std::optional<SideText> sideText(const std::optional<AlignmentRow::Side>& side) {
  if (!side) return std::nullopt;
  return SideText{drawnBodyBytes(side->body.text()), side->body.text().size()};
}

std::optional<SideText> identityText(const std::optional<SideMeasurementIdentity>& side) {
  if (!side) return std::nullopt;
  return SideText{side->text, side->length};
}

// Two absent sides are equal, but an absent side never equals an empty one. The whole length
// counts too, so two long lines with the same drawn part still differ when their full sizes do.
bool sameText(const std::optional<SideText>& a, const std::optional<SideText>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->length == b->length && a->drawn == b->drawn);
}

}  // namespace

std::size_t hashValue(const MeasurementIdentity& identity) {
  if (const auto* a = std::get_if<MeasurementIdentity::Alignment>(&identity.value)) {
    return alignmentHash(identityText(a->left), identityText(a->right));
  }
  return commentHash(std::get<CommentRow>(identity.value));
}

// Must combine the same parts in the same order as probe(), or stored entries would no longer be
// found.
std::size_t hashValue(const CacheKey& key) {
  return Hasher().addRaw(hashValue(key.itemIdentity)).addRaw(widthHash(key.columnWidth)).finish();
}

MeasurementCache::MeasurementCache(LineMetrics font, double verticalPadding, double commentRowEstimate,
                                   MeasureCommentRow measureCommentRow, MeasureSideText measureSideText,
                                   std::size_t capacity)
    : font_(font),
      verticalPadding_(verticalPadding),
      commentRowEstimate_(commentRowEstimate),
      measureCommentRow_(std::move(measureCommentRow)),
      measureSideText_(std::move(measureSideText)),
      capacity_(std::max<std::size_t>(capacity, 1)) {}

std::size_t MeasurementCache::EntryHash::operator()(Order::iterator it) const { return hashValue(it->first); }

// Compares the width first because it is cheap and rejects the same item stored at another width
// before any text is read. An item that is not a line row is taken to be a comment row, so the
// last line dereferences without a check.
bool MeasurementCache::EntryEqual::operator()(const Probe& p, Order::iterator e) const {
  const CacheKey& key = e->first;
  if (key.columnWidth != p.columnWidth) return false;
  if (const auto* row = alignmentRow(*p.item)) {
    const auto* a = std::get_if<MeasurementIdentity::Alignment>(&key.itemIdentity.value);
    return a != nullptr && sameText(sideText(row->left), identityText(a->left)) &&
           sameText(sideText(row->right), identityText(a->right));
  }
  const auto* c = std::get_if<CommentRow>(&key.itemIdentity.value);
  return c != nullptr && *c == *commentRow(*p.item);
}

MeasurementCache::Probe MeasurementCache::probe(const Item& item, double quantized) {
  const std::size_t identityHash = alignmentRow(item) != nullptr
                                       ? alignmentHash(sideText(alignmentRow(item)->left), sideText(alignmentRow(item)->right))
                                       : commentHash(*commentRow(item));
  return Probe{&item, quantized, Hasher().addRaw(identityHash).addRaw(widthHash(quantized)).finish()};
}

double MeasurementCache::quantizedWidth(double width) noexcept { return quorvex::quantizedWidth(width); }

MeasurementIdentity MeasurementCache::identity(const Item& item) {
  if (const auto* row = alignmentRow(item)) {
    MeasurementIdentity::Alignment a;
    for (auto [side, identity] : {std::pair(&row->left, &a.left), std::pair(&row->right, &a.right)}) {
      if (*side) *identity = SideMeasurementIdentity{std::string(drawnBodyBytes((*side)->body.text())), (*side)->body.text().size()};
    }
    return MeasurementIdentity{a};
  }
  return MeasurementIdentity{*commentRow(item)};
}

double* MeasurementCache::find(const Probe& p) {
  auto found = entries_.find(p);
  if (found == entries_.end()) return nullptr;
  Order::iterator entry = *found;
  // Splicing relinks the node without moving it, so the iterator held in entries_ stays valid. The
  // returned pointer is good until the entry is evicted or the store is invalidated.
  order_.splice(order_.begin(), order_, entry);
  return &entry->second;
}

void MeasurementCache::store(const Item& item, double quantized, double height) {
  if (double* existing = find(probe(item, quantized))) {
    *existing = height;
    return;
  }
  // Makes room before inserting. With capacity 2 and entries B, A (B newest), storing C drops A
  // and leaves C, B. The capacity is at least 1, so the list has a last entry here. The set goes
  // first because its hash and equality read the list node that the iterator points to.
  if (entries_.size() >= capacity_) {
    auto oldest = std::prev(order_.end());
    entries_.erase(oldest);
    order_.erase(oldest);
  }
  // The node must exist before its iterator enters the set, since hashing reads the key from it.
  order_.emplace_front(CacheKey{identity(item), quantized == 0 ? 0.0 : quantized}, height);
  entries_.insert(order_.begin());
}

double MeasurementCache::measure(const Item& item, double quantized) const {
  if (const auto* row = alignmentRow(item)) return measureAlignmentRow(*row, quantized);
  // Without a callback the estimate stands in, and callers store it like a measured height.
  // Setting a callback later does not replace such an entry; remeasure() or invalidate() does.
  return measureCommentRow_ ? measureCommentRow_(*commentRow(item), quantized) : commentRowEstimate_;
}

// Measuring uses the quantised width too, so the result does not depend on which width came first:
// 401 and 403 both measure and store at 400.
double MeasurementCache::height(const Item& item, double columnWidth) {
  const double q = quantizedWidth(columnWidth);
  if (double* stored = find(probe(item, q))) return *stored;
  const double measured = measure(item, q);
  store(item, q, measured);
  return measured;
}

std::optional<double> MeasurementCache::cachedHeight(const Item& item, double columnWidth) {
  // Skips hashing the item's text when there is nothing to find.
  if (entries_.empty()) return std::nullopt;
  if (double* stored = find(probe(item, quantizedWidth(columnWidth)))) return *stored;
  return std::nullopt;
}

// Overwrites the stored height even with a smaller one, unlike recordCommentHeight.
double MeasurementCache::remeasure(const Item& item, double columnWidth) {
  const double q = quantizedWidth(columnWidth);
  const double measured = measure(item, q);
  store(item, q, measured);
  return measured;
}

void MeasurementCache::recordCommentHeight(const Item& item, double height, double columnWidth) {
  const double q = quantizedWidth(columnWidth);
  // Quantising q a second time changes nothing, as it is already a multiple of the quantum. With
  // 80 stored, a reported 72.3 rounds up to 73 and 80 stays; a reported 90.2 raises the entry to
  // 91.
  const double stored = cachedHeight(item, q).value_or(0);
  store(item, q, std::max(stored, std::ceil(height)));
}

double MeasurementCache::estimatedHeight(const Item& item) const noexcept {
  if (commentRow(item) != nullptr) return commentRowEstimate_;
  // Equals what measureAlignmentRow gives for a row whose sides each fit on one line, so such a
  // row does not change height once measured.
  return std::ceil(font_.lineHeight()) + verticalPadding_;
}

void MeasurementCache::invalidate() {
  entries_.clear();
  order_.clear();
}

double MeasurementCache::measureAlignmentRow(const AlignmentRow& row, double quantizedColumnWidth) const {
  // A column narrower than the gutter gives 0 rather than a negative width, and the callback is
  // then not called.
  const double textWidth = std::max(quantizedColumnWidth - DiffTextMetrics::gutterWidth, 0.0);
  const double line = font_.lineHeight();
  double tallest = 0;
  for (const auto* side : {&row.left, &row.right}) {
    if (!*side) continue;
    double h = line;
    if (textWidth > 0 && measureSideText_) h = std::max(measureSideText_(**side, textWidth), line);
    tallest = std::max(tallest, h);
  }
  // Rounds before adding the padding: sides of 15.2 and 30.4 with padding 4 give 31 + 4 = 35. A
  // row with no sides gets the padding alone.
  return std::ceil(tallest) + verticalPadding_;
}

}  // namespace quorvex
