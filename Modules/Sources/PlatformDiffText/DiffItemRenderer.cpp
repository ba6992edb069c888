/*
 * Renders one file's diff into a flat list of line rows and comment rows, with lookup tables from
 * line numbers to item positions. A unified or a split pass decides which rows exist and in what
 * order, and hands each finished row to a shared builder. The builder appends the row, indexes its
 * line numbers and at once adds the comment rows that belong under it, so the passes never deal
 * with comments beyond gutter markers. Text, sign prefix, syntax colours and changed spans are put
 * together in the same way for both modes.
 */
#include "PlatformDiffText/DiffItemRenderer.h"

#include "PlatformDiffText/DiffAlignmentModel.h"
#include "PlatformFoundation/TextUnits.h"

#include <algorithm>
#include <utility>

namespace quorvex {
namespace {

using Kind = AlignmentRow::Side::Kind;
using Item = PlatformDiffText::Item;
using AnchorKey = DiffCommentInputs::AnchorKey;

// Must equal the length of every string `signPrefix` returns, since `bodyRanges` shifts spans by
// it while `body` uses the prefix itself.
constexpr std::int64_t kPrefixLength = 2;

Kind kindOf(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::context: return Kind::context;
    case DiffLine::Kind::added: return Kind::added;
    case DiffLine::Kind::removed: return Kind::removed;
  }
  return Kind::context;
}

// Collects the result for one render. It borrows the syntax map and the comment inputs, so both
// must outlive it, and `take` moves the result out, after which the builder should not be used
// again.
class Builder {
 public:
  Builder(const HighlightedLineMap& syntax, const DiffCommentInputs* inputs) : syntax_(syntax), inputs_(inputs) {
    // Copied up front because `marked` looks anchors up in the result; without inputs the set
    // stays empty and no line is marked.
    if (inputs_ != nullptr) result_.markerAnchors = inputs_->markerAnchors;
  }

  [[nodiscard]] bool marked(std::optional<std::int64_t> line, DiffSide side) const {
    return line && result_.markerAnchors.contains(AnchorKey{*line, side});
  }

  // Fills in what depends on the line alone. Whether the side can be anchored and has a marker
  // depends on the column, so callers set those two fields afterwards.
  AlignmentRow::Side side(Kind kind, std::string_view text, std::optional<std::int64_t> oldLine,
                          std::optional<std::int64_t> newLine, const std::vector<CharacterRange>& ranges) const {
    AlignmentRow::Side side;
    side.kind = kind;
    side.oldLine = oldLine;
    side.newLine = newLine;
    side.body = DiffItemRenderer::body(kind, text, newLine, syntax_);
    side.intraLineRanges = DiffItemRenderer::bodyRanges(text, ranges);
    return side;
  }

  // Adds a line row, then its comment rows. The position is read before anything is added, so the
  // tables point at the line row itself and not at a comment under it.
  void append(AlignmentRow row, DiffRenderMode mode) {
    const auto position = static_cast<std::int64_t>(result_.items.size());
    std::optional<std::int64_t> newKey;
    std::optional<std::int64_t> oldKey;
    const auto* left = row.left ? &*row.left : nullptr;
    const auto* right = row.right ? &*row.right : nullptr;
    if (mode == DiffRenderMode::unified) {
      // A unified row fills a single side, so both numbers come from that one: a context line is
      // indexed by its new and its old number.
      const auto* only = right != nullptr ? right : left;
      if (only != nullptr) {
        newKey = only->newLine;
        oldKey = only->oldLine;
      }
    } else {
      // In split mode each number is preferred from its own column, with the other column as a
      // fallback. For a removed line paired with an added one, the new number comes from the right
      // and the old from the left.
      newKey = right != nullptr && right->newLine ? right->newLine : (left != nullptr ? left->newLine : std::nullopt);
      oldKey = left != nullptr && left->oldLine ? left->oldLine : (right != nullptr ? right->oldLine : std::nullopt);
    }
    // `try_emplace` keeps the first item for a number, so a later row that repeats the number,
    // such as an end-of-file marker, does not displace the real line.
    if (newKey) result_.itemIndexByNewLine.try_emplace(*newKey, position);
    if (oldKey) result_.itemIndexByOldLine.try_emplace(*oldKey, position);
    // Plain values: GCC's optimiser misreads copies of the sides' optionals as possibly uninitialised.
    const bool hasOldAnchor = left != nullptr && left->oldLine.has_value();
    // Comments follow the column: old-side ones need a number on the left, new-side ones a number
    // on the right. A unified context row has only a right side, so only new-side comments are
    // looked up for it.
    const bool hasNewAnchor = right != nullptr && right->newLine.has_value();
    // Read before the row is moved into the list, since `left` and `right` point into it.
    const std::int64_t oldAnchor = hasOldAnchor ? *left->oldLine : 0;
    const std::int64_t newAnchor = hasNewAnchor ? *right->newLine : 0;
    result_.items.emplace_back(std::move(row));
    appendComments(hasOldAnchor ? std::optional(oldAnchor) : std::nullopt,
                   hasNewAnchor ? std::optional(newAnchor) : std::nullopt);
  }

