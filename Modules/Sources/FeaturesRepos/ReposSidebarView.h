// The left column of the main window: the repositories (the selected one as a card, the others as
// items), an "Add repo" row after them, an empty state without repositories, and at the bottom the
// settings, appearance and show/hide-sidebar buttons. Expanded or collapsed to a strip of tiles, as the
// window says.
//
// The sidebar draws the list model and follows it while it is on screen (observe() on show,
// stopObserving() on hide); entries are kept by repository id and updated in place, so a change of one
// review redraws one entry. Every action goes to the window through ReposSidebarActions, except
// removing a repository: the sidebar asks first (naming the repository and how many reviews go with
// it) and then removes it through the model. A failed edit reported by the model is shown as an alert.
#pragma once

#include "FeaturesRepos/RepoLibraryValues.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorvex {

class AddRepoRow;
class ReposListViewModel;
class RepoSidebarItem;
class SelectedRepoCard;
struct RepoEntryValues;
struct RepoEntryActions;

struct ReposSidebarActions {
  std::function<void()> onAddTap;
  std::function<void()> onAppearanceToggle;
  std::function<void()> onToggle;
  std::function<void()> onOpenSettings;
  std::function<void(const RepoID&)> onSelectRepo;
  std::function<void(const ReviewID&)> onSelectReview;
  std::function<void(const RepoID&)> onEditRepo;
};

class ReposSidebarView : public QWidget {
 public:
  enum class ChromeButton { settings, appearance, toggle };

  ReposSidebarView(ReposListViewModel& model, ReposSidebarActions actions, QWidget* parent = nullptr);
  ~ReposSidebarView() override;

  void setSelection(std::optional<SidebarSelection> selection);
  void setActiveReviewId(std::optional<ReviewID> id);
  void setAdding(bool adding);
  void setCollapsed(bool collapsed);
  void setAppearanceButton(const QString& symbolName, const QString& label);

  [[nodiscard]] bool isCollapsed() const noexcept { return collapsed_; }
  [[nodiscard]] std::optional<RepoID> flyoutRepoId() const noexcept { return flyoutRepo_; }
  [[nodiscard]] std::optional<ChromeButton> hoveredChrome() const noexcept { return hoveredChrome_; }

  // What the sidebar shows, for tests and benchmarks.
  [[nodiscard]] RepoSidebarItem* item(const RepoID& id) const;
  [[nodiscard]] SelectedRepoCard* card() const noexcept { return card_; }
  [[nodiscard]] AddRepoRow* addRow() const noexcept { return addRow_; }
  [[nodiscard]] QWidget* emptyState() const noexcept { return emptyState_; }
  [[nodiscard]] QPushButton* emptyStateButton() const noexcept { return emptyButton_; }
  [[nodiscard]] QWidget* chromeButton(ChromeButton which) const;
  /// Entry widgets in display order (items and the card).
  [[nodiscard]] std::vector<QWidget*> entries() const;
  /// The remove question while it is open.
  [[nodiscard]] QMessageBox* openQuestion() const;

  /// Brings every entry up to the model's values now (the model's change signal does this).
  void sync();

  /// Pointer handling of the chrome buttons (public for their widgets).
  void chromeHoverChanged(ChromeButton which, bool inside);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  RepoEntryValues entryValues(const ReposListRow& row) const;
  RepoEntryActions entryActions(const RepoID& id);
  void askToRemove(const RepoID& id);
  void showEditError();
  void applyForm();

  ReposListViewModel& model_;
  ReposSidebarActions actions_;
  std::optional<SidebarSelection> selection_;
  std::optional<ReviewID> activeReviewId_;
  bool adding_ = false;
  bool collapsed_ = false;
  std::optional<ChromeButton> hoveredChrome_;
  std::optional<RepoID> flyoutRepo_;

  QVBoxLayout* outer_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* listContent_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QPushButton* emptyButton_ = nullptr;
  AddRepoRow* addRow_ = nullptr;
  std::unordered_map<RepoID, RepoSidebarItem*> items_;
  SelectedRepoCard* card_ = nullptr;
  std::optional<RepoID> cardRepo_;
  std::vector<RepoID> order_;
  std::vector<QWidget*> chrome_;
  QWidget* chromeGroup_ = nullptr;
  QMessageBox* question_ = nullptr;
  QString appearanceSymbol_;
  QString appearanceLabel_;
  bool alertShown_ = false;
};

}  // namespace quorvex
