// What the review tools answer on success: one value per tool, written as the JSON text of the tool's
// single text content (sorted keys, "/" escaped, absent optionals left out). Ids are upper-case UUID
// text. Reading a result back fails (JsonError) when a required member is missing or mistyped.
#pragma once

#include "PlatformFoundation/Json.h"
#include "PlatformMCPServer/Write/MCPReviewOptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// quorvex.review.start: {"prompt" only when there is one, "reviewId"}.
struct ReviewStartResult {
  std::string reviewId;
  std::optional<std::string> prompt{};
  friend bool operator==(const ReviewStartResult&, const ReviewStartResult&) = default;
};

/// quorvex.review.cancel: {"cancelled"}.
struct ReviewCancelResult {
  bool cancelled = false;
  friend bool operator==(const ReviewCancelResult&, const ReviewCancelResult&) = default;
};

/// quorvex.comment.append: {"commentId"}.
struct CommentAppendResult {
  std::string commentId;
  friend bool operator==(const CommentAppendResult&, const CommentAppendResult&) = default;
};

/// quorvex.annotation.append: {"annotationId"}.
struct AnnotationAppendResult {
  std::string annotationId;
  friend bool operator==(const AnnotationAppendResult&, const AnnotationAppendResult&) = default;
};

/// quorvex.review.finalize: {"finalized", "reviewId"}.
struct ReviewFinalizeResult {
  std::string reviewId;
  bool finalized = false;
  friend bool operator==(const ReviewFinalizeResult&, const ReviewFinalizeResult&) = default;
};

/// quorvex.reviewers.list: {"agents", "apiProviders", "sampling"}; both lists always written.
struct ReviewerListResult {
  /// {"available", "model", "reviewerMode"}.
  struct Sampling {
    std::string reviewerMode;
    bool available = false;
    std::string model;
    friend bool operator==(const Sampling&, const Sampling&) = default;
  };

  std::vector<MCPAPIProviderReviewOption> apiProviders;
  std::vector<MCPAgentReviewOption> agents;
  Sampling sampling;
  friend bool operator==(const ReviewerListResult&, const ReviewerListResult&) = default;
};

/// quorvex.repo.list: {"repos": [{"defaultBranch", "id", "name"}, …]} in list order.
struct RepoListResult {
  struct Entry {
    std::string id;
    std::string name;
    std::string defaultBranch;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::vector<Entry> repos;
  friend bool operator==(const RepoListResult&, const RepoListResult&) = default;
};

template <>
struct JsonCoding<ReviewStartResult> {
  static Json encode(const ReviewStartResult& value);
  static ReviewStartResult decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<ReviewCancelResult> {
  static Json encode(const ReviewCancelResult& value);
  static ReviewCancelResult decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<CommentAppendResult> {
  static Json encode(const CommentAppendResult& value);
  static CommentAppendResult decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<AnnotationAppendResult> {
  static Json encode(const AnnotationAppendResult& value);
  static AnnotationAppendResult decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<ReviewFinalizeResult> {
  static Json encode(const ReviewFinalizeResult& value);
  static ReviewFinalizeResult decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<ReviewerListResult::Sampling> {
  static Json encode(const ReviewerListResult::Sampling& value);
  static ReviewerListResult::Sampling decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<ReviewerListResult> {
  static Json encode(const ReviewerListResult& value);
  static ReviewerListResult decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<RepoListResult::Entry> {
  static Json encode(const RepoListResult::Entry& value);
  static RepoListResult::Entry decode(const Json& json, std::string_view path);
};
template <>
struct JsonCoding<RepoListResult> {
  static Json encode(const RepoListResult& value);
  static RepoListResult decode(const Json& json, std::string_view path);
};

}  // namespace quorvex
