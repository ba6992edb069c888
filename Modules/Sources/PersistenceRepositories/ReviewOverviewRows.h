// The row forms of a review's overview: its summary (table `review_summaries`, one row per review,
// keyed by `review_id`) and its annotations (table `review_annotations`).
//
// An annotation's parent is split over `responds_to` (an annotation; no foreign key) and
// `responds_to_comment` (a comment; foreign key). Reading prefers a valid `responds_to`, then a valid
// `responds_to_comment`; text that is no identifier counts as empty.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Review.h"
#include "PersistenceDatabase/DatabaseAccess.h"
#include "PlatformFoundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct ReviewSummaryRow {
  static constexpr std::string_view databaseTableName = "review_summaries";
  static constexpr std::string_view selection =
      "review_id, body, model, prompt_tokens, completion_tokens, readiness, generated_at";

  std::string reviewId;
  std::string body;
  std::string model;
  std::optional<std::int64_t> promptTokens;
  std::optional<std::int64_t> completionTokens;
  std::optional<std::string> readiness;
  Timestamp generatedAt;

  [[nodiscard]] static ReviewSummaryRow fromDomain(const ReviewSummary& summary);
  /// An unparseable review id reads as a new random id; a readiness that is no case name exactly, as
  /// absent.
  [[nodiscard]] ReviewSummary toDomain() const;
  [[nodiscard]] static ReviewSummaryRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

struct ReviewAnnotationRow {
  static constexpr std::string_view databaseTableName = "review_annotations";
  static constexpr std::string_view selection =
      "id, review_id, kind, title, body, section, responds_to, responds_to_comment, reviewer_id, client_id, "
      "created_at";

  std::string id;
  std::string reviewId;
  std::string kind;
  std::string title;
  std::string body;
  std::optional<std::string> section;
  std::optional<std::string> respondsTo;
  std::optional<std::string> respondsToComment;
  std::optional<std::string> reviewerId;
  std::optional<std::string> clientId;
  Timestamp createdAt;

  [[nodiscard]] static ReviewAnnotationRow fromDomain(const ReviewAnnotation& annotation);
  /// Unparseable ids read as new random ids (a client id as absent); a kind that is no case name
  /// exactly reads as `note`.
  [[nodiscard]] ReviewAnnotation toDomain() const;
  [[nodiscard]] static ReviewAnnotationRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

}  // namespace quorvex
