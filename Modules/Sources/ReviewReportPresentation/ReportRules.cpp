/*
 * Turns review data into what the report widgets show: authors, parent names, counts, titles and
 * Markdown. The functions keep no state and work only from their arguments. An author is resolved
 * in steps, from a comment or note to its reviewer id, to the reviewer in the map, to a display
 * identity, and a step that finds nothing yields nullopt, which the callers pass on.
 */
#include "ReviewReportPresentation/ReportRules.h"

#include "CoreReviewEngine/ClipboardFormat.h"
#include "DesignSystemComponents/Symbols.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewPresentation/VendorAvatarStyles.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace quorvex {

namespace {

// Cuts from the first to the last character that is not blank and keeps blanks in between: for two
// spaces, "a b" and a newline, first is 2 and last is 4, so 3 characters remain.
std::string trimmed(const std::string& text) {
  constexpr const char* blanks = " \t\n\r\v\f";
  auto first = text.find_first_not_of(blanks);
  // Text of blanks only has no first position, and substr would throw on npos.
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// A reviewer id takes precedence over a client id. If that id is not in the map the result is
// nullopt, even when a client id is present. With a client id alone, the author gets one fixed
// name and icon, whichever client it was.
std::optional<ShownReviewer> shownAuthor(const std::optional<ReviewerID>& reviewer,
                                         const std::optional<ClientID>& clientId, const ReviewerByID& reviewerByID) {
  if (reviewer) return shownReviewerFor(reviewer, reviewerByID);
  if (!clientId) return std::nullopt;
  const VendorAvatar unknown = VendorAvatarStyles::avatar(VendorID::unknown());
  return ShownReviewer(Reviewer("mcp", "", VendorID::unknown()),
                       ReviewerIdentity{std::string(mcpClientAuthorName), {unknown.tint, symbolResourcePath("network")}});
}

// Only 1 is singular, so 0 gives "0 notes". The word must be one that takes a plain "s".
std::string counted(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

// The parameter is already moved from when the identity is made, hence this->reviewer. That needs
// the reviewer member to be declared before identity, since members are initialised in declaration
// order.
ShownReviewer::ShownReviewer(Reviewer reviewer, std::span<const AgentName> agentNames,
                             std::span<const ProviderDescriptor> catalog)
    : reviewer(std::move(reviewer)),
      identity(reviewerIdentity(this->reviewer, this->reviewer.vendor, catalog, agentNames)) {}

ShownReviewer::ShownReviewer(Reviewer reviewer, ReviewerIdentity identity)
    : reviewer(std::move(reviewer)), identity(std::move(identity)) {}

// Returns a copy. A missing id and an id the map does not know both give nullopt, so a caller
// cannot tell them apart.
std::optional<Reviewer> reviewerFor(const std::optional<ReviewerID>& id, const ReviewerByID& reviewerByID) {
  if (!id) return std::nullopt;
  auto it = reviewerByID.reviewers.find(*id);
  if (it == reviewerByID.reviewers.end()) return std::nullopt;
  return it->second;
}

std::optional<ShownReviewer> shownReviewerFor(const std::optional<ReviewerID>& id, const ReviewerByID& reviewerByID) {
  auto reviewer = reviewerFor(id, reviewerByID);
  if (!reviewer) return std::nullopt;
  return ShownReviewer(std::move(*reviewer), reviewerByID.agentNames, reviewerByID.catalog);
}

std::optional<ShownReviewer> shownAuthorOf(const Comment& comment, const ReviewerByID& reviewerByID) {
  return shownAuthor(comment.reviewer, comment.clientId, reviewerByID);
}

std::optional<ShownReviewer> shownAuthorOf(const ReviewAnnotation& annotation, const ReviewerByID& reviewerByID) {
  return shownAuthor(annotation.reviewer, annotation.clientId, reviewerByID);
}

// Names the maker of the comment that a reply answers. The result is nullopt when the reply
// answers nothing or something other than a comment, when the parent is not in this thread, or
// when the parent's author cannot be resolved.
std::optional<std::string> threadParentMaker(const Comment& reply, const CommentThread& thread,
                                             const ReviewerByID& reviewerByID) {
  if (!reply.respondsTo) return std::nullopt;
  auto parentId = reply.respondsTo->commentId();
  if (!parentId) return std::nullopt;
  // The root is tried first, then the replies; should an id occur twice, the last match wins.
  const Comment* parent = thread.root.id == *parentId ? &thread.root : nullptr;
  for (const auto& member : thread.replies) {
    if (member.id == *parentId) parent = &member;
  }
  if (parent == nullptr) return std::nullopt;
  auto author = shownAuthorOf(*parent, reviewerByID);
  if (!author) return std::nullopt;
  return author->identity.makerName;
}

// The same search as threadParentMaker, for a comment that answers a note: the target must be an
// annotation id, and it is looked up among the notes of the thread.
std::optional<std::string> noteParentMaker(const Comment& comment, const AnnotationThread& thread,
                                           const ReviewerByID& reviewerByID) {
  if (!comment.respondsTo) return std::nullopt;
  auto parentId = comment.respondsTo->annotationId();
  if (!parentId) return std::nullopt;
  const ReviewAnnotation* parent = thread.root.id == *parentId ? &thread.root : nullptr;
  for (const auto& member : thread.replies) {
    if (member.id == *parentId) parent = &member;
  }
  if (parent == nullptr) return std::nullopt;
  auto author = shownAuthorOf(*parent, reviewerByID);
  if (!author) return std::nullopt;
  return author->identity.makerName;
}

// Threads are mentioned only if one has a reply, as otherwise both numbers are equal. Two threads,
// one with 2 replies, give 3 + 1 notes: "2 threads · 4 notes"; without replies they give "2
// notes".
std::string noteCountText(const std::vector<AnnotationThread>& threads) {
  std::size_t notes = 0;
  bool anyReply = false;
  for (const auto& thread : threads) {
    notes += 1 + thread.replies.size();
    anyReply = anyReply || !thread.replies.empty();
  }
  if (!anyReply) return counted(notes, "note");
  return counted(threads.size(), "thread") + " · " + counted(notes, "note");
}

// The default replaces an absent section only; a section that is present but empty is returned as
// it is.
std::string noteGroupTitle(const AnnotationSectionGroup& group) {
  return group.section.value_or("Architectural notes");
}

// Flattens the threads in order, each root directly before its replies. The notes are copies, so
// groupNotesMarkdown can rewrite their sections without touching the group.
std::vector<ReviewAnnotation> groupNotes(const AnnotationSectionGroup& group) {
  std::vector<ReviewAnnotation> notes;
  for (const auto& thread : group.threads) {
    notes.push_back(thread.root);
    notes.insert(notes.end(), thread.replies.begin(), thread.replies.end());
  }
  return notes;
}

std::string groupNotesMarkdown(const AnnotationSectionGroup& group) {
  auto notes = groupNotes(group);
  // The group gathered its notes under the trimmed name; a raw name with other blanks around it
  // would split the copy into headings the screen does not show.
  for (auto& note : notes) {
    if (note.section) note.section = trimmed(*note.section);
  }
  return AIReviewClipboardFormat::architecturalNotes(notes);
}

// A blank title is replaced for diagnostics only; for other kinds the result can be empty, and the
// caller has to cope with that.
std::string noteDisplayTitle(const ReviewAnnotation& annotation) {
  std::string title = trimmed(annotation.title);
  if (title.empty() && annotation.kind == AnnotationKind::diagnostic) return "Reviewer output could not be parsed";
  return title;
}

std::string findingsCountText(std::size_t count) { return counted(count, "finding"); }

// Both lists keep the given order and point into the argument, so they hold only while that vector
// lives and is not changed.
FileGroupPartition partitionFileGroups(const std::vector<FindingsFileGroup>& groups) {
  FileGroupPartition partition;
  for (const auto& group : groups) (group.isInDiff ? partition.inDiff : partition.outside).push_back(&group);
  return partition;
}

std::size_t totalFindingsCount(const std::vector<const FindingsFileGroup*>& groups) {
  std::size_t total = 0;
  for (const auto* group : groups) total += group->totalCount();
  return total;
}

std::string allFindingsMarkdown(const std::vector<FindingsFileGroup>& groups) {
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // The blank line goes between groups only, so the text has no separator at its start, and no
    // groups give an empty text.
    if (i > 0) text += "\n\n";
    text += AIReviewClipboardFormat::fileFindingsMarkdown(groups[i].path, groups[i].comments, groups[i].userComments);
  }
  return text;
}

}  // namespace quorvex
