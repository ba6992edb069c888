// One repository in the sidebar: its tile (with a dot while one of its reviews runs) and, when the
// sidebar is expanded, its name, its branch and a chevron. Draws only; its containers handle input.
//
// Expanded it is as wide as its container and 64 high (a 48 tile and 8 of padding around); collapsed it
// is 52 square (a 36 tile). The branch line shows the current branch when known, else the default one.
#pragma once

#include "CoreDomain/Repo.h"

#include <QWidget>

#include <optional>
#include <string>

namespace quorvex {

class RepoTile;

class RepoSidebarRow : public QWidget {
 public:
  explicit RepoSidebarRow(Repo repo, QWidget* parent = nullptr);

  void setRepo(const Repo& repo);
  void setSelected(bool selected);
  void setCollapsed(bool collapsed);
  void setHasRunningReview(bool running);
  void setCurrentBranch(std::optional<std::string> branch);

  [[nodiscard]] const Repo& repo() const noexcept { return repo_; }
  [[nodiscard]] bool isCollapsed() const noexcept { return collapsed_; }
  [[nodiscard]] bool hasRunningReview() const noexcept { return running_; }
  /// The text of the branch line.
  [[nodiscard]] QString branchText() const;
  /// The tile's side: 36 collapsed, 48 expanded.
  [[nodiscard]] double tileSize() const noexcept { return collapsed_ ? 36 : 48; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildTile();
  void placeChildren();

  Repo repo_;
  bool selected_ = false;
  bool collapsed_ = false;
  bool running_ = false;
  std::optional<std::string> branch_;
  RepoTile* tile_ = nullptr;
  QWidget* dot_ = nullptr;
};

}  // namespace quorvex
