// The display rules of the report's sections that are not drawing: whom a finding is attributed to,
// which maker a reply answers, the count texts and titles. Pure functions, callable from any thread.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/CommentThreads.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewReportPresentation/AIReviewAnchors.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

/// The review's panel by reviewer id, the external agents' own names and the provider catalogue (which
/// names a custom provider's models).
struct ReviewerByID {
  std::unordered_map<ReviewerID, Reviewer> reviewers;
  std::vector<AgentName> agentNames;
  std::vector<ProviderDescriptor> catalog{};
};

/// A reviewer as the report shows it: its name and avatar by reviewerIdentity (an external agent by
/// its own name when `agentNames` has it, else by its id; a custom provider's model by the name the
/// catalogue gives the provider), as the reviewer panel names it.
struct ShownReviewer {
  /// Not explicit: a reviewer alone is shown without agents' names or catalogue.
  ShownReviewer(Reviewer reviewer, std::span<const AgentName> agentNames = {},
                std::span<const ProviderDescriptor> catalog = {});
  ShownReviewer(Reviewer reviewer, ReviewerIdentity identity);
  Reviewer reviewer;
  ReviewerIdentity identity;
};

/// The name of a connected MCP client on the findings it appended itself.
inline constexpr std::string_view mcpClientAuthorName = "MCP client";

/// The reviewer of an item: the one `reviewerByID` holds under its id; none without either.
[[nodiscard]] std::optional<Reviewer> reviewerFor(const std::optional<ReviewerID>& id,
                                                  const ReviewerByID& reviewerByID);
/// The same reviewer with who it is on screen.
[[nodiscard]] std::optional<ShownReviewer> shownReviewerFor(const std::optional<ReviewerID>& id,
                                                            const ReviewerByID& reviewerByID);
/// Who wrote a finding: its reviewer; else, for a finding an MCP client appended itself, that client
/// ("MCP client", without a model); none without either.
[[nodiscard]] std::optional<ShownReviewer> shownAuthorOf(const Comment& comment, const ReviewerByID& reviewerByID);
[[nodiscard]] std::optional<ShownReviewer> shownAuthorOf(const ReviewAnnotation& annotation,
                                                         const ReviewerByID& reviewerByID);

/// The maker name of the reviewer of the comment `reply` answers, when that comment is in the
/// thread (`root` or `replies`, a later reply replacing an earlier one with its id) and its reviewer
/// is known; none for a reply to an annotation or to a comment outside the thread.
[[nodiscard]] std::optional<std::string> threadParentMaker(const Comment& reply, const CommentThread& thread,
                                                           const ReviewerByID& reviewerByID);

/// The maker name of the author of the note a line finding answers, when that note is the thread's
/// root or one of its replies and its author is known; none otherwise.
[[nodiscard]] std::optional<std::string> noteParentMaker(const Comment& comment, const AnnotationThread& thread,
                                                         const ReviewerByID& reviewerByID);

/// "3 notes", "1 note", or with a reply among the notes "2 threads · 3 notes"; line findings never count.
[[nodiscard]] std::string noteCountText(const std::vector<AnnotationThread>& threads);
/// "Architectural notes" for the group without a section.
[[nodiscard]] std::string noteGroupTitle(const AnnotationSectionGroup& group);
/// The notes a group's copy holds: each thread's root, then its replies.
[[nodiscard]] std::vector<ReviewAnnotation> groupNotes(const AnnotationSectionGroup& group);
/// The group's notes as Markdown. The section names are trimmed first, so the heading is the title
/// the screen shows.
[[nodiscard]] std::string groupNotesMarkdown(const AnnotationSectionGroup& group);

/// The trimmed title; "Reviewer output could not be parsed" for a diagnostic without one.
[[nodiscard]] std::string noteDisplayTitle(const ReviewAnnotation& annotation);

/// "1 finding", else "N findings".
[[nodiscard]] std::string findingsCountText(std::size_t count);

/// The groups in the diff and the others, each in the given order.
struct FileGroupPartition {
  std::vector<const FindingsFileGroup*> inDiff;
  std::vector<const FindingsFileGroup*> outside;
};
[[nodiscard]] FileGroupPartition partitionFileGroups(const std::vector<FindingsFileGroup>& groups);
/// The sum of the groups' counts.
[[nodiscard]] std::size_t totalFindingsCount(const std::vector<const FindingsFileGroup*>& groups);
/// Every group's findings Markdown in the given order, joined by a blank line.
[[nodiscard]] std::string allFindingsMarkdown(const std::vector<FindingsFileGroup>& groups);

}  // namespace quorvex
