// Turns one file of a diff into the rendered items the row layout shows: one alignment row per shown
// line (unified) or per aligned pair (split), each followed by the comment rows anchored to it, plus
// the indexes from line numbers to rows.
//
// Pure and stateless: equal inputs give equal results, on any thread. Unified mode shows context rows
// outside hunks in the right column, hunk lines in the left (removed) or right (context, added)
// column; split mode fills both columns of every row, an absent side becoming an empty context side.
// Comment rows follow their line, old side first; AI findings only ever attach to the new side.
//
//   DiffRenderedItems items = DiffItemRenderer::render(file, headLines, &lookup, highlighted, &inputs,
//                                                      DiffRenderMode::split);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/HunkRefiner.h"
#include "HighlightKit/HighlightCache.h"
#include "PlatformDiffText/DiffCommentInputs.h"
#include "PlatformDiffText/DiffRenderedItems.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class DiffItemRenderer {
 public:
  DiffItemRenderer() = delete;

  /// `intraLineLookup` and `commentInputs` may be null (no ranges; no comment rows, markers or
  /// marker anchors). `syntaxByLine` maps new-file line numbers to highlighted lines.
  [[nodiscard]] static DiffRenderedItems render(const DiffFile& file, const std::vector<std::string>& headLines,
                                                const IntraLineLookup* intraLineLookup,
                                                const HighlightedLineMap& syntaxByLine,
                                                const DiffCommentInputs* commentInputs, DiffRenderMode mode);

  /// The sign prefix of a kind: "  ", "+ " or "- ".
  [[nodiscard]] static std::string_view signPrefix(AlignmentRow::Side::Kind kind) noexcept;
  /// The body of a line: its prefix, then the highlighted line for context and added lines whose new
  /// number `syntaxByLine` holds with the line's own text, else the plain text.
  [[nodiscard]] static AttributedText body(AlignmentRow::Side::Kind kind, std::string_view text,
                                           std::optional<std::int64_t> newLine, const HighlightedLineMap& syntaxByLine);
  /// Ranges over a line's text clamped into its characters, empty ones dropped, shifted past the prefix.
  [[nodiscard]] static std::vector<CharacterRange> bodyRanges(std::string_view text,
                                                              const std::vector<CharacterRange>& ranges);
};

}  // namespace quorvex
