// The findings of a review: `Comment` (anchored to one line of one file of the diff) and
// `ReviewAnnotation` (a review-level note: an architectural remark, a trade-off, a walkthrough
// section). Either may answer an earlier finding of either sort; `FindingParent` is that link.
//
// Kinds are split into root kinds and reply kinds; `normalized` brings a kind into line with whether
// the finding answers another. Model answers and MCP arguments name kinds in free text, read by
// `commentKindFromLenient` and `annotationKindFromLenient`.
//
// Equality compares every field in order (texts by canonical equivalence) and hashing agrees with
// it. Only the enumerations (their case names) and `FindingParent` have a JSON form; a comment
// parent is {"comment":{"_0":{"value":"<UUID>"}}}, an annotation parent the same under "annotation".
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Reviewer.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quorvex {

/// Importance of a line finding.
enum class CommentSeverity {
  info,        ///< a non-actionable observation
  suggestion,  ///< a minor, concrete improvement
  warning,     ///< a major risk or structural regression
  error,       ///< critical: a likely bug, regression, security risk or data loss; blocks merging
};

/// What a line finding is. The first five are root kinds, the last three reply kinds.
enum class CommentKind { bug, nit, question, explanation, proposal, counterpoint, refinement, agreement };

/// What a review-level note is. The first three are root kinds, the last three reply kinds.
enum class AnnotationKind { note, diagnostic, tradeoff, counterpoint, refinement, agreement };

template <>
struct JsonEnumNames<CommentSeverity> {
  static constexpr std::array names{"info", "suggestion", "warning", "error"};
};
template <>
struct JsonEnumNames<CommentKind> {
  static constexpr std::array names{"bug",      "nit",          "question",   "explanation",
                                    "proposal", "counterpoint", "refinement", "agreement"};
};
template <>
struct JsonEnumNames<AnnotationKind> {
  static constexpr std::array names{"note", "diagnostic", "tradeoff", "counterpoint", "refinement", "agreement"};
};

/// All cases in declaration order.
inline constexpr std::array allCommentSeverities{CommentSeverity::info, CommentSeverity::suggestion,
                                                 CommentSeverity::warning, CommentSeverity::error};
inline constexpr std::array allCommentKinds{CommentKind::bug,          CommentKind::nit,
                                            CommentKind::question,     CommentKind::explanation,
                                            CommentKind::proposal,     CommentKind::counterpoint,
                                            CommentKind::refinement,   CommentKind::agreement};
inline constexpr std::array allAnnotationKinds{AnnotationKind::note,       AnnotationKind::diagnostic,
                                               AnnotationKind::tradeoff,   AnnotationKind::counterpoint,
                                               AnnotationKind::refinement, AnnotationKind::agreement};

/// The kind a root finding falls back to: `proposal` for comments, `note` for annotations.
template <typename Kind>
[[nodiscard]] constexpr Kind defaultRootKind();
/// The kind a reply falls back to: `refinement` for both.
template <typename Kind>
[[nodiscard]] constexpr Kind defaultReplyKind();

template <>
constexpr CommentKind defaultRootKind<CommentKind>() { return CommentKind::proposal; }
template <>
constexpr CommentKind defaultReplyKind<CommentKind>() { return CommentKind::refinement; }
template <>
constexpr AnnotationKind defaultRootKind<AnnotationKind>() { return AnnotationKind::note; }
template <>
constexpr AnnotationKind defaultReplyKind<AnnotationKind>() { return AnnotationKind::refinement; }

/// True for counterpoint, refinement and agreement.
[[nodiscard]] bool isReplyKind(CommentKind kind) noexcept;
[[nodiscard]] bool isReplyKind(AnnotationKind kind) noexcept;

/// For a reply a reply kind stays and a root kind becomes the default reply kind; for a root finding
/// a root kind stays and a reply kind becomes the default root kind.
[[nodiscard]] CommentKind normalized(CommentKind kind, bool forReply) noexcept;
[[nodiscard]] AnnotationKind normalized(AnnotationKind kind, bool forReply) noexcept;

/// Free text to a comment kind: trimmed of white space and line breaks, lower-cased, "explain" read
/// as explanation, otherwise a case name; anything else (the empty text too) gives nothing.
[[nodiscard]] std::optional<CommentKind> commentKindFromLenient(std::string_view text);
/// Free text to an annotation kind; "trade-off" is read as tradeoff, anything unknown as note.
[[nodiscard]] AnnotationKind annotationKindFromLenient(std::string_view text);

/// The finding a reply answers: a comment or an annotation. A comment parent and an annotation
/// parent over the same UUID differ.
struct FindingParent {
  enum class Case { comment, annotation };

  std::variant<CommentID, ReviewAnnotationID> value;

  explicit FindingParent(CommentID id) : value(id) {}
  explicit FindingParent(ReviewAnnotationID id) : value(id) {}
  [[nodiscard]] static FindingParent comment(CommentID id) { return FindingParent(id); }
  [[nodiscard]] static FindingParent annotation(ReviewAnnotationID id) { return FindingParent(id); }

  [[nodiscard]] Case which() const noexcept { return value.index() == 0 ? Case::comment : Case::annotation; }
  [[nodiscard]] std::optional<CommentID> commentId() const;
  [[nodiscard]] std::optional<ReviewAnnotationID> annotationId() const;
  /// The UUID of either case.
  [[nodiscard]] const Uuid& uuid() const noexcept;

  friend bool operator==(const FindingParent&, const FindingParent&) = default;
};

/// A line-anchored finding. `id`, `reviewId` and `createdAt` name the finding and do not change
/// after construction; the other fields may be edited.
struct Comment {
  CommentID id;
  ReviewID reviewId;
  /// Path of the file as the diff shows it, relative to the repository root.
  std::string filePath;
  /// 1-based line in the post-change file; 0 when the writer has no line.
  std::int64_t line;
  CommentSeverity severity;
  CommentKind kind;
  std::optional<std::string> title;
  std::string body;
  /// The agent that wrote it; kept unchanged (the review engine and the MCP server leave it absent).
  std::optional<std::string> agentId;
  /// The MCP client connection that appended it; absent for the review engine's findings.
  std::optional<ClientID> clientId;
  /// The reviewer whose pass produced it; absent for comments appended over MCP.
  std::optional<ReviewerID> reviewer;
  /// The finding it answers; absent for a root finding.
  std::optional<FindingParent> respondsTo;
  Timestamp createdAt;

  Comment(CommentID id, ReviewID reviewId, std::string filePath, std::int64_t line, CommentSeverity severity,
          CommentKind kind, std::optional<std::string> title, std::string body, std::optional<std::string> agentId,
          std::optional<ClientID> clientId, std::optional<ReviewerID> reviewer,
          std::optional<FindingParent> respondsTo, Timestamp createdAt)
      : id(id),
        reviewId(reviewId),
        filePath(std::move(filePath)),
        line(line),
        severity(severity),
        kind(kind),
        title(std::move(title)),
        body(std::move(body)),
        agentId(std::move(agentId)),
        clientId(clientId),
        reviewer(std::move(reviewer)),
        respondsTo(respondsTo),
        createdAt(createdAt) {}

  friend bool operator==(const Comment& a, const Comment& b);
};

/// A review-level finding. `kind`, `title`, `body` and `section` may be edited; the rest is fixed at
/// construction.
struct ReviewAnnotation {
  ReviewAnnotationID id;
  ReviewID reviewId;
  AnnotationKind kind;
  std::string title;
  std::string body;
  /// Heading under which notes are grouped; absent means the default group.
  std::optional<std::string> section;
  /// The finding it answers; absent for a root note.
  std::optional<FindingParent> respondsTo;
  /// The reviewer whose pass produced it; absent for notes appended over MCP.
  std::optional<ReviewerID> reviewer;
  /// The MCP client connection that appended it; absent for the review engine's notes.
  std::optional<ClientID> clientId;
  Timestamp createdAt;

  ReviewAnnotation(ReviewAnnotationID id, ReviewID reviewId, AnnotationKind kind, std::string title, std::string body,
                   std::optional<std::string> section, std::optional<FindingParent> respondsTo,
                   std::optional<ReviewerID> reviewer, Timestamp createdAt,
                   std::optional<ClientID> clientId = std::nullopt)
      : id(id),
        reviewId(reviewId),
        kind(kind),
        title(std::move(title)),
        body(std::move(body)),
        section(std::move(section)),
        respondsTo(respondsTo),
        reviewer(std::move(reviewer)),
        clientId(clientId),
        createdAt(createdAt) {}

  friend bool operator==(const ReviewAnnotation& a, const ReviewAnnotation& b);
};

[[nodiscard]] std::size_t hashValue(const FindingParent& value);
[[nodiscard]] std::size_t hashValue(const Comment& value);
[[nodiscard]] std::size_t hashValue(const ReviewAnnotation& value);

/// Decoding takes the outer object's members named "comment" or "annotation" (others ignored);
/// none or both fail with typeMismatch "Invalid number of keys found, expected one.".
template <>
struct JsonCoding<FindingParent> {
  static FindingParent decode(const Json& value, std::string_view path);
  static Json encode(const FindingParent& parent);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::FindingParent> {
  std::size_t operator()(const quorvex::FindingParent& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::Comment> {
  std::size_t operator()(const quorvex::Comment& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ReviewAnnotation> {
  std::size_t operator()(const quorvex::ReviewAnnotation& v) const { return quorvex::hashValue(v); }
};
