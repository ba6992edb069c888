// The screen of one repository: a header, the changes-detected banner while the repository moved on
// since the diff was loaded, the tab bar while a diff is loaded, the content of the tab shown (the
// diff surface, the self review, or the AI review), and the path bar at the bottom; or, while the
// first load runs or a requested review's diff is on its way, a progress indicator that fills it.
// Failures of the diff controller show in the "Repository" and "Diff" alerts; dismissing one clears
// its message.
//
// The widget draws RepoDetailScreenModel and forwards the user's input to it; its work starts the
// first time it is shown (RepoDetailScreenTasks) and its polling and agent warm-up follow its
// visibility. Main thread only.
//
//   auto* screen = new RepoDetailView(std::move(arguments), mainQueue);
//   screen->screenModel().selectTab(DiffViewTab::aiReview);
#pragma once

#include "RepoDetailScreen/RepoDetailScreenModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace quorvex {

class DiffSurfaceView;
class DiffViewTabBar;
class ProgressIndicatorView;
class RepoDetailAIReviewTab;
class RepoDetailAgentReviewArea;
class RepoDetailHeaderView;
class RepoDetailPathBar;
class RepoDetailScreenTasks;
class SelfReviewView;

class RepoDetailView : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* changesBannerText = "Changes detected since this diff was loaded.";
  static constexpr const char* refreshButtonText = "Refresh diff";

  RepoDetailView(RepoDetailScreenArguments arguments, MainQueue& mainQueue, QWidget* parent = nullptr);
  ~RepoDetailView() override;

  [[nodiscard]] RepoDetailScreenModel& screenModel() noexcept { return *screen_; }
  [[nodiscard]] RepoDetailScreenTasks& tasks() noexcept { return *tasks_; }
  /// The provider catalogue and the switched-on agents changed: the screen follows them in place. No
  /// agents: they stay as they are (still being read, or read later).
  void updateDetailInputs(std::vector<ProviderDescriptor> catalog,
                          std::optional<std::vector<ExternalAgentDescriptor>> agents);
  /// The screen is being taken away: its tasks stop and its runs still going are left to the run keeper
  /// at once, for a screen opened before this one is destroyed.
  void leave();

  // What the screen shows, for tests.
  [[nodiscard]] bool showsLoadingPlaceholder() const;
  [[nodiscard]] RepoDetailHeaderView* header() const noexcept { return header_; }
  [[nodiscard]] QWidget* changesBanner() const noexcept { return banner_; }
  [[nodiscard]] QAbstractButton* refreshButton() const noexcept { return refresh_; }
  [[nodiscard]] DiffViewTabBar* tabBar() const noexcept { return tabBar_; }
  /// The content of the tab shown.
  [[nodiscard]] QWidget* tabContent() const;
  [[nodiscard]] DiffSurfaceView* diffSurface() const noexcept { return diffSurface_; }
  [[nodiscard]] SelfReviewView* selfReview() const noexcept { return selfReview_; }
  /// The AI Review tab's content: the agent review area around the AI review panels.
  [[nodiscard]] RepoDetailAgentReviewArea* aiReview() const noexcept { return aiReview_; }
  [[nodiscard]] RepoDetailAIReviewTab* aiReviewTab() const noexcept { return aiReviewTab_; }
  [[nodiscard]] RepoDetailPathBar* pathBar() const noexcept { return pathBar_; }
  /// The open "Repository" and "Diff" alerts, if any.
  [[nodiscard]] QMessageBox* repositoryAlert() const noexcept { return repositoryAlert_; }
  [[nodiscard]] QMessageBox* diffAlert() const noexcept { return diffAlert_; }

  [[nodiscard]] QSize sizeHint() const override { return QSize(1100, 700); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void sync();
  void syncSelfReview();
  void requestNoteFileLines();
  void syncAlert(QPointer<QMessageBox>& alert, const char* title, const std::optional<std::string>& message,
                 void (RepoDetailScreenModel::*clear)());

  std::unique_ptr<RepoDetailScreenModel> screen_;
  std::unique_ptr<RepoDetailScreenTasks> tasks_;

  QStackedWidget* pages_ = nullptr;
  ProgressIndicatorView* progress_ = nullptr;
  QWidget* body_ = nullptr;
  RepoDetailHeaderView* header_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* bannerDivider_ = nullptr;
  QAbstractButton* refresh_ = nullptr;
  DiffViewTabBar* tabBar_ = nullptr;
  QStackedWidget* content_ = nullptr;
  DiffSurfaceView* diffSurface_ = nullptr;
  SelfReviewView* selfReview_ = nullptr;
  RepoDetailAgentReviewArea* aiReview_ = nullptr;
  RepoDetailAIReviewTab* aiReviewTab_ = nullptr;
  RepoDetailPathBar* pathBar_ = nullptr;
  QPointer<QMessageBox> repositoryAlert_;
  QPointer<QMessageBox> diffAlert_;
  std::vector<Comment> shownReviewComments_;
  /// The files whose lines the Self Review tab asked for, for the diff they belong to.
  std::shared_ptr<const Diff> noteLinesDiff_;
  std::set<std::string> noteLinesRequested_;
  bool syncing_ = false;
};

}  // namespace quorvex
