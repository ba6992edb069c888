// The transcript of an agent review: the plan with a status symbol per step, the tool calls with the
// file each touched, the reasoning folded away under "Thoughts (n)", the agent's message as plain text,
// and a one-line banner saying how the run ended. Sections appear as their data arrives; the view
// only reads the model, its one control is the fold of the reasoning (folded when the view is made).
//
//   auto* transcript = new AgentTranscriptView(progress);
#pragma once

#include "FeaturesAgentReview/AgentViewParts.h"

#include <QPointer>
#include <QScrollArea>

namespace quorvex {

class AgentReviewProgressModel;

class AgentTranscriptView : public QScrollArea {
  Q_OBJECT

 public:
  explicit AgentTranscriptView(AgentReviewProgressModel& model, QWidget* parent = nullptr);

  [[nodiscard]] bool showsThoughts() const noexcept { return showThoughts_; }
  /// Unfolds or folds the reasoning.
  void setShowsThoughts(bool show);

 private:
  void rebuild();

  QPointer<AgentReviewProgressModel> model_;
  QWidget* content_ = nullptr;
  bool showThoughts_ = false;
  /// A burst of model changes redraws once.
  DeferredRefresh refresh_{this, [this] { rebuild(); }};
};

}  // namespace quorvex
