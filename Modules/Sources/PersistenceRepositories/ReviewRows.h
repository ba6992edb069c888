// The row forms of a review (table `reviews`) and of a file it covered (table `review_files`).
//
// `ReviewRow` has no field for the column `diff_snapshot`: a new review leaves it NULL, and only the
// snapshot operations of ReviewsRepositoryLive read or write it. Its `selection` leaves that column
// out, so listing reviews never reads the (possibly large) snapshot texts.
#pragma once

#include "CoreDomain/Review.h"
#include "PersistenceDatabase/DatabaseAccess.h"
#include "PlatformFoundation/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct ReviewRow {
  static constexpr std::string_view databaseTableName = "reviews";
  /// Every column but `diff_snapshot`, in field order: the SELECT list that decode() reads and the
  /// INSERT column list.
  static constexpr std::string_view selection =
      "id, repo_id, branch_base, branch_head, base_sha, head_sha, status, created_at, finished_at, title, prompt, "
      "failure_message, review_mode";

  std::string id;
  std::string repoId;
  std::string branchBase;
  std::string branchHead;
  std::optional<std::string> baseSha;
  std::optional<std::string> headSha;
  std::string status;
  Timestamp createdAt;
  std::optional<Timestamp> finishedAt;
  std::optional<std::string> title;
  std::optional<std::string> prompt;
  std::optional<std::string> failureMessage;
  std::string reviewMode;

  [[nodiscard]] static ReviewRow fromDomain(const Review& review);
  /// Unparseable ids read as new random ids, an unknown status as `draft`, a mode other than exactly
  /// "parallel" as `sequential`.
  [[nodiscard]] Review toDomain() const;
  [[nodiscard]] static ReviewRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

struct ReviewFileRow {
  static constexpr std::string_view databaseTableName = "review_files";
  static constexpr std::string_view selection = "id, review_id, path, language, change_type";

  std::string id;
  std::string reviewId;
  std::string path;
  std::optional<std::string> language;
  std::string changeType;

  [[nodiscard]] static ReviewFileRow fromDomain(const ReviewFile& file);
  /// Unparseable ids read as new random ids; a change type other than "added", "removed" or
  /// "renamed" reads as `modified`.
  [[nodiscard]] ReviewFile toDomain() const;
  [[nodiscard]] static ReviewFileRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

}  // namespace quorvex
