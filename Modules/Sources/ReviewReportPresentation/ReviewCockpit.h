// The summary card at the head of a review's report: the verdict (dot, headline, one sentence), the
// findings counted by kind with a proportional bar, the reviewers with their avatars, token use and
// timing, and one action: Cancel (also Escape) while the review runs, "Copy as Markdown" once it has
// finished. The card sits in its own vertical scroll area.
//
// A finished review whose reviewers all failed or were cancelled shows "Reviewers did not finish" on
// a neutral dot rather than a verdict on findings nobody completed (finishedHeadline). Escape cancels
// only when no popup is open and the focus is not in a text field. While running, the elapsed time
// ticks once a second. Main thread only.
//
//   ReviewCockpit::Inputs in{comments, annotations, summary, roster, catalogue, ReviewMode::parallel};
//   in.running = ReviewRunDisplayState{"GPT-5", startedAt, std::nullopt, [&] { controller.cancel(); }};
//   auto* cockpit = new ReviewCockpit(std::move(in));
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "DesignSystemTokens/Palette.h"
#include "PlatformFoundation/Time.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewReportPresentation/ReviewCockpitBuilder.h"
#include "ReviewRunPresentation/CopiedReviewText.h"
#include "ReviewRunPresentation/ReviewRunDisplayState.h"

#include <QLabel>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QShortcut;
class QTimer;

namespace quorvex {

class CopyButton;
class ElidedLabel;
class FillButton;

class ReviewCockpit : public QScrollArea {
 public:
  struct Inputs {
    std::vector<Comment> comments;
    std::vector<ReviewAnnotation> annotations;
    std::optional<ReviewSummary> summary;
    std::vector<Reviewer> reviewerRoster;
    std::vector<ProviderDescriptor> catalog;
    ReviewMode mode = ReviewMode::sequential;
    /// Present exactly while the review runs; the cockpit uses its start and its cancel.
    std::optional<ReviewRunDisplayState> running;
    /// The whole review as Markdown, what "Copy as Markdown" copies (made when it is copied).
    CopiedReviewText reviewText;
    /// How each reviewer's pass ended; empty when not known (a review opened after its run).
    std::vector<ReviewerOutcome> outcomes;
    /// The external agents' own names; an agent without one goes by its id.
    std::vector<AgentName> agentNames;
  };

  /// `clock` gives the current time (the elapsed time and the age of the summary).
  explicit ReviewCockpit(Inputs inputs, std::function<Timestamp()> clock = [] { return now(); },
                         QWidget* parent = nullptr);

  /// Shows new inputs: the card is rebuilt from them.
  void setInputs(Inputs inputs);
  [[nodiscard]] const Inputs& inputs() const noexcept { return inputs_; }

  [[nodiscard]] QString headline() const;
  [[nodiscard]] QString detail() const;
  /// The palette role of the verdict dot.
  [[nodiscard]] Palette::Role dotRole() const;
  [[nodiscard]] QString findingsTotal() const;
  /// "No findings yet." when there are none, else empty.
  [[nodiscard]] QString emptyFindingsText() const;
  /// The breakdown rows as "Label count".
  [[nodiscard]] QStringList breakdownRows() const;
  [[nodiscard]] int avatarCount() const noexcept { return avatarCount_; }
  [[nodiscard]] QString reviewerCountLine() const;
  [[nodiscard]] QString reviewerDetailLine() const;
  /// The same as drawn, cut at its tail to the width it has.
  [[nodiscard]] QString shownReviewerDetailLine() const;
  [[nodiscard]] QString tokensValue() const;
  /// "Elapsed" while running, "Ran" after.
  [[nodiscard]] QString timeLabel() const;
  [[nodiscard]] QString timeValue() const;
  /// Null unless running with a cancel action.
  [[nodiscard]] FillButton* cancelButton() const noexcept { return cancel_; }
  /// Null unless finished with a review text.
  [[nodiscard]] CopyButton* copyButton() const noexcept { return copy_; }

  /// Updates the elapsed time now (the timer does it once a second).
  void tick();

 private:
  void rebuild();
  void cancelFromKeyboard();

  Inputs inputs_;
  std::function<Timestamp()> clock_;
  QWidget* card_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* detail_ = nullptr;
  Palette::Role dotRole_ = Palette::Role::severitySuggestion;
  QLabel* total_ = nullptr;
  QLabel* empty_ = nullptr;
  QStringList breakdownRows_;
  int avatarCount_ = 0;
  QLabel* reviewerCount_ = nullptr;
  ElidedLabel* reviewerDetail_ = nullptr;
  QLabel* tokens_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* timeValue_ = nullptr;
  FillButton* cancel_ = nullptr;
  CopyButton* copy_ = nullptr;
  QTimer* ticker_;
  QShortcut* escape_;
};

}  // namespace quorvex
