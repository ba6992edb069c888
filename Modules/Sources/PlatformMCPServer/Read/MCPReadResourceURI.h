// The addresses of the review library's resources ("quorvex://..."): the value an address parses
// into and the one form in which the system prints each kind. Parsing never fails: a text that is
// not an address gives nothing, and the caller decides what that means.
//
//   auto address = MCPReadResourceURI::parse("quorvex://review/V/diff/src/main.c");
//   address->kind() == MCPReadResourceURI::Kind::reviewFileDiff; address->filePath() == "src/main.c"
//   MCPReadResourceURI::reviewFileDiff(id, "docs/a b.md").string()
//       == "quorvex://review/" + id + "/diff/docs/a%20b.md"
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class MCPReadResourceURI {
 public:
  enum class Kind {
    repos,              ///< quorvex://repos
    repoReviews,        ///< quorvex://repo/{repoId}/reviews
    review,             ///< quorvex://review/{reviewId}
    reviewDiff,         ///< quorvex://review/{reviewId}/diff
    reviewFileDiff,     ///< quorvex://review/{reviewId}/diff/{filePath}
    reviewComments,     ///< quorvex://review/{reviewId}/comments
    reviewAnnotations,  ///< quorvex://review/{reviewId}/annotations
  };

  [[nodiscard]] static MCPReadResourceURI repos();
  [[nodiscard]] static MCPReadResourceURI repoReviews(std::string repoId);
  [[nodiscard]] static MCPReadResourceURI review(std::string reviewId);
  [[nodiscard]] static MCPReadResourceURI reviewDiff(std::string reviewId);
  [[nodiscard]] static MCPReadResourceURI reviewFileDiff(std::string reviewId, std::string filePath);
  [[nodiscard]] static MCPReadResourceURI reviewComments(std::string reviewId);
  [[nodiscard]] static MCPReadResourceURI reviewAnnotations(std::string reviewId);

  /// The address a text names, or nothing. Comparisons are exact and case-sensitive on whole
  /// characters; path segments are percent-decoded (a segment whose escapes are malformed or do not
  /// decode to UTF-8 stays as written); scheme and host are never decoded. Identifiers are not
  /// checked to be UUIDs.
  [[nodiscard]] static std::optional<MCPReadResourceURI> parse(std::string_view text);

  /// The printed form: identifiers unchanged, the file path percent-encoded segment by segment.
  [[nodiscard]] std::string string() const;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The repository id of repoReviews; empty for the other kinds.
  [[nodiscard]] const std::string& repoId() const noexcept { return repoId_; }
  /// The review id of the five review kinds; empty for the other kinds.
  [[nodiscard]] const std::string& reviewId() const noexcept { return reviewId_; }
  /// The decoded file path of reviewFileDiff (may hold "/" and may be empty); empty otherwise.
  [[nodiscard]] const std::string& filePath() const noexcept { return filePath_; }

  friend bool operator==(const MCPReadResourceURI&, const MCPReadResourceURI&) = default;

 private:
  MCPReadResourceURI(Kind kind, std::string repoId, std::string reviewId, std::string filePath);

  Kind kind_;
  std::string repoId_;
  std::string reviewId_;
  std::string filePath_;
};

/// A file path as it stands in an address: each "/"-separated segment percent-encoded with the URL
/// path set (letters, digits and - . _ ~ ! $ & ' ( ) * + , = : @ kept; other bytes as %XX, upper
/// case); a segment that is not valid UTF-8 is kept as it is.
[[nodiscard]] std::string encodeMCPReadAddressPath(std::string_view path);

}  // namespace quorvex

template <>
struct std::hash<quorvex::MCPReadResourceURI> {
  std::size_t operator()(const quorvex::MCPReadResourceURI& uri) const noexcept;
};
