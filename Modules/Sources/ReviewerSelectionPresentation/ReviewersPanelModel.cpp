/*
 * Holds the selection being edited and derives the panel's rows from it, the catalogue and the
 * agents on each call, so there is no row cache to keep current. User edits build a changed copy
 * and pass through edit, which stores it before signalling, so slots that read the model see the
 * new value. Values handed in by the owner skip selectionEdited, so an owner may pass an edit
 * straight back without starting a loop. The picker model keeps its own query and takes the rest
 * from the panel, whose changed signal it relays.
 */
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"

#include "ProviderKit/VendorCatalog.h"
#include "ReviewPresentation/ReviewerSlot.h"

#include <utility>

namespace quorvex {

std::vector<AgentName> agentNames(const std::vector<ExternalAgentDescriptor>& agents) {
  std::vector<AgentName> names;
  names.reserve(agents.size());
  for (const ExternalAgentDescriptor& agent : agents) names.push_back({agent.reviewerId, agent.displayName});
  return names;
}

ReviewersPanelModel::ReviewersPanelModel(std::vector<ProviderDescriptor> catalogue,
                                         std::vector<ExternalAgentDescriptor> agents, ReviewerSelection selection,
                                         QObject* parent)
    : QObject(parent), catalogue_(std::move(catalogue)), agents_(std::move(agents)), selection_(std::move(selection)) {}

std::vector<ReviewerPanelRow> ReviewersPanelModel::rows() const {
  std::vector<ReviewerPanelRow> rows;
  rows.reserve(selection_.reviewers.size());
  const std::vector<AgentName> names = agentNames(agents_);
  for (const Reviewer& reviewer : selection_.reviewers) {
    VendorID vendor = VendorResolver::resolve(reviewer.providerId, reviewer.model);
    ReviewerIdentity identity = reviewerIdentity(reviewer, vendor, catalogue_, names);
    // The dragged reviewer is matched by value, not by row, so the dimming follows it when it
    // moves.
    rows.push_back(ReviewerPanelRow{reviewer, vendor, std::move(identity.avatar), std::move(identity.makerName),
                                    reviewer.model, dragging_ && *dragging_ == reviewer});
  }
  return rows;
}

void ReviewersPanelModel::setSelection(ReviewerSelection selection) {
  // An owner that returns the value it just got from selectionEdited stops here, without a second
  // changed.
  if (selection == selection_) return;
  selection_ = std::move(selection);
  emit changed();
}

void ReviewersPanelModel::setCatalogue(std::vector<ProviderDescriptor> catalogue) {
  catalogue_ = std::move(catalogue);
  emit changed();
}

void ReviewersPanelModel::setAgents(std::vector<ExternalAgentDescriptor> agents) {
  agents_ = std::move(agents);
  emit changed();
}

void ReviewersPanelModel::setMode(ReviewMode mode) {
  if (mode == selection_.mode) return;
  ReviewerSelection next = selection_;
  next.mode = mode;
  edit(std::move(next));
}

void ReviewersPanelModel::remove(const Reviewer& reviewer) {
  ReviewerSelection next = selection_;
  next.reviewers = removingReviewer(selection_.reviewers, reviewer);
  // Removal can only shorten the list, so an equal size means nothing matched and no signal is
  // due.
  if (next.reviewers.size() == selection_.reviewers.size()) return;
  edit(std::move(next));
}

void ReviewersPanelModel::add(const Reviewer& candidate) {
  if (auto next = addingReviewer(selection_, candidate)) edit(std::move(*next));
}

void ReviewersPanelModel::setShowAdd(bool shown) {
  if (shown == showAdd_) return;
  showAdd_ = shown;
  emit changed();
}

void ReviewersPanelModel::beginDrag(const Reviewer& reviewer) {
  dragging_ = reviewer;
  emit changed();
}

void ReviewersPanelModel::dragEntered(const Reviewer& target) {
  if (!dragging_) return;
  // Works on the current order, which earlier moves of the same drag have already changed:
  // dragging A through [A, B, C] gives [B, A, C] on entering B and [B, C, A] on entering C.
  auto moved = reorderedReviewers(selection_.reviewers, *dragging_, target);
  if (!moved) return;
  ReviewerSelection next = selection_;
  next.reviewers = std::move(*moved);
  edit(std::move(next));
}

void ReviewersPanelModel::drop() { clearDrag(); }

void ReviewersPanelModel::endDrag() { clearDrag(); }

// A drop on a row is followed by endDrag; the second call finds nothing to clear and emits
// nothing.
void ReviewersPanelModel::clearDrag() {
  if (!dragging_) return;
  dragging_.reset();
  emit changed();
}

// The one path for user edits; callers return early when nothing changes, so selectionEdited
// stands for a real edit.
void ReviewersPanelModel::edit(ReviewerSelection selection) {
  selection_ = std::move(selection);
  emit selectionEdited(selection_);
  emit changed();
}

AddReviewerModel::AddReviewerModel(ReviewersPanelModel& panel, QObject* parent) : QObject(parent), panel_(panel) {
  // The candidates depend on the panel's catalogue, agents and selection, so its changes are the
  // picker's too. The panel is held by reference and must outlive this model while it is in use.
  connect(&panel_, &ReviewersPanelModel::changed, this, &AddReviewerModel::changed);
}

std::vector<ReviewerResultGroup> AddReviewerModel::groups() const {
  return reviewerResultGroups(panel_.catalogue(), panel_.agents(), panel_.selection(), query_);
}

std::string AddReviewerModel::label(const Reviewer& candidate) const {
  return candidateLabel(candidate, panel_.catalogue(), panel_.agents());
}

std::string AddReviewerModel::emptyMessage() const { return emptyResultsMessage(query_); }

void AddReviewerModel::setQuery(std::string query) {
  if (query == query_) return;
  query_ = std::move(query);
  emit changed();
}

void AddReviewerModel::add(const Reviewer& candidate) { panel_.add(candidate); }

}  // namespace quorvex
