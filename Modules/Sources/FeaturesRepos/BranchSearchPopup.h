// The branch picker of a repository with many branches: a popup with a field and below it a scrolling
// list of every branch (its full name), narrowed to the names holding what is typed (ignoring case).
// Up and Down move through the list, Return picks the highlighted branch (the first shown when none
// is), a click picks one, Escape closes the popup. A branch checked out in a linked worktree carries its
// folder, the selected one a checkmark (as in the menu of a few branches). The list draws only the
// rows in view, so 50,000 branches open at once.
//
//   auto* popup = new BranchSearchPopup(entries, [&](const std::string& name) { controller.setCommitsBranch(name); });
//   popup->popUp(picker->mapToGlobal(QPoint(0, picker->height())));
#pragma once

#include <QFrame>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListView;
class QSortFilterProxyModel;
class QStandardItemModel;

namespace quorvex {

class BranchSearchPopup : public QFrame {
 public:
  struct Entry {
    /// The branch name as Git knows it (what picking it selects).
    std::string name;
    /// What its row shows.
    QString title;
    /// "checkmark", "arrow.up.right.square" or none.
    std::optional<std::string> symbol;
  };

  BranchSearchPopup(const std::vector<Entry>& entries, std::function<void(const std::string&)> select,
                    QWidget* parent = nullptr);

  /// Shows the popup with its top-left corner at `globalTopLeft`, kept on the screen, the field focused.
  void popUp(const QPoint& globalTopLeft);

  [[nodiscard]] QLineEdit* filterField() const noexcept { return field_; }
  [[nodiscard]] QListView* list() const noexcept { return list_; }
  /// How many rows the filter leaves.
  [[nodiscard]] int shownCount() const;
  /// The branch name of the shown row `row`.
  [[nodiscard]] std::string shownName(int row) const;
  /// Picks the highlighted row (the first shown when none is) and closes; nothing when none is shown.
  void pickCurrent();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pick(const QModelIndex& index);

  std::function<void(const std::string&)> select_;
  QLineEdit* field_ = nullptr;
  QListView* list_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QSortFilterProxyModel* filter_ = nullptr;
};

}  // namespace quorvex
