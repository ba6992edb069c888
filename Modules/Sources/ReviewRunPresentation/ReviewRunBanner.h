// The strip above a review that says who reviews and how the run goes: the reviewers (one: avatar and
// names; several: an avatar stack, the count line, a failure badge, the mode tag and a grid of chips),
// the elapsed time while a run is in progress or the token use and age afterwards (never cut: with one
// reviewer it goes under the names when it does not fit beside them), and the actions:
// Cancel (while running; also Escape, unless a popup, a dialog or a text field has the keyboard), copy
// as Markdown and Re-run (afterwards).
//
// Only the time line follows the clock (each second while running, every 30 seconds afterwards); the
// rest changes with setInputs(), which updates the texts and the chips in place while the same pieces
// are shown (a parallel run's activity arrives many times a second, and a click on Cancel must survive
// it) and builds the banner anew only when a piece comes or goes.
//
//   auto* banner = new ReviewRunBanner(reviewRunBannerInputs(roster, catalog, mode, summary, running, ...));
#pragma once

#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewRunPresentation/CopiedReviewText.h"
#include "ReviewRunPresentation/ReviewRunDisplayState.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAbstractButton;
class QShortcut;
class QTimer;
class QVBoxLayout;

namespace quorvex {

class ActionsWrapLayout;
class ChipGridLayout;
class ReviewerChip;
struct ReviewerChipInput;
class ElidedText;
class RunLabel;

struct ReviewRunBannerInputs {
  /// The reviewers in roster order, ordinals 1 to n.
  std::vector<ReviewerSlot> reviewerSlots;
  ReviewMode mode = ReviewMode::sequential;
  std::optional<ReviewSummary> summary;
  /// Present while a run is in progress.
  std::optional<ReviewRunDisplayState> running;
  /// Entry i belongs to the slot with ordinal i + 1.
  std::vector<ReviewerOutcome> reviewerOutcomes;
  /// Findings per reviewer id (raw value).
  std::map<std::string, std::int64_t> findingCountsByReviewer;
  /// The review as Markdown for the copy button, made when it is copied.
  CopiedReviewText reviewText;
  std::function<void()> onRerun;
};

/// The banner's inputs with the roster numbered into slots against the provider catalogue and the
/// external agents' names (an agent without one goes by its id).
[[nodiscard]] ReviewRunBannerInputs reviewRunBannerInputs(const std::vector<Reviewer>& roster,
                                                          const std::vector<ProviderDescriptor>& catalog, ReviewMode mode,
                                                          std::optional<ReviewSummary> summary,
                                                          std::optional<ReviewRunDisplayState> running,
                                                          std::vector<ReviewerOutcome> reviewerOutcomes,
                                                          std::map<std::string, std::int64_t> findingCountsByReviewer,
                                                          CopiedReviewText reviewText, std::function<void()> onRerun,
                                                          std::span<const AgentName> agentNames = {});

class ReviewRunBanner : public QWidget {
 public:
  explicit ReviewRunBanner(ReviewRunBannerInputs inputs, QWidget* parent = nullptr);
  ~ReviewRunBanner() override;

  void setInputs(ReviewRunBannerInputs inputs);
  /// How often the banner was built from scratch, for tests.
  [[nodiscard]] int buildCount() const noexcept { return builds_; }
  [[nodiscard]] const ReviewRunBannerInputs& inputs() const noexcept { return inputs_; }

  [[nodiscard]] bool isPanelLayout() const noexcept { return inputs_.reviewerSlots.size() > 1; }
  /// What the view shows, for tests: the count line, the badge, the time line, the model capsule.
  [[nodiscard]] QString titleText() const;
  [[nodiscard]] QString badgeText() const;
  [[nodiscard]] QString timeText() const;
  [[nodiscard]] QString modelText() const;
  [[nodiscard]] QString modeText() const;
  /// True when the actions stand on a line of their own below the rest, the banner being too narrow.
  [[nodiscard]] bool actionsWrapped() const;
  /// True when the time stands on a line of its own under a single reviewer's names (or the model).
  [[nodiscard]] bool timeWrapped() const;
  [[nodiscard]] QAbstractButton* cancelButton() const noexcept { return cancel_; }
  [[nodiscard]] QAbstractButton* rerunButton() const noexcept { return rerun_; }
  [[nodiscard]] QAbstractButton* copyButton() const noexcept { return copy_; }
  [[nodiscard]] const std::vector<ReviewerChip*>& chips() const noexcept { return chips_; }
  /// The chip counts of each row.
  [[nodiscard]] std::vector<std::size_t> chipRowCounts() const;
  /// Refreshes the time line now.
  void tick();
  /// The clock the time line reads (the system clock unless set); refreshes the time line.
  void setClock(std::function<Timestamp()> clock);

 private:
  void rebuild();
  void updateInPlace();
  [[nodiscard]] std::vector<ReviewerChipInput> chipInputs() const;
  void cancelFromKeyboard();
  QWidget* actions();
  QWidget* timeLine();
  QWidget* timeDot(bool afterIdentity);

  ReviewRunBannerInputs inputs_;
  QVBoxLayout* root_;
  QWidget* content_ = nullptr;
  ActionsWrapLayout* line_ = nullptr;
  ActionsWrapLayout* timeLine_ = nullptr;
  RunLabel* title_ = nullptr;
  RunLabel* badge_ = nullptr;
  ElidedText* time_ = nullptr;
  RunLabel* model_ = nullptr;
  QString modeText_;
  QAbstractButton* cancel_ = nullptr;
  QAbstractButton* rerun_ = nullptr;
  QAbstractButton* copy_ = nullptr;
  std::vector<ReviewerChip*> chips_;
  ChipGridLayout* grid_ = nullptr;
  int builds_ = 0;
  QTimer* clock_;
  std::function<Timestamp()> now_ = [] { return now(); };
  QShortcut* escape_;
};

}  // namespace quorvex
