// The AI review tab before a run (and while a re-run is set up): the two branches, the reviewer panel,
// the "Save as default" checkbox and the reasoning-effort menu, a context-budget warning, the start
// button (Ctrl+R; with Cancel and Escape for a re-run) and the review-scope card of the files the
// review leaves out. It keeps no state: every input comes from the repository screen, every action
// goes back through a callback.
//
//   auto* empty = new AIReviewEmptyView({.branchHead = "feature", .branchBase = "main", ...});
#pragma once

#include "CoreReviewPromptSupport/ReviewScopePreview.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QShortcut;
class QToolButton;
class QVBoxLayout;

namespace quorvex {

class ReviewersPanelModel;

class AIReviewEmptyView : public QWidget {
 public:
  struct ContextWarning {
    std::string reviewerLabel;
    std::int64_t contextWindowTokens = 0;
    std::int64_t promptBudgetTokens = 0;
    std::int64_t estimatedPromptTokens = 0;
    friend bool operator==(const ContextWarning&, const ContextWarning&) = default;
  };

  struct ScopePreviewGroup {
    ReviewScopePreview::OmissionReason reason;
    std::string title;
    std::int64_t count = 0;
    std::vector<std::string> samplePaths;
    friend bool operator==(const ScopePreviewGroup&, const ScopePreviewGroup&) = default;
  };

  struct Inputs {
    std::string branchHead;
    std::string branchBase;
    std::int64_t changedFileCount = 0;
    std::int64_t changedLineCount = 0;
    bool isGenerating = false;
    std::optional<ContextWarning> contextWarning{};
    std::optional<ReviewScopePreview> scopePreview{};
    ReviewerSelection selection{};
    /// Receives every edit of the selection (the effort menu here; the reviewer panel its own).
    std::function<void(ReviewerSelection)> onSelectionChanged{};
    std::function<void()> onGenerate{};
    /// Present only while a re-run of an existing review is set up.
    std::function<void()> onCancel{};
    /// Without it the default checkbox is not shown.
    std::function<void()> onSetDefault{};
    bool isCurrentDefault = false;
    /// The model of the reviewer panel over the same selection (its catalogue, agents and edits); may be
    /// null. Not owned.
    ReviewersPanelModel* reviewers = nullptr;
  };

  /// n below 1000 as it is, else n / 1000 (remainder dropped) and "k".
  [[nodiscard]] static std::string formatTokens(std::int64_t count);
  /// The omitted files grouped by reason, in reason order; paths ascending, at most two samples.
  [[nodiscard]] static std::vector<ScopePreviewGroup> scopeGroups(const ReviewScopePreview& preview);
  /// "12 files scanned · 9 files reviewable · 3 files omitted".
  [[nodiscard]] static std::string scopeSummary(const ReviewScopePreview& preview);
  /// "a.lock, b.lock + 3 more"; none without samples.
  [[nodiscard]] static std::optional<std::string> sampleLine(std::int64_t count,
                                                             const std::vector<std::string>& samplePaths);
  [[nodiscard]] static std::string groupTitle(ReviewScopePreview::OmissionReason reason);

  explicit AIReviewEmptyView(Inputs inputs, QWidget* parent = nullptr);
  ~AIReviewEmptyView() override;

  /// What the view shows, for tests.
  [[nodiscard]] QString titleText() const;
  [[nodiscard]] QAbstractButton* startButton() const noexcept { return start_; }
  [[nodiscard]] QAbstractButton* cancelButton() const noexcept { return cancel_; }
  [[nodiscard]] QCheckBox* defaultCheckbox() const noexcept { return default_; }
  [[nodiscard]] QToolButton* effortMenu() const noexcept { return effort_; }
  [[nodiscard]] QWidget* contextWarningBox() const noexcept { return warning_; }
  [[nodiscard]] QWidget* scopeCard() const noexcept { return scope_; }
  /// Every text the view shows, in layout order.
  [[nodiscard]] QStringList texts() const;

 private:
  void generateFromKeyboard();
  void cancelFromKeyboard();
  QWidget* makeWarning(const ContextWarning& warning);
  QWidget* makeScopeCard(const ReviewScopePreview& preview);

  Inputs inputs_;
  QLabel* title_ = nullptr;
  QAbstractButton* start_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
  QCheckBox* default_ = nullptr;
  QToolButton* effort_ = nullptr;
  QWidget* warning_ = nullptr;
  QWidget* scope_ = nullptr;
  QShortcut* generateShortcut_ = nullptr;
  QShortcut* escape_ = nullptr;
};

}  // namespace quorvex
