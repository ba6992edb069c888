// What the Self Review tab shows while no note lies on a file of the diff: a centred placeholder that
// says how to collect notes (naming the head and the base being reviewed) and offers a button that
// opens the Diff tab.
//
// The head and base labels are shown verbatim in the code font; the button calls `onOpenDiff` and
// nothing else. Main thread only.
//
//   auto* empty = new SelfReviewEmptyView("feature", "main", [this] { showDiffTab(); });
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace quorvex {

class FillButton;

class SelfReviewEmptyView : public QWidget {
 public:
  SelfReviewEmptyView(std::string branchHead, std::string branchBase, std::function<void()> onOpenDiff,
                      QWidget* parent = nullptr);

  void setLabels(std::string branchHead, std::string branchBase);

  [[nodiscard]] QString title() const;
  /// The description as plain text.
  [[nodiscard]] QString description() const;
  [[nodiscard]] FillButton* openDiffButton() const noexcept { return openDiff_; }

 private:
  void showDescription();

  std::string branchHead_;
  std::string branchBase_;
  QLabel* title_;
  QLabel* description_;
  FillButton* openDiff_;
};

}  // namespace quorvex
