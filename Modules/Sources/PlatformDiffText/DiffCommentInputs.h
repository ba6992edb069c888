// The values through which the diff view hands one file's comments to the diff text surface: the
// inputs of a file (AI findings by new-side line, user comments and gutter markers by line and side)
// and the payload of one comment row (the comments of one line and side).
//
// Plain values. Equality and hashing decide when rendered items and measured heights can be reused,
// so they cover every field: a payload compares its runtime key (one per live file view, so two views
// of the same file never share payloads), path, line, side and both comment lists element by element;
// the inputs compare their maps and set by content and hash them independently of order. A side
// hashes as its text ("old" or "new").
//
//   DiffCommentInputs inputs{DiffCommentsRuntimeKey{Uuid::random()}, "src/a.cpp", {{12, {finding}}}, {}, {}};
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/UserComment.h"
#include "PlatformFoundation/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvex {

/// "old" or "new".
[[nodiscard]] std::string_view diffSideName(DiffSide side) noexcept;
/// The hash of a side's text.
[[nodiscard]] std::size_t hashValue(DiffSide side);

/// Identifies one live file view of the diff screen.
struct DiffCommentsRuntimeKey {
  Uuid id;
  friend bool operator==(const DiffCommentsRuntimeKey&, const DiffCommentsRuntimeKey&) = default;
};

/// The comments shown in one comment row.
struct DiffCommentAttachmentPayload {
  DiffCommentsRuntimeKey runtimeKey;
  /// Repository-relative path of the file.
  std::string filePath;
  /// The line the row hangs below, on `side`.
  std::int64_t line = 0;
  DiffSide side = DiffSide::new_;
  /// Findings anchored at the line (only ever on the new side).
  std::vector<Comment> aiComments;
  /// The user's notes whose thread is shown at this line and side.
  std::vector<UserComment> userComments;

  friend bool operator==(const DiffCommentAttachmentPayload& a, const DiffCommentAttachmentPayload& b);
};

struct DiffCommentInputs {
  /// A line and the side it counts on.
  struct AnchorKey {
    std::int64_t line = 0;
    DiffSide side = DiffSide::new_;
    friend bool operator==(const AnchorKey&, const AnchorKey&) = default;
  };
  struct AnchorKeyHash {
    std::size_t operator()(const AnchorKey& key) const;
  };
  using AnchorSet = std::unordered_set<AnchorKey, AnchorKeyHash>;

  DiffCommentsRuntimeKey runtimeKey;
  std::string filePath;
  std::unordered_map<std::int64_t, std::vector<Comment>> aiCommentsByNewLine;
  /// Each user comment under the line and side where its thread is shown.
  std::unordered_map<AnchorKey, std::vector<UserComment>, AnchorKeyHash> userCommentsByAnchor;
  /// Every line and side covered by a user comment's range: these lines show a gutter marker.
  AnchorSet markerAnchors;

  friend bool operator==(const DiffCommentInputs& a, const DiffCommentInputs& b);
};

[[nodiscard]] std::size_t hashValue(const DiffCommentsRuntimeKey& key);
[[nodiscard]] std::size_t hashValue(const DiffCommentAttachmentPayload& payload);
[[nodiscard]] std::size_t hashValue(const DiffCommentInputs::AnchorKey& key);
[[nodiscard]] std::size_t hashValue(const DiffCommentInputs& inputs);

}  // namespace quorvex

template <>
struct std::hash<quorvex::DiffCommentsRuntimeKey> {
  std::size_t operator()(const quorvex::DiffCommentsRuntimeKey& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::DiffCommentAttachmentPayload> {
  std::size_t operator()(const quorvex::DiffCommentAttachmentPayload& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::DiffCommentInputs::AnchorKey> {
  std::size_t operator()(const quorvex::DiffCommentInputs::AnchorKey& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::DiffCommentInputs> {
  std::size_t operator()(const quorvex::DiffCommentInputs& v) const { return quorvex::hashValue(v); }
};
