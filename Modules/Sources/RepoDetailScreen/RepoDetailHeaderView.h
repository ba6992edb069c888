// The top of the repository screen: the route header for a screen opened for a route, or the branch
// picker bar (with a flexible gap after it) for one opened without. Padded 28 left and right, 22 on
// top and 18 at the bottom. Which of the two it holds is fixed when it is made. Main thread only.
//
//   auto* header = new RepoDetailHeaderView(controller, route, [this] { tabs->select(DiffViewTab::aiReview); });
#pragma once

#include "CoreDomain/Repo.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorvex {

class LegacyBranchPickerBar;
class RepoDetailController;
class RouteHeaderView;

class RepoDetailHeaderView : public QWidget {
  Q_OBJECT

 public:
  /// `onAIReview` runs when the route header's "AI Review" button is pressed.
  RepoDetailHeaderView(RepoDetailController& controller, std::optional<RepoRoute> initialRoute,
                       std::function<void()> onAIReview, QWidget* parent = nullptr);

  [[nodiscard]] const std::optional<RepoRoute>& initialRoute() const noexcept { return initialRoute_; }
  /// The route header; null without a route.
  [[nodiscard]] RouteHeaderView* routeHeader() const noexcept { return routeHeader_; }
  /// The branch picker bar; null with a route.
  [[nodiscard]] LegacyBranchPickerBar* branchPickerBar() const noexcept { return pickerBar_; }

 private:
  std::optional<RepoRoute> initialRoute_;
  RouteHeaderView* routeHeader_ = nullptr;
  LegacyBranchPickerBar* pickerBar_ = nullptr;
};

}  // namespace quorvex