  DiffRenderedItems take() { return std::move(result_); }

 private:
  // Adds at most two comment rows, old side first. The new side merges findings and user notes
  // into one row, while the old side has user notes only. An empty list in the map counts as no
  // comments.
  void appendComments(std::optional<std::int64_t> oldLine, std::optional<std::int64_t> newLine) {
    if (inputs_ == nullptr) return;
    if (oldLine) {
      auto user = inputs_->userCommentsByAnchor.find(AnchorKey{*oldLine, DiffSide::old});
      if (user != inputs_->userCommentsByAnchor.end() && !user->second.empty()) {
        appendComment(*oldLine, DiffSide::old, {}, user->second);
      }
    }
    if (newLine) {
      auto ai = inputs_->aiCommentsByNewLine.find(*newLine);
      auto user = inputs_->userCommentsByAnchor.find(AnchorKey{*newLine, DiffSide::new_});
      std::vector<Comment> aiComments = ai != inputs_->aiCommentsByNewLine.end() ? ai->second : std::vector<Comment>{};
      std::vector<UserComment> userComments =
          user != inputs_->userCommentsByAnchor.end() ? user->second : std::vector<UserComment>{};
      if (!aiComments.empty() || !userComments.empty()) {
        appendComment(*newLine, DiffSide::new_, std::move(aiComments), std::move(userComments));
      }
    }
  }

  void appendComment(std::int64_t line, DiffSide side, std::vector<Comment> ai, std::vector<UserComment> user) {
    PlatformDiffText::CommentRow row{
        CommentRowID{inputs_->filePath, line, side},
        DiffCommentAttachmentPayload{inputs_->runtimeKey, inputs_->filePath, line, side, std::move(ai), std::move(user)}};
    result_.items.emplace_back(std::move(row));
  }

  const HighlightedLineMap& syntax_;
  const DiffCommentInputs* inputs_;
  DiffRenderedItems result_;
};

// Emits the hunk lines in their stored order, one row per line, with context rows from the head
// text before, between and after the hunks.
void renderUnified(const DiffFile& file, const std::vector<std::string>& headLines, const IntraLineLookup* lookup,
                   Builder& builder) {
  std::int64_t nextNew = 1;
  std::int64_t nextOld = 1;
  const auto contextRow = [&](std::int64_t hunkIdx, std::int64_t j) {
    const auto position = static_cast<std::size_t>(j - 1);
    const std::string_view text = position < headLines.size() ? std::string_view(headLines[position]) : "";
    AlignmentRow::Side side = builder.side(Kind::context, text, nextOld + (j - nextNew), j, {});
    side.isAnchorable = true;
    side.hasGutterMarker = builder.marked(j, DiffSide::new_);
    builder.append(AlignmentRow{AlignmentRowID{hunkIdx, j - nextNew}, std::nullopt, std::move(side)},
                   DiffRenderMode::unified);
  };
  // Gives the reference in the loop a lasting empty list to bind to when there is no lookup.
  static const std::vector<CharacterRange> kNoRanges;

  for (std::size_t h = 0; h < file.hunks.size(); ++h) {
    const Hunk& hunk = file.hunks[h];
    const auto i = static_cast<std::int64_t>(h);
    if (!headLines.empty()) {
      for (std::int64_t j = nextNew; j < hunk.newStart; ++j) contextRow(-(i + 1), j);
    }
    for (std::size_t k = 0; k < hunk.lines.size(); ++k) {
      const DiffLine& line = hunk.lines[k];
      const Kind kind = kindOf(line.kind);
      const auto& ranges = lookup != nullptr ? lookup->ranges(i, static_cast<std::int64_t>(k)) : kNoRanges;
      AlignmentRow::Side side = builder.side(kind, line.text, line.oldLine, line.newLine, ranges);
      const bool removed = kind == Kind::removed;
      // A removed line exists only on the old side, so its comments and marker hang on the old
      // number; added and context lines use the new one.
      const auto anchorLine = removed ? line.oldLine : line.newLine;
      side.isAnchorable = anchorLine.has_value();
      side.hasGutterMarker = builder.marked(anchorLine, removed ? DiffSide::old : DiffSide::new_);
      AlignmentRow row{AlignmentRowID{i, static_cast<std::int64_t>(k)}, std::nullopt, std::nullopt};
      (removed ? row.left : row.right) = std::move(side);
      builder.append(std::move(row), DiffRenderMode::unified);
    }
    nextNew = hunk.newStart + hunk.newSideLineCount();
    nextOld = hunk.oldStart + hunk.oldSideLineCount();
  }
  const auto headCount = static_cast<std::int64_t>(headLines.size());
  // After a hunk that leaves the counter at 0, there is no valid first line to continue from, so
  // no tail follows.
  if (nextNew > 0 && nextNew <= headCount) {
    for (std::int64_t j = nextNew; j <= headCount; ++j) contextRow(-1, j);
  }
}

// Takes its rows from the alignment model, which has already placed the filler and paired the
// changed lines, and only dresses them for display.
void renderSplit(const DiffFile& file, const std::vector<std::string>& headLines, const IntraLineLookup* lookup,
                 Builder& builder) {
  const DiffAlignmentModel model(file, headLines, lookup);
  const auto makeSide = [&](const std::optional<DiffAlignmentModel::Side>& source, DiffSide column) {
    // A missing side becomes an empty context side without numbers instead of an absent one, so
    // every split row has both columns. It cannot be anchored and brings no comments.
    if (!source) return AlignmentRow::Side{Kind::context, std::nullopt, std::nullopt, AttributedText(), {}, false, false};
    AlignmentRow::Side side = builder.side(source->kind, source->text, source->oldLine, source->newLine,
                                           source->intraRanges);
    const auto anchor = column == DiffSide::old ? source->oldLine : source->newLine;
    side.isAnchorable = anchor.has_value();
    side.hasGutterMarker = builder.marked(anchor, column);
    return side;
  };
  for (const auto& row : model.rows) {
    AlignmentRowID id{0, 0};
    // The right side names the row, so a removed line at index 3 paired with an added line at
    // index 5 gets index 5; the left side is used only when there is no right one.
    if (row.right) {
      id = AlignmentRowID{row.right->hunkIdx, row.right->lineIdx};
    } else if (row.left) {
      id = AlignmentRowID{row.left->hunkIdx, row.left->lineIdx};
    }
    builder.append(AlignmentRow{id, makeSide(row.left, DiffSide::old), makeSide(row.right, DiffSide::new_)},
                   DiffRenderMode::split);
  }
}

}  // namespace

