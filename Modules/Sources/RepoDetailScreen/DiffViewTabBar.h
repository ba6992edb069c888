// The strip of tab buttons across the top of the repository screen's content: Diff (with the diff's
// added and removed line counts), Self Review (with the note count; shown only when the screen gives
// one) and AI Review (with a short text about the reviewers), left-aligned, 38 high, with a 1-pixel
// border rule along the bottom. The screen owns the selected tab: the bar shows what it is given and
// reports a click through `setSelection` (also for the tab already selected); it changes nothing else.
//
// A widget on the main thread; colours are roles of the standard palette, resolved at paint time.
//
//   auto* bar = new DiffViewTabBar({DiffViewTab::diff, 12, 3, "[OpenAI] GPT-5", 2},
//                                  [&](DiffViewTab tab) { screen.setActiveTab(tab); });
//   bar->setInputs(newInputs);   // the screen's values moved on
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RepoDetailScreen/DiffViewTab.h"

namespace quorvex {

/// What the bar shows, in the order of its inputs.
struct DiffViewTabBarInputs {
  /// The tab shown; no button is active when it names a tab the bar does not show.
  DiffViewTab selection = DiffViewTab::diff;
  std::int64_t addedLines = 0;
  std::int64_t removedLines = 0;
  /// The AI Review badge, shown verbatim (an empty text leaves an empty capsule).
  std::string aiReviewModel;
  /// Present: the Self Review tab is shown with this count; absent: it is not shown.
  std::optional<std::int64_t> selfReviewNoteCount;
  /// False while the diff is loading: the Diff tab's badge is "…" instead of counts not yet known.
  bool lineCountsKnown = true;

  friend bool operator==(const DiffViewTabBarInputs&, const DiffViewTabBarInputs&) = default;
};

/// One tab button: symbol (12 pt), title (13 pt; semibold when active) and badge, 8 apart, padded 12 left
/// and right, as high as the bar; textPrimary when active, textTertiary otherwise; a 2-pixel underline
/// in textPrimary when active. The whole rectangle takes clicks.
class DiffViewTabButton : public QAbstractButton {
  Q_OBJECT

 public:
  DiffViewTabButton(DiffViewTab tab, QWidget* parent = nullptr);

  [[nodiscard]] DiffViewTab tab() const noexcept { return tab_; }
  [[nodiscard]] bool isActive() const noexcept { return active_; }
  /// The badge's texts: the two counts of the Diff tab, one text for the others.
  [[nodiscard]] std::vector<std::string> badgeTexts() const;

  /// Takes the bar's inputs; `active` when the selection is this tab.
  void present(bool active, const DiffViewTabBarInputs& inputs);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  [[nodiscard]] QFont titleFont() const;
  [[nodiscard]] double badgeWidth() const;

  DiffViewTab tab_;
  bool active_ = false;
  std::vector<std::string> badge_;
};

class DiffViewTabBar : public QWidget {
  Q_OBJECT

 public:
  using SetSelection = std::function<void(DiffViewTab)>;

  DiffViewTabBar(DiffViewTabBarInputs inputs, SetSelection setSelection, QWidget* parent = nullptr);

  [[nodiscard]] const DiffViewTabBarInputs& inputs() const noexcept { return inputs_; }
  void setInputs(DiffViewTabBarInputs inputs);

  /// The button of a tab (hidden while the bar does not show that tab).
  [[nodiscard]] DiffViewTabButton* button(DiffViewTab tab) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void apply();

  DiffViewTabBarInputs inputs_;
  SetSelection setSelection_;
  std::array<DiffViewTabButton*, 3> buttons_{};
};

}  // namespace quorvex
