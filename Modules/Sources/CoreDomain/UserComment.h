// The user's own notes on a diff (self-review notes): one line, or a range of lines, on the old or
// the new side of one file, within one comparison (base and head reference) of one repository. They
// belong to the comparison, not to a review, and reappear whenever that comparison is shown again.
//
// A plain value: equality and hashing over all twelve fields in order (texts by canonical
// equivalence). No JSON form of its own; the enumerations' text forms are their case names.
#pragma once

#include "CoreDomain/Identifiers.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quorvex {

/// Which side of the diff line numbers refer to. Text forms "old" and "new" (`new` is a C++
/// keyword, hence the trailing underscore).
enum class DiffSide { old, new_ };

/// What kind of note a user comment is.
enum class UserCommentType { note, suggestion, issue, nit, explain };

template <>
struct JsonEnumNames<DiffSide> {
  static constexpr std::array names{"old", "new"};
};
template <>
struct JsonEnumNames<UserCommentType> {
  static constexpr std::array names{"note", "suggestion", "issue", "nit", "explain"};
};

/// Every comment type in declaration order, as the comment composer offers them.
inline constexpr std::array allUserCommentTypes{UserCommentType::note, UserCommentType::suggestion,
                                                UserCommentType::issue, UserCommentType::nit,
                                                UserCommentType::explain};

/// A closed range of line numbers, both ends included; `lowerBound` <= `upperBound`.
struct LineRange {
  std::int64_t lowerBound;
  std::int64_t upperBound;
  friend bool operator==(const LineRange&, const LineRange&) = default;
};

struct UserComment {
  UserCommentID id;
  RepoID repoId;
  /// Base and head references of the comparison, as the diff screen names them.
  std::string baseRef;
  std::string headRef;
  /// Repository-relative path of the commented file.
  std::string filePath;
  DiffSide side;
  /// The line the comment is anchored to, on `side`.
  std::int64_t line;
  /// Other end of a commented range on the same side, before or after `line`; absent for one line.
  std::optional<std::int64_t> lineEnd;
  UserCommentType type;
  std::string body;
  Timestamp createdAt;
  Timestamp updatedAt;

  UserComment(UserCommentID id, RepoID repoId, std::string baseRef, std::string headRef, std::string filePath,
              DiffSide side, std::int64_t line, std::optional<std::int64_t> lineEnd, UserCommentType type,
              std::string body, Timestamp createdAt, Timestamp updatedAt)
      : id(id),
        repoId(repoId),
        baseRef(std::move(baseRef)),
        headRef(std::move(headRef)),
        filePath(std::move(filePath)),
        side(side),
        line(line),
        lineEnd(lineEnd),
        type(type),
        body(std::move(body)),
        createdAt(createdAt),
        updatedAt(updatedAt) {}

  /// From the smaller to the larger of `line` and `lineEnd` (or `line` alone when absent).
  [[nodiscard]] LineRange lineRange() const noexcept;
  /// True when `lineEnd` is present and differs from `line`.
  [[nodiscard]] bool isMultiLine() const noexcept { return lineEnd.has_value() && *lineEnd != line; }

  friend bool operator==(const UserComment& a, const UserComment& b);
};

[[nodiscard]] std::size_t hashValue(const UserComment& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::UserComment> {
  std::size_t operator()(const quorvex::UserComment& v) const { return quorvex::hashValue(v); }
};
