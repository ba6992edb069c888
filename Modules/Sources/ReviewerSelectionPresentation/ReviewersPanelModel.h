// The model of the reviewers panel: the selection it edits (the owner's value, handed in and taken
// back through `selectionEdited`), the provider catalogue and the external agents, the rows it shows,
// whether the add-reviewer picker is open and which reviewer is being dragged.
//
// Edits (mode, remove, a drag entering a row, add) change one field of the selection and announce the
// whole value with `selectionEdited`, then `changed`. `setSelection` from the owner announces only
// `changed`. The drag state is set when a drag starts from a row and cleared by a drop on a row or by
// the drag's end, whatever its result. Main thread only.
//
//   ReviewersPanelModel panel(catalogue, agents, selection);
//   connect(&panel, &ReviewersPanelModel::selectionEdited, owner, &Owner::setSelection);
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewPresentation/VendorAvatarStyles.h"
#include "ReviewerSelectionPresentation/ReviewerPanelRules.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// What one row of the panel shows.
struct ReviewerPanelRow {
  Reviewer reviewer;
  /// The vendor resolved from the provider and model ids (the stored vendor is not shown).
  VendorID vendor;
  VendorAvatar avatar;
  std::string makerName;
  /// The model id as stored.
  std::string model;
  /// The row of the reviewer being dragged is drawn at 0.4 opacity.
  bool dimmed = false;

  friend bool operator==(const ReviewerPanelRow&, const ReviewerPanelRow&) = default;
};

/// The agents' own names by reviewer id, as the views that name reviewers take them.
[[nodiscard]] std::vector<AgentName> agentNames(const std::vector<ExternalAgentDescriptor>& agents);

class ReviewersPanelModel : public QObject {
  Q_OBJECT

 public:
  ReviewersPanelModel(std::vector<ProviderDescriptor> catalogue, std::vector<ExternalAgentDescriptor> agents,
                      ReviewerSelection selection, QObject* parent = nullptr);

  [[nodiscard]] const ReviewerSelection& selection() const noexcept { return selection_; }
  [[nodiscard]] const std::vector<ProviderDescriptor>& catalogue() const noexcept { return catalogue_; }
  [[nodiscard]] const std::vector<ExternalAgentDescriptor>& agents() const noexcept { return agents_; }

  [[nodiscard]] std::vector<ReviewerPanelRow> rows() const;
  /// Drag handles are shown in sequential mode only; rows stay draggable in both.
  [[nodiscard]] bool showsDragHandles() const noexcept { return selection_.mode == ReviewMode::sequential; }
  [[nodiscard]] bool showsAdd() const noexcept { return showAdd_; }
  [[nodiscard]] const std::optional<Reviewer>& draggingReviewer() const noexcept { return dragging_; }

  /// The owner's current value (after its own edits or a reconcile).
  void setSelection(ReviewerSelection selection);
  void setCatalogue(std::vector<ProviderDescriptor> catalogue);
  void setAgents(std::vector<ExternalAgentDescriptor> agents);

  void setMode(ReviewMode mode);
  /// Removes every entry equal to `reviewer`.
  void remove(const Reviewer& reviewer);
  /// Appends `candidate` unless an equal entry is selected.
  void add(const Reviewer& candidate);
  void setShowAdd(bool shown);

  void beginDrag(const Reviewer& reviewer);
  /// The dragged reviewer entered `target`'s row: it moves to that row's place.
  void dragEntered(const Reviewer& target);
  /// A drop on a row: the move already happened on entering; the drag state is cleared.
  void drop();
  /// The drag ended (dropped anywhere, cancelled or refused): the drag state is cleared.
  void endDrag();

 signals:
  void changed();
  void selectionEdited(const quorvex::ReviewerSelection& selection);

 private:
  void edit(ReviewerSelection selection);
  void clearDrag();

  std::vector<ProviderDescriptor> catalogue_;
  std::vector<ExternalAgentDescriptor> agents_;
  ReviewerSelection selection_;
  bool showAdd_ = false;
  std::optional<Reviewer> dragging_;
};

/// The model of the add-reviewer picker over a panel: the query and the candidates it leaves. A new
/// picker starts with an empty query. Main thread only.
class AddReviewerModel : public QObject {
  Q_OBJECT

 public:
  explicit AddReviewerModel(ReviewersPanelModel& panel, QObject* parent = nullptr);

  [[nodiscard]] const std::string& query() const noexcept { return query_; }
  [[nodiscard]] std::vector<ReviewerResultGroup> groups() const;
  [[nodiscard]] std::string label(const Reviewer& candidate) const;
  /// The text shown when there are no groups.
  [[nodiscard]] std::string emptyMessage() const;

  void setQuery(std::string query);
  /// Appends the candidate to the panel's selection; the picker stays as it is.
  void add(const Reviewer& candidate);

 signals:
  void changed();

 private:
  ReviewersPanelModel& panel_;
  std::string query_;
};

}  // namespace quorvex
