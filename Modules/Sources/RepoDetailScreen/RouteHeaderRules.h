// What the route header of a repository screen shows for its route: the commit chip, the title, the
// out-of-date badge, the commit message with its collapse rule, the meta row's facts and whether the
// "AI Review" button is there. Pure functions of the route and the diff controller's values; the
// header widget (RouteHeaderView) draws them.
//
//   auto content = RouteHeader::content(route, controller.diff().get(), controller.commit(),
//                                       controller.historicalWorkingTreeDiffIsOutOfDate());
//   if (RouteHeader::exceedsEstimatedLines(body, 3)) { /* collapsed with "View more" */ }
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/GitValues.h"
#include "CoreDomain/Repo.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::RouteHeader {

/// One fact of the meta row; its identity in the row is its position.
struct MetaPiece {
  enum class Case { text, added, removed };
  Case kind = Case::text;
  /// The text of a `text` piece.
  QString text;
  /// A `text` piece in the monospaced design.
  bool monospaced = false;
  /// The count of an `added` or `removed` piece.
  std::int64_t number = 0;

  [[nodiscard]] static MetaPiece textPiece(QString text, bool monospaced) {
    return {Case::text, std::move(text), monospaced, 0};
  }
  [[nodiscard]] static MetaPiece added(std::int64_t n) { return {Case::added, {}, false, n}; }
  [[nodiscard]] static MetaPiece removed(std::int64_t n) { return {Case::removed, {}, false, n}; }

  friend bool operator==(const MetaPiece&, const MetaPiece&) = default;
};

/// The piece as shown: the text itself, "+n", or U+2212 followed by n (counts through translation).
[[nodiscard]] QString displayText(const MetaPiece& piece);

/// The working-tree route's facts: none without a diff; else "<n> file(s)" over every file, then the
/// added and removed totals of the non-binary files, each only when above 0.
[[nodiscard]] std::vector<MetaPiece> workingTreeMetaPieces(const Diff* diff);

/// Whether the text's estimated wrapped line count exceeds `limit`: lines split at each line feed
/// (a CR LF pair is one character and does not split), each max(1, ceil(characters / 80)) rows.
/// Stops counting once the limit is passed.
[[nodiscard]] bool exceedsEstimatedLines(std::string_view text, std::int64_t limit);

/// The first 7 characters of a commit id, or the whole id when shorter.
[[nodiscard]] QString shortCommitId(std::string_view sha);

/// How the commit message is laid out.
enum class MessageLayout {
  /// Shown whole.
  whole,
  /// Shown whole inside a scroll area at most 240 tall.
  scrolling,
  /// Cut to 60 tall and faded out.
  collapsed,
};

/// A message is long above 3 estimated rows; expanded or short it is whole, scrolling above 12 rows.
[[nodiscard]] bool isLongMessage(std::string_view body);
[[nodiscard]] MessageLayout messageLayout(std::string_view body, bool expanded);

/// Everything the header shows for a route.
struct Content {
  /// The short id in the commit chip (commit route only).
  std::optional<QString> chip;
  QString title;
  /// "Diff out of date" (working-tree route while the stored snapshot is out of date).
  std::optional<QString> badge;
  /// The loaded commit's non-empty body (commit route only).
  std::optional<std::string> commitMessage;
  std::vector<MetaPiece> metaPieces;
  bool showsAIReviewButton = false;

  friend bool operator==(const Content&, const Content&) = default;
};

[[nodiscard]] Content content(const RepoRoute& route, const Diff* diff, const std::optional<CommitInfo>& commit,
                              bool historicalWorkingTreeDiffIsOutOfDate);

}  // namespace quorvex::RouteHeader
