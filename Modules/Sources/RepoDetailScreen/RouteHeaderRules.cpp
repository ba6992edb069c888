/*
 * Turns a route, its diff and its loaded commit into the plain values the header draws, without
 * touching a widget. content() branches on the route's case and fills only the fields that case
 * uses, so the rest keep their empty defaults. The message helpers work from an estimated row
 * count, not measured text, so a layout can be picked before anything is drawn; isLongMessage and
 * messageLayout both go through exceedsEstimatedLines and therefore agree.
 */
#include "RepoDetailScreen/RouteHeaderRules.h"

#include "PlatformFoundation/Text.h"

#include <QCoreApplication>

#include <algorithm>

namespace quorvex::RouteHeader {
namespace {

constexpr std::int64_t charactersPerRow = 80;
constexpr std::int64_t longMessageRows = 3;
constexpr std::int64_t scrollingMessageRows = 12;

// Integer division rounded up, with a floor of one so that an empty line still takes a row: 0
// characters give 1, 80 give 1, 81 give 2.
std::int64_t rowsOf(std::int64_t characters) {
  return std::max<std::int64_t>(1, (characters + charactersPerRow - 1) / charactersPerRow);
}

}  // namespace

QString displayText(const MetaPiece& piece) {
  switch (piece.kind) {
    case MetaPiece::Case::text:
      return piece.text;
    case MetaPiece::Case::added:
      return QCoreApplication::translate("RouteHeaderView", "+%1").arg(piece.number);
    case MetaPiece::Case::removed:
      return QCoreApplication::translate("RouteHeaderView", "\u2212%1").arg(piece.number);
  }
  return piece.text;
}

std::vector<MetaPiece> workingTreeMetaPieces(const Diff* diff) {
  if (diff == nullptr) return {};
  const auto count = static_cast<std::int64_t>(diff->files.size());
  DiffFile::LineCounts totals;
  for (const auto& file : diff->files) {
    // A binary file still counts in the file total taken above, but adds nothing to the line
    // totals.
    if (file.isBinary) continue;
    const auto counts = file.lineCounts();
    totals.added += counts.added;
    totals.removed += counts.removed;
  }
  std::vector<MetaPiece> pieces;
  pieces.push_back(MetaPiece::textPiece(QString::number(count) + (count == 1 ? QStringLiteral(" file")
                                                                             : QStringLiteral(" files")),
                                        false));
  if (totals.added > 0) pieces.push_back(MetaPiece::added(totals.added));
  if (totals.removed > 0) pieces.push_back(MetaPiece::removed(totals.removed));
  return pieces;
}

// The text after the last line feed is counted too, even when empty. So "a\n\n\n" is 4 rows and
// exceeds a limit of 3, and an empty body is 1 row.
bool exceedsEstimatedLines(std::string_view body, std::int64_t limit) {
  std::int64_t rows = 0;
  std::int64_t characters = 0;
  // Clusters, not bytes: "\r\n" is one cluster and so never equals "\n".
  for (const auto& cluster : text::graphemes(body)) {
    if (cluster.length == 1 && body[cluster.offset] == '\n') {
      rows += rowsOf(characters);
      if (rows > limit) return true;
      characters = 0;
      continue;
    }
    ++characters;
  }
  rows += rowsOf(characters);
  return rows > limit;
}

QString shortCommitId(std::string_view sha) {
  return QString::fromStdString(std::string(text::prefixGraphemes(sha, 7)));
}

bool isLongMessage(std::string_view body) { return exceedsEstimatedLines(body, longMessageRows); }

// Two rows give whole in either state. Ten rows give collapsed, then whole once expanded; twenty
// give collapsed, then scrolling. An unexpanded short message cannot scroll, because 3 rows is
// below the 12-row threshold.
MessageLayout messageLayout(std::string_view body, bool expanded) {
  if (expanded || !isLongMessage(body)) {
    return exceedsEstimatedLines(body, scrollingMessageRows) ? MessageLayout::scrolling : MessageLayout::whole;
  }
  return MessageLayout::collapsed;
}

Content content(const RepoRoute& route, const Diff* diff, const std::optional<CommitInfo>& commit,
                bool historicalWorkingTreeDiffIsOutOfDate) {
  Content result;
  switch (route.which()) {
    case RepoRoute::Case::branchAgainstBase: {
      const auto& branch = *route.branchAgainstBasePayload();
      result.title = QString::fromStdString(branch.branch);
      result.metaPieces.push_back(MetaPiece::textPiece(QStringLiteral("based on ") + QString::fromStdString(branch.base),
                                                       true));
      result.showsAIReviewButton = true;
      break;
    }
    case RepoRoute::Case::commit: {
      const auto& routeCommit = *route.commitPayload();
      const QString shortId = shortCommitId(routeCommit.sha);
      result.chip = shortId;
      if (commit) {
        result.title = QString::fromStdString(commit->subject);
        // A missing body and an empty one both leave commitMessage unset, which hides the message
        // block in the view.
        if (commit->body && !commit->body->empty()) result.commitMessage = *commit->body;
      } else {
        // Until the commit is loaded, the title comes from the route's own subject, or from the
        // short id when that is empty.
        result.title = routeCommit.subject.empty() ? shortId : QString::fromStdString(routeCommit.subject);
      }
      result.showsAIReviewButton = true;
      break;
    }
    case RepoRoute::Case::workingTree:
      result.title = QStringLiteral("Uncommitted changes");
      if (historicalWorkingTreeDiffIsOutOfDate) result.badge = QStringLiteral("Diff out of date");
      result.metaPieces = workingTreeMetaPieces(diff);
      break;
  }
  return result;
}

}  // namespace quorvex::RouteHeader
