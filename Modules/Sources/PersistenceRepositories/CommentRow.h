// The row form of a line-anchored finding (table `comments`).
//
// The reviewer is written twice, to `reviewer` and `reviewer_id`; reading prefers `reviewer_id` and
// falls back to `reviewer`, which is all that rows from before `reviewer_id` existed carry. The parent
// link is split over `responds_to` (a comment) and `responds_to_annotation` (an annotation), each with
// its own foreign key.
#pragma once

#include "CoreDomain/Findings.h"
#include "PersistenceDatabase/DatabaseAccess.h"
#include "PlatformFoundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct CommentRow {
  static constexpr std::string_view databaseTableName = "comments";
  static constexpr std::string_view selection =
      "id, review_id, file_path, line, severity, kind, title, body, agent_id, client_id, reviewer, reviewer_id, "
      "responds_to, responds_to_annotation, created_at";

  std::string id;
  std::string reviewId;
  std::string filePath;
  std::int64_t line = 0;
  std::string severity;
  std::string kind;
  std::optional<std::string> title;
  std::string body;
  std::optional<std::string> agentId;
  std::optional<std::string> clientId;
  std::optional<std::string> reviewer;
  std::optional<std::string> reviewerId;
  std::optional<std::string> respondsTo;
  std::optional<std::string> respondsToAnnotation;
  Timestamp createdAt;

  [[nodiscard]] static CommentRow fromDomain(const Comment& comment);
  /// Unparseable ids read as new random ids (an unparseable client id or parent as absent), an unknown
  /// severity as `info`, an unknown kind as `proposal`. A row with both parent columns set answers the
  /// comment.
  [[nodiscard]] Comment toDomain() const;
  [[nodiscard]] static CommentRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

}  // namespace quorvex
