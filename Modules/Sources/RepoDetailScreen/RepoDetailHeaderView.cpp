/*
 * Lays out one row and fills it with either the picker bar or the route header, depending on
 * whether a route was given.
 */
#include "RepoDetailScreen/RepoDetailHeaderView.h"

#include "RepoDetailScreen/LegacyBranchPickerBar.h"
#include "RepoDetailScreen/RouteHeaderView.h"

#include <QHBoxLayout>

namespace quorvex {

RepoDetailHeaderView::RepoDetailHeaderView(RepoDetailController& controller, std::optional<RepoRoute> initialRoute,
                                           std::function<void()> onAIReview, QWidget* parent)
    : QWidget(parent), initialRoute_(std::move(initialRoute)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(28, 22, 28, 18);
  row->setSpacing(24);
  row->setAlignment(Qt::AlignTop);
  if (!initialRoute_) {
    pickerBar_ = new LegacyBranchPickerBar(controller, this);
    row->addWidget(pickerBar_, 0, Qt::AlignTop);
    row->addSpacerItem(new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Leaves routeHeader_ null and drops `onAIReview`, which has no button to run it here.
    return;
  }
  // The header gets the route from the member because the constructor argument has already been
  // moved from.
  routeHeader_ = new RouteHeaderView(controller, *initialRoute_, std::move(onAIReview), this);
  row->addWidget(routeHeader_, 1);
}

}  // namespace quorvex
