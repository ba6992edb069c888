// Typed identifiers of the stored aggregates: one small value type per aggregate around one UUID, so
// that a review id cannot be passed where a comment id is expected.
//
// Every identifier type has the same shape: the one field `value`, set by the only constructor and
// never changed; equality and hashing over the 128 bits; `description()` is the canonical upper-case
// UUID text (the form the database and the MCP payloads carry); the JSON form is {"value":"<UUID>"}.
// Identifiers of different types never compare with each other, even over the same UUID.
//
//   ReviewID id = ReviewID::random();
//   std::optional<ReviewID> back = ReviewID::parse(id.description());   // either letter case
//   Json j = encodeJson(id);                                            // {"value":"E621E1F8-..."}
#pragma once

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Uuid.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quorvex {

/// An identifier naming one aggregate of the kind `Tag` stands for. Tags are empty marker types.
template <typename Tag>
class Identifier {
 public:
  explicit constexpr Identifier(const Uuid& value) : value(value) {}

  /// A fresh identifier from a random (version 4) UUID, for a newly created aggregate.
  [[nodiscard]] static Identifier random() { return Identifier(Uuid::random()); }
  /// The identifier whose text form this is (hex digits in either case); nullopt for text that is
  /// not a UUID.
  [[nodiscard]] static std::optional<Identifier> parse(std::string_view text) {
    auto uuid = Uuid::parse(text);
    if (!uuid) return std::nullopt;
    return Identifier(*uuid);
  }

  /// The canonical text: 36 characters, upper-case hex digits in groups of 8-4-4-4-12.
  [[nodiscard]] std::string description() const { return value.string(); }

  friend bool operator==(const Identifier&, const Identifier&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Identifier& id) { return out << id.description(); }

  Uuid value;
};

struct RepoIDTag {};
struct ReviewIDTag {};
struct ReviewFileIDTag {};
struct CommentIDTag {};
struct ClientIDTag {};
struct ReviewAnnotationIDTag {};
struct UserCommentIDTag {};
struct AgentReviewSessionIDTag {};
struct AgentTranscriptEntryIDTag {};

/// A repository of the library.
using RepoID = Identifier<RepoIDTag>;
/// A review.
using ReviewID = Identifier<ReviewIDTag>;
/// One file of a review.
using ReviewFileID = Identifier<ReviewFileIDTag>;
/// A line-anchored finding.
using CommentID = Identifier<CommentIDTag>;
/// The MCP client connection that appended a comment (not random: the connection's own UUID).
using ClientID = Identifier<ClientIDTag>;
/// An architectural (review-level) finding.
using ReviewAnnotationID = Identifier<ReviewAnnotationIDTag>;
/// A user's own note on a diff line.
using UserCommentID = Identifier<UserCommentIDTag>;
/// One external agent's review session.
using AgentReviewSessionID = Identifier<AgentReviewSessionIDTag>;
/// One item of an agent session's transcript.
using AgentTranscriptEntryID = Identifier<AgentTranscriptEntryIDTag>;

namespace detail {
/// Decodes {"value":"<UUID>"}; other members are ignored.
[[nodiscard]] Uuid decodeIdentifierValue(const Json& value, std::string_view path);
[[nodiscard]] Json encodeIdentifierValue(const Uuid& value);
}  // namespace detail

/// Fails (JsonError) when "value" is missing, is not a string, or is not a UUID.
template <typename Tag>
struct JsonCoding<Identifier<Tag>> {
  static Identifier<Tag> decode(const Json& value, std::string_view path) {
    return Identifier<Tag>(detail::decodeIdentifierValue(value, path));
  }
  static Json encode(const Identifier<Tag>& id) { return detail::encodeIdentifierValue(id.value); }
};

}  // namespace quorvex

template <typename Tag>
struct std::hash<quorvex::Identifier<Tag>> {
  std::size_t operator()(const quorvex::Identifier<Tag>& id) const noexcept { return std::hash<quorvex::Uuid>{}(id.value); }
};
