// The closing panel of the AI review tab for a failed run, or a finished review with nothing to show:
// a badge, the headline and one line of detail, chips counting the findings by severity, the reviewer
// panel (a finished review with nothing found) and the next steps: Re-run, Open Provider Settings
// (after a failure; Choose Reviewers instead after an agent's failure, neither after a failure of an
// MCP client's model) and View in Diff (with findings; also Return). It keeps no state.
//
//   auto* done = new AIReviewCompleteView({.comments = comments, .failureMessage = message, ...});
#pragma once

#include "CoreDomain/Findings.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QShortcut;

namespace quorvex {

class ReviewersPanelModel;

class AIReviewCompleteView : public QWidget {
 public:
  struct SeverityEntry {
    CommentSeverity severity;
    std::int64_t count = 0;
    friend bool operator==(const SeverityEntry&, const SeverityEntry&) = default;
  };

  struct Inputs {
    std::vector<Comment> comments{};
    /// Present exactly when the run failed or was cancelled.
    std::optional<std::string> failureMessage{};
    /// The run was cancelled: the message is shown under "Review cancelled", with no settings button.
    bool cancelled = false;
    ReviewerSelection selection{};
    std::function<void()> onViewInDiff{};
    std::function<void()> onRerun{};
    std::function<void()> onOpenSettings{};
    /// False when no provider setting mends the failure (one of an MCP client's model): no "Open
    /// Provider Settings".
    bool offersSettings = true;
    /// Set after an external agent's failure, which no provider setting mends: the failure offers
    /// "Choose Reviewers" (this) in place of "Open Provider Settings".
    std::function<void()> onChooseReviewers{};
    /// The model of the reviewer panel over the same selection (its catalogue, agents and edits); may be
    /// null. Not owned.
    ReviewersPanelModel* reviewers = nullptr;
  };

  [[nodiscard]] static std::string headline(const Inputs& inputs);
  [[nodiscard]] static std::string detail(const Inputs& inputs);
  /// Counts by severity in the order error, warning, suggestion, info; none of count 0.
  [[nodiscard]] static std::vector<SeverityEntry> severityEntries(const std::vector<Comment>& comments);
  /// "bug"/"bugs", "issue"/"issues", "suggestion"/"suggestions", "note"/"notes".
  [[nodiscard]] static std::string severityLabel(CommentSeverity severity, std::int64_t count);
  [[nodiscard]] static DynamicColor severityColor(CommentSeverity severity);

  explicit AIReviewCompleteView(Inputs inputs, QWidget* parent = nullptr);
  ~AIReviewCompleteView() override;

  [[nodiscard]] QString headlineText() const;
  [[nodiscard]] QString detailText() const;
  /// The chips' texts, in order.
  [[nodiscard]] QStringList chipTexts() const;
  [[nodiscard]] std::string badgeSymbol() const { return badgeSymbol_; }
  [[nodiscard]] QAbstractButton* rerunButton() const noexcept { return rerun_; }
  [[nodiscard]] QAbstractButton* settingsButton() const noexcept { return settings_; }
  [[nodiscard]] QAbstractButton* chooseReviewersButton() const noexcept { return chooseReviewers_; }
  [[nodiscard]] QAbstractButton* viewInDiffButton() const noexcept { return viewInDiff_; }
  [[nodiscard]] bool showsReviewersPanel() const noexcept { return showsPanel_; }

 private:
  Inputs inputs_;
  QLabel* headline_ = nullptr;
  QLabel* detail_ = nullptr;
  QStringList chips_;
  std::string badgeSymbol_;
  QAbstractButton* rerun_ = nullptr;
  QAbstractButton* settings_ = nullptr;
  QAbstractButton* chooseReviewers_ = nullptr;
  QAbstractButton* viewInDiff_ = nullptr;
  QShortcut* returnKey_ = nullptr;
  bool showsPanel_ = false;
};

}  // namespace quorvex
