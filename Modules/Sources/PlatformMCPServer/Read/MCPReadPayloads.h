// The JSON shapes in which the read side hands the review library to clients (the payloads), the
// mapping from domain values into them, and the one way every payload becomes text.
//
//   std::string text = encodePayloadJSON(RepoListPayload{{makeRepoPayload(repo)}});
//   // {"repos":[{"defaultBranch":"main","id":"E621E1F8-…","name":"quorvex"}]}
//
// Payloads are plain values holding texts, integers, flags and dates, never references to the domain
// values. Identifiers are upper-case UUID texts; an absent optional member is left out (never null).
// The text is compact, keys sorted at every depth, every "/" written "\/", dates ISO 8601 in UTC with
// whole seconds (fractions dropped, not rounded). The read-back tools parse the same texts again.
#pragma once

#include "CoreDomain/DiffSnapshot.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Time.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace quorvex {

/// The payload encoder's failure: the written bytes were not UTF-8. No JSON-RPC form of its own.
class MCPReadError : public std::runtime_error {
 public:
  enum class Kind { encodingFailed };

  static MCPReadError encodingFailed() { return MCPReadError(Kind::encodingFailed); }
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  friend bool operator==(const MCPReadError& a, const MCPReadError& b) { return a.kind_ == b.kind_; }

 private:
  explicit MCPReadError(Kind kind) : std::runtime_error("The resource payload could not be encoded as JSON."), kind_(kind) {}
  Kind kind_;
};

struct RepoPayload {
  std::string id;
  std::string name;
  std::string defaultBranch;
  friend bool operator==(const RepoPayload&, const RepoPayload&) = default;
};

struct RepoListPayload {
  std::vector<RepoPayload> repos;
  friend bool operator==(const RepoListPayload&, const RepoListPayload&) = default;
};

struct ReviewPayload {
  std::string id;
  std::string repoId;
  std::string branchBase;
  /// "working tree" for a review of uncommitted changes.
  std::string branchHead;
  std::optional<std::string> prompt;
  /// "draft", "pending", "running", "completed", "failed" or "cancelled".
  std::string status;
  Timestamp createdAt;
  std::optional<Timestamp> finishedAt;
  /// Why a failed review failed (an answer that could not be read among the reasons); absent otherwise.
  std::optional<std::string> failureMessage{};
  friend bool operator==(const ReviewPayload&, const ReviewPayload&) = default;
};

struct ReviewListPayload {
  std::vector<ReviewPayload> reviews;
  friend bool operator==(const ReviewListPayload&, const ReviewListPayload&) = default;
};

struct SummaryPayload {
  std::string body;
  std::string model;
  Timestamp generatedAt;
  friend bool operator==(const SummaryPayload&, const SummaryPayload&) = default;
};

struct AnnotationPayload {
  std::string id;
  /// The kind's name with its first letter in upper case ("Tradeoff").
  std::string label;
  std::string title;
  std::string body;
  /// The MCP client that wrote the note.
  std::optional<std::string> clientId;
  Timestamp createdAt;
  friend bool operator==(const AnnotationPayload&, const AnnotationPayload&) = default;
};

struct CommentPayload {
  std::string id;
  std::string filePath;
  std::int64_t line = 0;
  std::string severity;
  std::string kind;
  std::optional<std::string> title;
  std::string body;
  std::optional<std::string> agentId;
  /// The MCP client that wrote the comment.
  std::optional<std::string> clientId;
  /// The reviewer id's raw text ("provider/model").
  std::optional<std::string> reviewer;
  /// At most one of the two parents is present; neither for a comment that starts a thread.
  std::optional<std::string> parentCommentId;
  std::optional<std::string> parentAnnotationId;
  Timestamp createdAt;
  friend bool operator==(const CommentPayload&, const CommentPayload&) = default;
};

struct CommentListPayload {
  std::vector<CommentPayload> comments;
  friend bool operator==(const CommentListPayload&, const CommentListPayload&) = default;
};

struct AnnotationListPayload {
  std::vector<AnnotationPayload> annotations;
  friend bool operator==(const AnnotationListPayload&, const AnnotationListPayload&) = default;
};

struct ReviewOverviewPayload {
  ReviewPayload review;
  /// Absent until the review has a summary.
  std::optional<SummaryPayload> summary;
  /// In the overview's order; an empty list is written [].
  std::vector<AnnotationPayload> annotations;
  friend bool operator==(const ReviewOverviewPayload&, const ReviewOverviewPayload&) = default;
};

/// The diff of a review or of one of its files.
struct DiffPayload {
  /// The file entries were cut down to respect the size cap.
  bool truncated = false;
  /// Files left out, or how to fetch per-file diffs; absent when there is nothing to say.
  std::optional<std::string> hint;
  std::vector<DiffSnapshotFile> files;
  /// How many files the diff has, when even their list was cut to the cap (so `files` holds fewer).
  std::optional<std::int64_t> fileCount;
  friend bool operator==(const DiffPayload&, const DiffPayload&) = default;
};

[[nodiscard]] RepoPayload makeRepoPayload(const Repo& repo);
[[nodiscard]] ReviewPayload makeReviewPayload(const Review& review);
[[nodiscard]] SummaryPayload makeSummaryPayload(const ReviewSummary& summary);
[[nodiscard]] AnnotationPayload makeAnnotationPayload(const ReviewAnnotation& annotation);
[[nodiscard]] CommentPayload makeCommentPayload(const Comment& comment);

#define QUORVEX_MCP_READ_PAYLOAD_CODING(Payload) \
  template <>                                    \
  struct JsonCoding<Payload> {                   \
    static Json encode(const Payload& payload);  \
  }
QUORVEX_MCP_READ_PAYLOAD_CODING(RepoPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(RepoListPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(ReviewPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(ReviewListPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(SummaryPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(AnnotationPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(CommentPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(CommentListPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(AnnotationListPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(ReviewOverviewPayload);
QUORVEX_MCP_READ_PAYLOAD_CODING(DiffPayload);
#undef QUORVEX_MCP_READ_PAYLOAD_CODING

template <typename T>
concept MCPReadPayload =
    std::is_same_v<T, RepoPayload> || std::is_same_v<T, RepoListPayload> || std::is_same_v<T, ReviewPayload> ||
    std::is_same_v<T, ReviewListPayload> || std::is_same_v<T, SummaryPayload> ||
    std::is_same_v<T, AnnotationPayload> || std::is_same_v<T, CommentPayload> ||
    std::is_same_v<T, CommentListPayload> || std::is_same_v<T, AnnotationListPayload> ||
    std::is_same_v<T, ReviewOverviewPayload> || std::is_same_v<T, DiffPayload>;

/// The client form of a payload's JSON value; MCPReadError::encodingFailed when it is not UTF-8.
[[nodiscard]] std::string writePayloadJSON(const Json& value);

/// The JSON text of one payload: compact, sorted keys, "/" escaped, no trailing newline. Throws
/// MCPReadError::encodingFailed, or passes the JSON writer's error on; never returns partial text.
template <MCPReadPayload Payload>
[[nodiscard]] std::string encodePayloadJSON(const Payload& payload) {
  return writePayloadJSON(JsonCoding<Payload>::encode(payload));
}

}  // namespace quorvex
