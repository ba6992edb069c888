// The last entry of the sidebar's list: a dashed empty tile with a plus, and "Add repo" when the
// sidebar is expanded. A click runs its action unless it is disabled (while an add runs).
#pragma once

#include <QWidget>

#include <functional>

namespace quorvex {

class AddRepoRow : public QWidget {
 public:
  AddRepoRow(bool isCollapsed, bool isDisabled, std::function<void()> onTap, QWidget* parent = nullptr);

  void setCollapsed(bool collapsed);
  void setDisabled(bool disabled);
  [[nodiscard]] bool isCollapsed() const noexcept { return collapsed_; }
  [[nodiscard]] bool isRowDisabled() const noexcept { return disabled_; }
  [[nodiscard]] bool isHovered() const noexcept { return hovered_; }
  [[nodiscard]] double tileSize() const noexcept { return collapsed_ ? 36 : 48; }
  [[nodiscard]] QRectF highlightRect() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool collapsed_;
  bool disabled_;
  std::function<void()> onTap_;
  bool hovered_ = false;
};

}  // namespace quorvex
