// One run of the application's reviewers over one comparison of a repository (`Review`), the changed
// files it covered (`ReviewFile`) and its overall summary and merge verdict (`ReviewSummary`).
//
// Plain values: constructed from all their fields, equality and hashing over every field in order
// (texts by canonical equivalence, an absent optional distinct from any present value). None has a
// JSON form; the database stores them through its own rows. The enumerations' text forms are their
// case names, exact and case-sensitive; `ReviewMode` is also stored as JSON by the reviewer picker.
//
// A review's kind is derived from its head and base: head "working tree" is a working-tree review;
// head a commit id (6 to 40 hex digits) with base that id plus "^" is a single-commit review;
// anything else compares branches.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Repo.h"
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

namespace quorvex {

/// Where a run stands. `cancelled`: the user (or quitting) stopped the run before it finished; what it
/// stored until then stays.
enum class ReviewStatus { draft, pending, running, completed, failed, cancelled };

/// How the review engine runs a review's reviewers.
enum class ReviewMode { sequential, parallel };

/// The merge verdict, ordered from best to worst: a larger value is a worse verdict.
enum class ReviewReadiness { readyToMerge, minorComments, needsChanges, majorRework };

/// What a review compares; derived from its head and base, never stored.
enum class ReviewKind { workingTree, commit, branch };

template <>
struct JsonEnumNames<ReviewStatus> {
  static constexpr std::array names{"draft", "pending", "running", "completed", "failed", "cancelled"};
};
template <>
struct JsonEnumNames<ReviewMode> {
  static constexpr std::array names{"sequential", "parallel"};
};
template <>
struct JsonEnumNames<ReviewReadiness> {
  static constexpr std::array names{"readyToMerge", "minorComments", "needsChanges", "majorRework"};
};

inline constexpr std::array allReviewReadinesses{ReviewReadiness::readyToMerge, ReviewReadiness::minorComments,
                                                 ReviewReadiness::needsChanges, ReviewReadiness::majorRework};

/// A verdict from free text such as a model's verdict field: trimmed of white space and line breaks,
/// then compared with the case names without regard to letter case. Absent, blank or unknown text
/// (inner spaces, underscores and hyphens included) gives nothing.
[[nodiscard]] std::optional<ReviewReadiness> reviewReadinessFromLenient(std::optional<std::string_view> text);

struct Review {
  ReviewID id;
  RepoID repoId;
  /// Base reference as the user or caller named it; for a single-commit review the commit id + "^".
  std::string branchBase;
  /// Head reference; "working tree" for uncommitted changes; a commit id for a single-commit review.
  std::string branchHead;
  /// The commit ids base and head resolved to when the review ran.
  std::optional<std::string> baseSha;
  std::optional<std::string> headSha;
  ReviewStatus status;
  Timestamp createdAt;
  /// Absent while the run has not ended.
  std::optional<Timestamp> finishedAt;
  std::optional<std::string> title;
  /// The user's prompt brief the review was started with.
  std::optional<std::string> prompt;
  /// Text of the failure that ended the run.
  std::optional<std::string> failureMessage;
  ReviewMode mode;

  Review(ReviewID id, RepoID repoId, std::string branchBase, std::string branchHead, std::optional<std::string> baseSha,
         std::optional<std::string> headSha, ReviewStatus status, Timestamp createdAt,
         std::optional<Timestamp> finishedAt, std::optional<std::string> title, std::optional<std::string> prompt,
         std::optional<std::string> failureMessage, ReviewMode mode)
      : id(id),
        repoId(repoId),
        branchBase(std::move(branchBase)),
        branchHead(std::move(branchHead)),
        baseSha(std::move(baseSha)),
        headSha(std::move(headSha)),
        status(status),
        createdAt(createdAt),
        finishedAt(finishedAt),
        title(std::move(title)),
        prompt(std::move(prompt)),
        failureMessage(std::move(failureMessage)),
        mode(mode) {}

  /// workingTree when the head is exactly "working tree"; commit when (base, head) encode one commit;
  /// otherwise branch.
  [[nodiscard]] ReviewKind kind() const;

  /// The commit id of a single-commit comparison: the head when it has 6 to 40 characters, all hex
  /// digits, and the base is exactly the head followed by "^"; otherwise nothing. Base first.
  [[nodiscard]] static std::optional<std::string> commitSha(std::string_view base, std::string_view head);

  friend bool operator==(const Review& a, const Review& b);
};

/// One changed file that a review covered.
struct ReviewFile {
  ReviewFileID id;
  ReviewID reviewId;
  /// Repository-relative path.
  std::string path;
  /// Language name; absent when none is known.
  std::optional<std::string> language;
  DiffFile::Status changeType;

  ReviewFile(ReviewFileID id, ReviewID reviewId, std::string path, std::optional<std::string> language,
             DiffFile::Status changeType)
      : id(id), reviewId(reviewId), path(std::move(path)), language(std::move(language)), changeType(changeType) {}

  friend bool operator==(const ReviewFile& a, const ReviewFile& b);
};

/// The summary of one review, named by its review's id.
struct ReviewSummary {
  ReviewID id;
  std::string body;
  /// The model that wrote it.
  std::string model;
  std::optional<std::int64_t> promptTokens;
  std::optional<std::int64_t> completionTokens;
  /// Absent when no verdict could be read.
  std::optional<ReviewReadiness> readiness;
  Timestamp generatedAt;

  ReviewSummary(ReviewID id, std::string body, std::string model, std::optional<std::int64_t> promptTokens,
                std::optional<std::int64_t> completionTokens, std::optional<ReviewReadiness> readiness,
                Timestamp generatedAt)
      : id(id),
        body(std::move(body)),
        model(std::move(model)),
        promptTokens(promptTokens),
        completionTokens(completionTokens),
        readiness(readiness),
        generatedAt(generatedAt) {}

  friend bool operator==(const ReviewSummary& a, const ReviewSummary& b);
};

[[nodiscard]] std::size_t hashValue(const Review& value);
[[nodiscard]] std::size_t hashValue(const ReviewFile& value);
[[nodiscard]] std::size_t hashValue(const ReviewSummary& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::Review> {
  std::size_t operator()(const quorvex::Review& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ReviewFile> {
  std::size_t operator()(const quorvex::ReviewFile& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ReviewSummary> {
  std::size_t operator()(const quorvex::ReviewSummary& v) const { return quorvex::hashValue(v); }
};
