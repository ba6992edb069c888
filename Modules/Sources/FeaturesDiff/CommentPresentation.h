// How the rows and the composer of the diff's comment threads name and colour things: the note types
// (label, symbol, tint), the finding severities (symbol, tint), and the range and caption texts.
// Pure display rules; the tints are the platform's named colours (SystemColors), not palette roles.
//
//   UserCommentTypeStyle style = userCommentTypeStyle(UserCommentType::nit);   // "Nit", "scissors", orange
//   QString caption = userCommentCaption(note);                                // "lines 12–14 · issue"
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/UserComment.h"
#include "DesignSystemTokens/DynamicColor.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quorvex {

struct UserCommentTypeStyle {
  /// The menu label: the raw value with its first letter upper-cased ("Note").
  QString label;
  /// The system symbol name ("note.text").
  const char* symbol;
  DynamicColor tint;
};

struct CommentSeverityStyle {
  const char* symbol;
  DynamicColor tint;
};

/// "note", "suggestion", "issue", "nit", "explain".
[[nodiscard]] QString userCommentTypeRawValue(UserCommentType type);
[[nodiscard]] UserCommentTypeStyle userCommentTypeStyle(UserCommentType type);

/// "info", "suggestion", "warning", "error".
[[nodiscard]] QString commentSeverityRawValue(CommentSeverity severity);
[[nodiscard]] CommentSeverityStyle commentSeverityStyle(CommentSeverity severity);

/// The singular prefix and `line` when `lineEnd` is absent or equal to it; otherwise the plural
/// prefix, `line`, an en dash and `lineEnd`, as given (no reordering).
[[nodiscard]] QString lineRangeLabel(std::int64_t line, std::optional<std::int64_t> lineEnd, const QString& plural,
                                     const QString& singular);

/// A note row's caption: "line 7 · note", "lines 7–9 · issue"; on removed lines "removed line 7 · note".
[[nodiscard]] QString userCommentCaption(const UserComment& comment);
/// The edit composer's caption of a note: "Line 7", "Lines 7–9".
[[nodiscard]] QString userCommentEditCaption(const UserComment& comment);
/// A finding row's caption: "line 42 · warning".
[[nodiscard]] QString findingCaption(const Comment& comment);

}  // namespace quorvex
