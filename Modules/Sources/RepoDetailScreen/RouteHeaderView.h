// The header of a repository screen opened for a route: the commit chip (commit route), the title with
// the "Diff out of date" badge (working tree), the commit message collapsed behind "View more" when
// long, the meta row of facts and the "AI Review" button (branch and commit routes).
//
// Reads the diff controller on every change and changes nothing on it; its only action is the
// onAIReview callback. Its own state is whether a long commit message is expanded, which starts false
// and lasts as long as the widget. Main thread only.
//
//   auto* header = new RouteHeaderView(controller, route, [this] { showTab(DiffViewTab::aiReview); });
#pragma once

#include "CoreDomain/Repo.h"
#include "RepoDetailScreen/RouteHeaderRules.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QHBoxLayout;

namespace quorvex {

class RepoDetailController;
class FillButton;

namespace route_header {
class CommitChip;
class CommitMessageArea;
class MetaRow;
class PlainToggle;
}  // namespace route_header

class RouteHeaderView : public QWidget {
  Q_OBJECT

 public:
  using MetaPiece = RouteHeader::MetaPiece;

  RouteHeaderView(RepoDetailController& controller, RepoRoute route, std::function<void()> onAIReview,
                  QWidget* parent = nullptr);

  [[nodiscard]] const RepoRoute& route() const noexcept { return route_; }
  [[nodiscard]] bool commitBodyExpanded() const noexcept { return commitBodyExpanded_; }
  /// What the header shows now.
  [[nodiscard]] const RouteHeader::Content& content() const noexcept { return content_; }

  // Parts, for tests.
  [[nodiscard]] QLabel* titleLabel() const noexcept { return title_; }
  [[nodiscard]] QWidget* badge() const noexcept { return badge_; }
  [[nodiscard]] QWidget* chip() const;
  [[nodiscard]] QWidget* messageArea() const;
  [[nodiscard]] QAbstractButton* messageToggle() const;
  [[nodiscard]] QWidget* metaRow() const;
  /// Each meta piece's label, in order.
  [[nodiscard]] std::vector<QLabel*> metaLabels() const;
  [[nodiscard]] QAbstractButton* aiReviewButton() const;
  [[nodiscard]] RouteHeader::MessageLayout messageLayout() const;

 private:
  void refresh();
  void toggleCommitBody();

  RepoDetailController& controller_;
  RepoRoute route_;
  std::function<void()> onAIReview_;
  bool commitBodyExpanded_ = false;
  RouteHeader::Content content_;
  bool shown_ = false;

  route_header::CommitChip* chip_ = nullptr;
  QLabel* title_ = nullptr;
  QWidget* badge_ = nullptr;
  QLabel* badgeText_ = nullptr;
  QWidget* message_ = nullptr;
  route_header::CommitMessageArea* messageArea_ = nullptr;
  route_header::PlainToggle* toggle_ = nullptr;
  route_header::MetaRow* meta_ = nullptr;
  FillButton* aiReview_ = nullptr;
};

}  // namespace quorvex