std::string_view DiffItemRenderer::signPrefix(AlignmentRow::Side::Kind kind) noexcept {
  switch (kind) {
    case Kind::context: return "  ";
    case Kind::added: return "+ ";
    case Kind::removed: return "- ";
  }
  return "  ";
}

AttributedText DiffItemRenderer::body(AlignmentRow::Side::Kind kind, std::string_view text,
                                      std::optional<std::int64_t> newLine, const HighlightedLineMap& syntaxByLine) {
  const std::string_view prefix = signPrefix(kind);
  // The syntax map is keyed by new-side line numbers, so removed lines stay uncoloured.
  if (kind != Kind::removed && newLine) {
    // Only the line's own text: the end-of-file marker after a last line comes as a context line with
    // that line's number, and stands for itself, not for the line again.
    if (auto found = syntaxByLine.find(static_cast<int>(*newLine));
        found != syntaxByLine.end() && found->second.text() == text) {
      const AttributedText& highlighted = found->second;
      AttributedText result(std::string(prefix) + highlighted.text());
      for (const auto& run : highlighted.runs()) {
        if (run.highlightForegroundColor) {
          // The runs were measured without the sign prefix and move right by its length; runs
          // without a colour are dropped.
          result.setHighlightForegroundColor(run.offset + prefix.size(), run.length, run.highlightForegroundColor);
        }
      }
      return result;
    }
  }
  return AttributedText(std::string(prefix) + std::string(text));
}

// Moves changed spans from line text to body text, counted in characters. For a 10-character line,
// 8 to 14 is cut to 8 to 10 and becomes 10 to 12, while 12 to 14 collapses to 10 to 10 and is
// dropped.
std::vector<CharacterRange> DiffItemRenderer::bodyRanges(std::string_view text,
                                                         const std::vector<CharacterRange>& ranges) {
  std::vector<CharacterRange> result;
  if (ranges.empty()) return result;
  const std::int64_t count = textunits::characterCount(text);
  for (const auto& range : ranges) {
    const std::int64_t lower = std::min(std::max(range.lowerBound, std::int64_t{0}), count);
    const std::int64_t upper = std::min(std::max(range.upperBound, std::int64_t{0}), count);
    if (lower >= upper) continue;
    result.push_back(CharacterRange{lower + kPrefixLength, upper + kPrefixLength});
  }
  return result;
}

DiffRenderedItems DiffItemRenderer::render(const DiffFile& file, const std::vector<std::string>& headLines,
                                           const IntraLineLookup* intraLineLookup,
                                           const HighlightedLineMap& syntaxByLine,
                                           const DiffCommentInputs* commentInputs, DiffRenderMode mode) {
  // The borrowed arguments are needed only during this call; the returned items hold their own
  // copies of the comments and markers.
  Builder builder(syntaxByLine, commentInputs);
  switch (mode) {
    case DiffRenderMode::unified: renderUnified(file, headLines, intraLineLookup, builder); break;
    case DiffRenderMode::split: renderSplit(file, headLines, intraLineLookup, builder); break;
  }
  return builder.take();
}

}  // namespace quorvex
