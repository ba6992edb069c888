// The row form of a user's own note on a diff line (table `user_comments`).
#pragma once

#include "CoreDomain/UserComment.h"
#include "PersistenceDatabase/DatabaseAccess.h"
#include "PlatformFoundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct UserCommentRow {
  static constexpr std::string_view databaseTableName = "user_comments";
  static constexpr std::string_view selection =
      "id, repo_id, base_ref, head_ref, file_path, side, line, line_end, type, body, created_at, updated_at";

  std::string id;
  std::string repoId;
  std::string baseRef;
  std::string headRef;
  std::string filePath;
  std::string side;
  std::int64_t line = 0;
  std::optional<std::int64_t> lineEnd;
  std::string type;
  std::string body;
  Timestamp createdAt;
  Timestamp updatedAt;

  [[nodiscard]] static UserCommentRow fromDomain(const UserComment& comment);
  /// Unparseable ids read as new random ids; a side other than exactly "old" reads as `new`; a type
  /// that is no case name exactly reads as `note`.
  [[nodiscard]] UserComment toDomain() const;
  [[nodiscard]] static UserCommentRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

}  // namespace quorvex
